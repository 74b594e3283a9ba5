// Deleting a whole record, or one field of a record. What is deleted leaves tombstones (the
// record's id and its fields' handles, with one time stamp) and one delete entry in the audit
// log; an attachment file that no field refers to any more is removed by the save. The AI state
// keeps whatever names a deleted record or field.
//
// Both commands require the vault mutex held by the caller, which has run the frame's access
// check; a refusal is audited user / denied / the target / "failed" (audited_change.h).
#pragma once

#include <expected>

#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The record removed; audit delete / the record id.
[[nodiscard]] std::expected<void, vault::VaultError> delete_record(vault::VaultManager& manager,
                                                                   const Uuid& record_id);

// The field `handle` of the record `record_id` removed ("정보를 찾을 수 없습니다" when that record
// does not hold it); a standalone record left without fields goes too. Audit delete / the handle.
[[nodiscard]] std::expected<void, vault::VaultError> delete_field(vault::VaultManager& manager,
                                                                  const Uuid& record_id,
                                                                  const Uuid& handle);

}  // namespace tamberlyn::records
