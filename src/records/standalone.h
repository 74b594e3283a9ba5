// Storing one prepared field as a new standalone record: the record that the page shows as a
// single item, holding just that field under the field's own label. Used by add_data.
//
// Requires the vault mutex held by the caller and works on a staged copy: nothing changes
// unless the whole insertion and its save succeed.
#pragma once

#include <expected>
#include <optional>

#include "common/uuid.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The access gate (no activity recorded; Locked without a session), then on a staged copy: the
// folder given, else the first folder, else none ("폴더를 찾을 수 없습니다" for a folder the vault
// does not have); the field's label made unique among the standalone records of that folder and
// used for the record too; insert_record (field checks, unique handle, slot, the create entry);
// the record marked standalone; the checked save. A refused insertion is audited user / denied /
// "record" / "failed" on a fresh copy and its error returned. The field is taken over and wiped
// on every path that does not store it. Returns the new record's id.
[[nodiscard]] std::expected<Uuid, vault::VaultError> store_field_as_new_record(
    vault::VaultManager& manager, vault::SecretField field, std::optional<Uuid> folder);

}  // namespace tamberlyn::records
