// Backups: one file holding the encrypted vault file and its encrypted attachment files exactly
// as stored, so it opens only with the master password the vault had when it was taken.
//
// A vault without attachments is backed up as the bare vault file, byte for byte; any other as
// a ZIP archive of stored entries: `vault.tmbl`, then "attachments/<32 hex digits>.bin" for each
// blob in the envelope's order (the same format is the pairing snapshot). Internal backups live
// in `backups` beside vault.tmbl under fixed names; external ones at a path the user chooses. A
// backup is complete and flushed before it gets its name, by a hard link that never replaces an
// existing file. Reading a backup checks its structure strictly, extracts the attachment files
// into a private temporary directory and checks each against its size and SHA-256.
//
// Everything here runs on the caller's thread under the vault mutex (the manager's paths and
// cached envelope are read under it); the file work blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "vault/backup/messages.h"
#include "vault/file/envelope.h"
#include "vault/file/file_ops.h"
#include "vault/file/storage.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultManager;
struct VaultStorage;

inline constexpr std::size_t kMaxBackupNameBytes = 160;
inline constexpr std::string_view kInternalBackupPrefix = "tamberlyn-";
inline constexpr std::string_view kReasonBackupPrefix = "tamberlyn-before-";
inline constexpr std::string_view kMergeBackupPrefix = "tamberlyn-before-merge-";
inline constexpr std::string_view kBackupSuffix = ".tmbl";
inline constexpr std::string_view kLegacyBackupSuffix = ".tambl";

// Reasons of automatic backups.
inline constexpr std::string_view kBackupReasonFormat14 = "format-14";
inline constexpr std::string_view kBackupReasonRestore = "restore";
inline constexpr std::string_view kBackupReasonSecurityReset = "security-reset";

// Limits of the archive form.
inline constexpr std::uint64_t kMaxBackupFileBytes = 2'147'483'648;   // 2 GiB, the whole file
inline constexpr std::uint64_t kMaxBackupEntries = 16'385;            // vault.tmbl + 16,384
inline constexpr std::uint64_t kMaxBackupDirectoryBytes = 8'388'608;  // central directory

enum class BackupNameKind { Internal, External };

// At most 160 bytes, ending in ".tmbl" or ".tambl", no '/' or '\', no ".." anywhere; an internal
// name also begins with "tamberlyn-". InvalidInput otherwise.
[[nodiscard]] std::expected<void, VaultError> check_backup_file_name(std::string_view name,
                                                                     BackupNameKind kind);

// "tamberlyn-<ms>-<new random UUID>.tmbl": the name of a backup made by hand.
[[nodiscard]] std::string manual_backup_name(std::uint64_t unix_ms);
// "tamberlyn-before-<reason>-<SHA-256 hex of the vault file's text>.tmbl".
[[nodiscard]] std::string reason_backup_name(std::string_view reason,
                                             std::string_view envelope_json);

// Writes an internal backup of the stored vault file under `name` in `backups` (created 0700
// when missing; a symbolic link is UnsafePath) and returns its path.
[[nodiscard]] std::expected<std::filesystem::path, VaultError> publish_backup_file(
    const VaultStorage& storage, std::string_view name);
// The same with the steps of the write (temporary file, content, sync, publish, directory
// sync) through `ops`; the temporary is removed when one fails before the publish.
[[nodiscard]] std::expected<std::filesystem::path, VaultError> publish_backup_file(
    const VaultStorage& storage, std::string_view name, VaultFileOps& ops);

// A backup of the stored vault file (read from disk, not the cached copy) at `target`.
// InvalidInput (never overwrites) when the target exists.
[[nodiscard]] std::expected<void, VaultError> write_backup_no_overwrite(
    const VaultStorage& storage, const std::filesystem::path& target);

// The backup file of `envelope`, whose blobs point to readable files, at `target`: a temporary
// file 0600 in the target's directory, written, flushed, hard-linked to the target and removed.
// UnsafePath when the target exists or has no parent; the temporary never survives a failure.
[[nodiscard]] std::expected<void, VaultError> write_backup_archive_file(
    const std::filesystem::path& target, const VaultEnvelope& envelope,
    std::uint64_t modified_ms = now_ms());
[[nodiscard]] std::expected<void, VaultError> write_backup_archive_file(
    const std::filesystem::path& target, const VaultEnvelope& envelope, std::uint64_t modified_ms,
    VaultFileOps& ops);

// Writes the backup format into `fd`, an open empty file, from its current position: the bare
// vault file text, or the archive with `modified_ms` as every entry's time. Each attachment file
// is opened with open_blob_file_checked and must be exactly its blob, as copied into the
// archive: AuthenticationFailed for another length or digest. A file open for reading too lets
// the attachments be copied in the kernel. InvalidFormat for faults of the archive writer and
// an archive over 2 GiB; Storage for I/O. Also the writer of the pairing snapshot.
[[nodiscard]] std::expected<void, VaultError> write_vault_snapshot_zip(
    const VaultEnvelope& envelope, int fd, std::uint64_t modified_ms = now_ms());

// Gives the finished temporary `temp_name` in `dir_fd` the name `name` by fs::publish_at (which
// never replaces an existing name), the temporary name removed either way. Storage.
[[nodiscard]] std::expected<void, VaultError> link_backup_temp_file(int dir_fd,
                                                                    const std::string& temp_name,
                                                                    const std::string& name);

// The reason backup of the manager's cached envelope: written once per state of the vault file
// (through the manager's file operations) and afterwards only verified. Returns its name. Locked
// without a cached envelope; RestoreFailed when the backup of that name holds anything but the
// cached envelope (which also proves that the stored vault file is the one the manager holds).
[[nodiscard]] std::expected<std::string, VaultError> create_reason_backup(VaultManager& manager,
                                                                          std::string_view reason);

// Makes create_reason_backup the manager's reason_backup, which the unlock calls before it saves
// a body of an older format. Called once where the manager is built.
void install_reason_backups(VaultManager& manager) noexcept;

// Reads a backup: the parsed envelope; for an archive each blob points to its extracted file in
// a private directory "tamberlyn-encrypted-XXXXXX" (0700) in the vault directory of `storage`,
// removed with its files when the last envelope copy or blob referring to it goes (and by the
// next opening of the storage when the process dies first). InvalidFormat for every structural
// fault; Storage for I/O and CRC-32 faults; AuthenticationFailed for an attachment entry that
// does not match its blob. Nothing is left behind on failure.
[[nodiscard]] std::expected<VaultEnvelope, VaultError> read_backup_file(
    int fd, const VaultStorage& storage);
// read_backup_file of a path that must be a regular file, never through a final symbolic link
// (UnsafePath).
[[nodiscard]] std::expected<VaultEnvelope, VaultError> open_backup_file(
    const std::filesystem::path& path, const VaultStorage& storage);
// The internal backup of that name in `backups`. A missing file is Storage (ENOENT).
[[nodiscard]] std::expected<VaultEnvelope, VaultError> open_backup_by_name(
    const VaultStorage& storage, std::string_view name);
// The backup at a path that passes check_external_backup_path for reading.
[[nodiscard]] std::expected<VaultEnvelope, VaultError> open_external_backup(
    const std::filesystem::path& path, const VaultStorage& storage);

enum class BackupPathUse { Read, Write };

// Checks a path the user chose: absolute, no NUL byte, no ".." component, a file name that
// passes the external name rules, a parent directory reached without any symbolic link; returns
// the canonical parent joined with the file name. For reading the target must be a regular file
// (InvalidFormat) that is not a link (UnsafePath); for writing it must not exist (InvalidInput).
[[nodiscard]] std::expected<std::filesystem::path, VaultError> check_external_backup_path(
    const std::filesystem::path& path, BackupPathUse use);

// An absolute directory path, walked from the root: no ".." component and no symbolic link on
// the way, ending at an existing directory; UnsafePath otherwise, Storage when a status fails.
[[nodiscard]] std::expected<void, VaultError> normalize_absolute_path(
    const std::filesystem::path& directory);

// Exports the open vault to a path the user chose: the audit entry user / backup /
// "external-backup" / "ok" goes into a copy of the session, which is encrypted into a new
// envelope, written as the backup, and then saved as the vault's new state, so the vault equals
// its backup. While the backup's temporary file exists in the chosen folder, a note in the vault
// directory names it (see remove_leftover_files). When checking the path, writing or syncing fails,
// the failure is recorded (user / backup / "external-backup" / "failed"; that record's own error
// ignored) and the first error returned. Requires the vault mutex; Locked without a session.
[[nodiscard]] std::expected<std::filesystem::path, VaultError> create_external_backup_file(
    VaultManager& manager, const std::filesystem::path& destination);

// The internal backups in `vault_dir`/backups: regular files whose names pass the internal
// rules, sorted by their bytes. Empty when there is no such directory; UnsafePath when it is a
// symbolic link.
[[nodiscard]] std::expected<std::vector<std::string>, VaultError> list_backup_files(
    const std::filesystem::path& vault_dir);

// Removes the internal backup of that name (never through a symbolic link: UnsafePath).
[[nodiscard]] std::expected<void, VaultError> delete_backup_file(const VaultStorage& storage,
                                                                 std::string_view name);

// A deep copy of an envelope; the copies of its blobs share their file references (and so keep
// an extraction directory alive).
[[nodiscard]] VaultEnvelope clone_vault_envelope(const VaultEnvelope& envelope);

}  // namespace tamberlyn::vault
