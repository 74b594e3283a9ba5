// The backup, restore and recovery commands of the settings screen. The vault storage owns the
// archive format, the name rules and the file writing (vault/backup); these commands choose the
// name of a manual backup, check the vault's state, pick the road of a restore and bring the
// manager up to date afterwards.
//
//   create_backup, create_external_backup, delete_backup, list_backups, vault_storage_path
//   restore_backup, restore_external_backup       into the open vault, from its own backup
//   recover_external_backup                       an external copy of this vault, into empty
//   storage recover_backup_as_new_vault                   a new vault from a backup, into empty
//   storage restore_damaged_vault                         a vault that still opens, from its own
//   backup
//
// Paths the page sends are text: a relative path, a NUL byte or a symbolic link on the way is
// refused by the storage's path check. No command ever replaces an existing file.
//
// The *_body functions run inside the command frame and require the vault mutex held by the
// caller; the command functions wrap them in the frame and write the reply.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_handle.h"
#include "app/core/messages.h"
#include "app/core/status.h"
#include "common/bytes.h"
#include "vault/model/error.h"

namespace tamberlyn::platform {
class Keychain;
}

namespace tamberlyn::vault {
struct VaultManager;
}

namespace tamberlyn::commands {

struct AppState;

inline constexpr std::string_view kBackupAuditTarget = "vault";
inline constexpr std::string_view kDeleteBackupAuditTarget = "backup";

// The device-unlock credential as far as a restore must keep it current: `enabled` is the
// manager's device-unlock switch (off wherever device unlock is unavailable).
struct DeviceUnlockAccess {
  bool enabled = false;
  platform::Keychain* keychain = nullptr;
};

// What restore_damaged_vault needs beyond the manager.
struct DamagedRestoreContext {
  bool os_session_unlocked = false;
  std::optional<std::string> login_session;
  DeviceUnlockAccess device_unlock;
};

// ---- bodies (vault mutex held) ------------------------------------------------------------

// The access check (activity recorded), "tamberlyn-<wall ms>-<UUID v4>.tmbl" published into
// `backups`, and the entry user / backup / "vault" / "ok" (or "failed" when publishing failed,
// that entry's own error ignored). When the "ok" entry cannot be saved the new file is removed
// again and the save's error returned: no backup stays without its entry. Returns the path.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> create_backup_body(
    vault::VaultManager& manager);

// The access check, then create_external_backup_file (its own "ok" or "failed" entry).
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> create_external_backup_body(
    vault::VaultManager& manager, std::string_view destination);

// The access check, the internal backup of that name removed, then user / delete / "backup" /
// "ok" (its save's error is the answer although the file is gone).
[[nodiscard]] std::expected<void, vault::VaultError> delete_backup_body(
    vault::VaultManager& manager, std::string_view filename);

// The gate without activity, the internal backup names in byte order, and only then the
// activity recorded.
[[nodiscard]] std::expected<std::vector<std::string>, vault::VaultError> list_backups_body(
    vault::VaultManager& manager);

// The access check, then the path of vault.tmbl.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> vault_storage_path_body(
    vault::VaultManager& manager);

// The access check and the gate, the backup opened (an internal name, or an external path that
// must exist), then restore_from_backup with the kind "encrypted-backup" or
// "external-encrypted-backup": another vault's backup or a wrong password leaves a denied entry
// and answers RestoreFailed; otherwise the restored content is saved and stays open.
[[nodiscard]] std::expected<void, vault::VaultError> restore_backup_body(
    vault::VaultManager& manager, std::string_view filename, SecretBytes password);
[[nodiscard]] std::expected<void, vault::VaultError> restore_external_backup_body(
    vault::VaultManager& manager, std::string_view source, SecretBytes password);

// Into empty storage only (no vault file loaded, no session, no vault.tmbl on disk; else
// InvalidInput kRecoverOverExistingText). The copy opened with `password` (every attachment
// checked; any failure is RestoreFailed), checked against this device's rollback anchor, its AI
// state reset with the epoch one higher, sealed again under its own keys, the device credential
// of its vault id deleted when device unlock is on, then saved and opened.
[[nodiscard]] std::expected<void, vault::VaultError> recover_external_backup_body(
    vault::VaultManager& manager, std::string_view source, SecretBytes password,
    DeviceUnlockAccess device_unlock);

// Into empty storage only (InvalidInput kNewVaultNeedsEmptyStorageText otherwise). The backup
// opened with `password` (any failure is RestoreFailed), its content made a new vault
// (new_document_from_backup) sealed under the same password with a new identity, opened once
// more, written, and installed as the open vault with a new search index.
[[nodiscard]] std::expected<void, vault::VaultError> recover_backup_as_new_vault_body(
    vault::VaultManager& manager, std::string_view source, SecretBytes password);

// Repairs a vault that still opens with its password but whose stored files are damaged, from a
// backup of the same vault. Locked while the login session is not unlocked; unless a dry run,
// the device credential brought up to date; the stale vault file read again; the throttle's
// wait answered before any key derivation; the current file opened with `current_password`
// without its attachment files (a wrong password counts as a failed unlock, dry run or not) and
// checked against the rollback anchor; the backup (RestoreFailed for another vault) opened with
// `backup_password`. A dry run prepares the restore and writes nothing; otherwise the anchors of
// replaced vaults are removed, the throttle reset, the stored state kept (a snapshot when it is
// damaged) and the restored content saved and opened.
[[nodiscard]] std::expected<void, vault::VaultError> restore_damaged_vault_body(
    vault::VaultManager& manager, const DamagedRestoreContext& context, std::string_view source,
    SecretBytes current_password, SecretBytes backup_password, bool dry_run);

// ---- the page's commands ------------------------------------------------------------------

// JSON string: the full path of the new backup.
[[nodiscard]] std::expected<SecretString, std::string> create_backup(const AppHandle& app,
                                                                     AppState& state);
// JSON string: the path written.
[[nodiscard]] std::expected<SecretString, std::string> create_external_backup(
    const AppHandle& app, AppState& state, std::string_view destination);
// null.
[[nodiscard]] std::expected<SecretString, std::string> delete_backup(const AppHandle& app,
                                                                     AppState& state,
                                                                     std::string_view filename);
// JSON array of names.
[[nodiscard]] std::expected<SecretString, std::string> list_backups(const AppHandle& app,
                                                                    AppState& state);
// JSON string: the path of vault.tmbl.
[[nodiscard]] std::expected<SecretString, std::string> vault_storage_path(const AppHandle& app,
                                                                          AppState& state);
// null.
[[nodiscard]] std::expected<SecretString, std::string> restore_backup(const AppHandle& app,
                                                                      AppState& state,
                                                                      std::string_view filename,
                                                                      SecretBytes password);
[[nodiscard]] std::expected<SecretString, std::string> restore_external_backup(
    const AppHandle& app, AppState& state, std::string_view source, SecretBytes password);
// VaultStatus, built after the work.
[[nodiscard]] std::expected<SecretString, std::string> recover_external_backup(
    const AppHandle& app, AppState& state, std::string_view source, SecretBytes password);
[[nodiscard]] std::expected<SecretString, std::string> recover_backup_as_new_vault(
    const AppHandle& app, AppState& state, std::string_view source, SecretBytes password);
[[nodiscard]] std::expected<SecretString, std::string> restore_damaged_vault(
    const AppHandle& app, AppState& state, std::string_view source, SecretBytes current_password,
    SecretBytes backup_password, bool dry_run);

}  // namespace tamberlyn::commands
