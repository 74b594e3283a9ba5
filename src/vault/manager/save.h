// The atomic vault save. A save encrypts the working session into a new envelope and writes it
// so that a crash at any moment leaves either the old or the new vault on disk: the new
// attachment files first (each complete and synced), then vault.tmbl replaced by rename, then
// the rollback anchor, then the working session installed, and the files of the old state
// removed last.
//
// A failed save leaves the manager in one of two states: the old session, when vault.tmbl is
// known to be the old file, or locked (session ended, lock epoch raised), when it is not or
// cannot be known. A save whose file the reader would refuse (over 64 MiB, or a body over its
// limit) is refused before anything is written and keeps the old session.
//
// Every function requires the vault mutex held by the caller and does blocking file and
// keychain work while it is held.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/fs.h"
#include "vault/file/envelope.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

struct VaultDocument;
struct VaultManager;
struct VaultSession;
struct VaultStorage;

// The file operations of the writing steps, one virtual call per step so that a test can make
// any one of them fail. The program uses system_vault_file_ops(). Descriptors and names are
// those of the vault directory (openat), never paths.
class VaultFileOps {
 public:
  virtual ~VaultFileOps();

  // `attachments` in the vault directory: created 0700 when missing, a symbolic link refused
  // (ELOOP), mode set to 0700, opened.
  virtual std::expected<fs::UniqueFd, fs::FsError> open_attachments_directory(int dir_fd);
  // store_attachment_blob_file (attachment.h).
  virtual std::expected<void, VaultError> store_attachment(
      const Blob& blob, const std::filesystem::path& attachments_dir);
  // A new file 0600 under `name`, never an existing name, never through a link.
  virtual std::expected<fs::UniqueFd, fs::FsError> create_temp_file(int dir_fd,
                                                                    const std::string& name);
  virtual std::expected<void, fs::FsError> write_file(int fd, std::span<const std::uint8_t> data);
  virtual std::expected<void, fs::FsError> sync_file(int fd);
  virtual std::expected<void, fs::FsError> rename_file(int dir_fd, const std::string& from,
                                                       const std::string& to);
  // The mode of an open file.
  virtual std::expected<void, fs::FsError> set_file_mode(int fd, mode_t mode);
  virtual std::expected<void, fs::FsError> sync_directory(int dir_fd);
  virtual std::expected<void, fs::FsError> remove_file(int dir_fd, const std::string& name);
};

// The shared instance of the real operations.
std::shared_ptr<VaultFileOps> system_vault_file_ops();

// Saves the working session and, on success, makes it the manager's session; on failure the
// working session is released with its keys wiped. InvalidFormat when no vault exists yet
// (no envelope); the encryption's errors with nothing written; then the commit's rules:
//  - success: the new envelope and session, the search index brought up to date (built in full
//    when there was no session), unlisted files removed;
//  - failure with vault.tmbl found unchanged: the old session and envelope, files this attempt
//    wrote removed, the step's error returned;
//  - failure with vault.tmbl changed or unreadable: locked, the epoch raised, the envelope
//    replaced by what the file now holds (or envelope_stale set when it cannot be read);
//  - anchor not stored after two tries: locked, the epoch raised, the new envelope kept,
//    AnchorUnavailable.
[[nodiscard]] std::expected<void, VaultError> save_unlocked_vault(VaultManager& manager,
                                                                  VaultSession working);

// The same commit for an envelope the caller has already built and encrypted for `working`.
[[nodiscard]] std::expected<void, VaultError> save_vault_with_attachments(VaultManager& manager,
                                                                          VaultEnvelope envelope,
                                                                          VaultSession working);

// The first save of a vault that did not exist: the writing steps, then the anchor, stored once.
// Leaves the manager's session and envelope alone (the caller installs them after success); on
// success the blobs of `envelope` and the field attachments of `document` point at their files
// in `attachments`. On failure vault.tmbl and every attachment file are removed; the error of
// that removal, else of the failed step, is returned.
[[nodiscard]] std::expected<void, VaultError> save_new_vault(VaultManager& manager,
                                                             VaultEnvelope& envelope,
                                                             VaultDocument& document);

// The writing steps alone: checks of vault.tmbl, serialisation, the attachment files, the
// replacement of vault.tmbl. The first error is returned and nothing is undone.
[[nodiscard]] std::expected<void, VaultError> write_vault_files(const VaultStorage& storage,
                                                                const VaultEnvelope& envelope);
[[nodiscard]] std::expected<void, VaultError> write_vault_files(const VaultStorage& storage,
                                                                const VaultEnvelope& envelope,
                                                                VaultFileOps& ops);

// Opens the directory read-only and flushes it to the storage device.
[[nodiscard]] std::expected<void, fs::FsError> sync_directory(const std::filesystem::path& dir);

// A copy of the list; each copy shares its file reference with the blob it was copied from.
[[nodiscard]] std::vector<Blob> clone_envelope_blobs(std::span<const Blob> blobs);

}  // namespace tamberlyn::vault
