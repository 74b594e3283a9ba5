// Opening the vault directory when a process starts: created if needed with owner-only
// permissions, checked for symbolic links, a vault file of the older name `vault.tambl`
// brought over to `vault.tmbl`, `vault.lock` taken under an exclusive non-blocking flock that
// keeps a second process out for as long as the VaultStorage lives, and then what killed
// writers left behind removed (no writer of this vault can be running while the lock is held).
//
// Start-up order: open_vault_storage, then open_storage_security_journal (security_journal.h),
// then the vault file, the unlock throttle rebuilt from the journal's events, and the manager.
// Opening happens once per process, before any other thread can reach the vault.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "common/fs.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

inline constexpr std::string_view kVaultFileName = "vault.tmbl";
inline constexpr std::string_view kLegacyVaultFileName = "vault.tambl";
inline constexpr std::string_view kVaultLockFileName = "vault.lock";
inline constexpr std::string_view kBackupsDirName = "backups";
// A damaged-store snapshot is written in `backups` under ".restore-XXXXXX" and then renamed.
inline constexpr std::string_view kRestoreTempDirPrefix = ".restore-";
// A note in the vault directory that names the temporary file of an external backup being
// written: "external-backup-<16 hex digits>.note", holding the temporary's absolute path.
inline constexpr std::string_view kExternalBackupNotePrefix = "external-backup-";
inline constexpr std::string_view kExternalBackupNoteSuffix = ".note";

// The opened vault directory. Move-only: dropping it closes `lock_file` and so releases the
// lock (it is never released otherwise). Files of the vault are opened from `dir_fd` (openat),
// never by path.
struct VaultStorage {
  std::filesystem::path dir;         // canonical absolute path of the vault directory
  std::filesystem::path vault_path;  // dir / "vault.tmbl"
  fs::UniqueFd lock_file;            // vault.lock, under an exclusive flock
  fs::UniqueFd dir_fd;               // the directory, opened without following a link
};

// Errors: Storage (cannot create, read, chmod or resolve; rename or sync failed), UnsafePath (a
// symbolic link as the directory, vault.tmbl, vault.tambl or vault.lock; a vault.tambl that is
// not a regular file), AlreadyOpen (another process holds the lock). The removal of leftovers
// (remove_leftover_files) is best effort and never fails the opening.
[[nodiscard]] std::expected<VaultStorage, VaultError> open_vault_storage(
    const std::filesystem::path& directory);

// Removes what a killed write leaves in the opened vault directory: regular files named like a
// temporary of fs::temporary_name (".vault.tmbl.<16 hex>.tmp", ".security-events.json.<...>",
// in `attachments` ".<id>.bin.<...>", in `backups` ".tamberlyn-<...>.tmbl.<...>"), the
// staging and extraction directories ("tamberlyn-encrypted-XXXXXX") with their files, the
// damaged-store snapshots not yet renamed (`backups`/".restore-XXXXXX"), and the temporary file
// of an external backup that a note names, with the note. Links and other names are left
// alone. Requires the vault lock. The number of entries removed.
[[nodiscard]] std::expected<std::size_t, VaultError> remove_leftover_files(
    const VaultStorage& storage);

}  // namespace tamberlyn::vault
