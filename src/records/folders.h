// The folder commands: add, rename, move and delete a folder, and put a record into a folder.
// The document always keeps at least one folder and at most 100, each name at most 100 bytes,
// not blank, and unique by its comparison form (a clash is numbered: "Work (2)").
//
// Each command requires the vault mutex held by the caller, which has run the frame's access
// check; it works on one staged copy, audits its change and saves it. A refusal is audited
// user / denied / its target / "failed" on a fresh copy (audited_change.h); every refusal is
// InvalidInput with one of the texts below.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "common/uuid.h"
#include "records/messages.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The audit target of a refused folder creation; a folder's own target is "folder:" and its id.
inline constexpr std::string_view kFolderAuditTarget = "folder";

[[nodiscard]] std::string folder_audit_target(const Uuid& folder_id);

// A new folder at the end of the list, named `name` (numbered on a clash; a numbered name past
// 100 bytes is refused as a bad name). Returns its id.
[[nodiscard]] std::expected<Uuid, vault::VaultError> add_folder(vault::VaultManager& manager,
                                                                std::string_view name);

// The folder renamed (its own name never clashes) and stamped, also when the name is the same.
// The name is checked before the folder is looked up.
[[nodiscard]] std::expected<void, vault::VaultError> rename_folder(vault::VaultManager& manager,
                                                                   const Uuid& folder_id,
                                                                   std::string_view name);

// The folder moved to the 0-based `position` of the list (less than the number of folders).
[[nodiscard]] std::expected<void, vault::VaultError> move_folder(vault::VaultManager& manager,
                                                                 const Uuid& folder_id,
                                                                 std::uint64_t position);

// The folder removed (never the last one) with a tombstone. Its records are deleted with
// tombstones for them and their fields and one delete entry each when `delete_contents`, else
// moved into the first remaining folder.
[[nodiscard]] std::expected<void, vault::VaultError> delete_folder(vault::VaultManager& manager,
                                                                   const Uuid& folder_id,
                                                                   bool delete_contents);

// The record put into `folder_id`, or into the first folder when none, and stamped.
[[nodiscard]] std::expected<void, vault::VaultError> set_record_folder(
    vault::VaultManager& manager, const Uuid& record_id, const std::optional<Uuid>& folder_id);

}  // namespace tamberlyn::records
