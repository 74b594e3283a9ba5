// Turning records into groups and back: a new group gathered from records, one record poured
// into a group, a field detached as standalone data of a folder, a record dissolved into one
// standalone record per field. Fields move whole (handle, value or attachment file, revision,
// slot, time stamps, kept members); the records they leave go without a tombstone.
//
// Each command requires the vault mutex held by the caller, which has run the frame's access
// check; a refusal is audited user / denied / its failure target / "failed" (audited_change.h).
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "records/messages.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

inline constexpr std::string_view kDissolvedResult = "dissolved";

// A new group labelled `label` (numbered on a clash among the groups of its folder) in `folder`
// (else the first folder) holding the fields of `sources` in their order, labels made unique;
// the sources go and the group takes the place of the first. Audit create / the new id; a
// refusal is audited with the target "record". Returns the new id.
[[nodiscard]] std::expected<Uuid, vault::VaultError> create_group_from(
    vault::VaultManager& manager, std::string_view label, const std::optional<Uuid>& folder,
    const std::vector<Uuid>& sources);

// The fields of `source` appended to the group `target`, and `source` removed. Labels stay.
// Audit update / the target.
[[nodiscard]] std::expected<void, vault::VaultError> merge_records(vault::VaultManager& manager,
                                                                   const Uuid& source,
                                                                   const Uuid& target);

// The field `handle` as standalone data of `folder` (else the first folder): a standalone record
// only changes folder; a field of a group becomes a new standalone record right after the group.
// Returns the id of the record that holds the field afterwards. Audit update / that record's id
// when it was standalone, else the handle.
[[nodiscard]] std::expected<Uuid, vault::VaultError> detach_field_to_folder(
    vault::VaultManager& manager, const Uuid& handle, const std::optional<Uuid>& folder);

// The record replaced, in place, by one new standalone record per field, in field order.
// Audit delete / the record id / "dissolved".
[[nodiscard]] std::expected<void, vault::VaultError> dissolve_record(vault::VaultManager& manager,
                                                                     const Uuid& record_id);

}  // namespace tamberlyn::records
