// Making and listing project grants for the window: the rules a folder must pass before one AI
// connection may work in it (not the home or root folder, nothing that holds the vault or the
// application's data, no link on the way, no secret name on the path, at most 16 grants), the
// grant itself, and the view of a grant the page receives.
//
// The page commands around these are in the command layer; this holds only what needs the vault
// manager and the project state, taken in that order.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"
#include "relay/project/messages.h"
#include "relay/project/requests.h"
#include "relay/tool/project_runs.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::relay::project {

inline constexpr std::size_t kMaxGrantFolderPath = 4'096;
inline constexpr std::size_t kMaxGrantName = 200;

// Why a folder was not granted (the page is told only that it was not).
enum class FolderRefusal {
  TooManyGrants,
  NotAbsolute,
  Linked,
  NotCanonical,
  NotDirectory,
  FileSystemRoot,
  HomeFolder,
  Protected,
  SecretName,
  AlreadyGranted,
  NameNotUtf8,
  NameTooLong,
};

// What the folder is checked against besides the grants.
struct FolderRules {
  // The folder of the vault file and the application's data folders; one that cannot be made
  // canonical is skipped.
  std::vector<std::filesystem::path> protected_folders;
  // The user's home folder; none: not checked.
  std::optional<std::filesystem::path> home;
};

// The checks in order; the first that fails refuses. On success the grant (a new version 4 id,
// the canonical root, its last name) is appended and returned. The folder's path may pass
// symbolic links only where no one else could have placed or changed them (Linked otherwise;
// `untrusted`, when given, then receives the component refused).
[[nodiscard]] std::expected<tool::ProjectGrant, FolderRefusal> validate_project_folder(
    std::vector<tool::ProjectGrant>& grants, const Uuid& connection_id, std::string_view folder,
    bool write, bool run, std::uint64_t lock_epoch, const FolderRules& rules,
    std::filesystem::path* untrusted = nullptr);

// require_unlocked_vault at the manager's clock, then the vault folder joined with "vault.tmbl".
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> current_vault_file_path(
    vault::VaultManager& manager);

// Under the vault mutex and then the project state's lock: the folder granted to an approved
// connection of a host whose row gives it project folders (ai/host_rows.h: the Claude desktop
// application and the ChatGPT tunnel), in the vault session whose lock epoch was `noted_epoch`.
// The Korean sentences above on refusal. `app_data_folders` are protected besides the vault's
// folder. Calls `lock_cleanup` (may be empty) with no lock held when the checks moved the lock
// epoch (the idle auto-lock).
[[nodiscard]] std::expected<tool::ProjectGrant, tamberlyn::Refusal> grant_project_access(
    vault::SharedVault& vault, ProjectStateLock& project_state,
    const vault::FinishVaultLock& lock_cleanup, const Uuid& connection_id, std::string_view folder,
    bool write, bool run, std::uint64_t noted_epoch,
    std::span<const std::filesystem::path> app_data_folders,
    const std::optional<std::filesystem::path>& home);

// Under the vault mutex and then the project state's lock: the sweep, then every grant in
// order. Empty when either lock is poisoned. The lock clean-up runs after both are released
// when the sweep's checks moved the lock epoch.
[[nodiscard]] std::vector<tool::ProjectGrant> list_project_grants(
    vault::SharedVault& vault, ProjectStateLock& project_state,
    const vault::FinishVaultLock& lock_cleanup);

// {"id","name","write","run","connection_id","root"} in that order.
[[nodiscard]] SecretString write_grant_view(const tool::ProjectGrant& grant);
// A JSON array of the views.
[[nodiscard]] SecretString write_grant_views(std::span<const tool::ProjectGrant> grants);

}  // namespace tamberlyn::relay::project
