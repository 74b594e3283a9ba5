// The atomic vault save. A save encrypts the working session into a new envelope and writes it
// so that a crash at any moment leaves either the old or the new vault on disk: the new
// attachment files first (each complete and synced), then vault.tmbl replaced by rename, then
// the rollback anchor, then the working session installed, and the files of the old state
// removed last.
//
// A failed save leaves the manager in one of two states: the old session, when vault.tmbl is
// known to be the old file, or locked (session ended, lock epoch raised), when it is not or
// cannot be known. A save whose file the reader would refuse (over 64 MiB, a body over its
// limit, or a document that validation refuses) is refused before anything is written and keeps
// the old session: InvalidFormat.
//
// Every function requires the vault mutex held by the caller and does blocking file and
// keychain work while it is held.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/fs.h"
#include "vault/file/envelope.h"
#include "vault/file/file_ops.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

struct VaultDocument;
struct VaultManager;
struct VaultSession;
struct VaultStorage;

// Saves the working session and, on success, makes it the manager's session; on failure the
// working session is released with its keys wiped. InvalidFormat when no vault exists yet
// (no envelope) or check_vault_document refuses the document; the encryption's errors with
// nothing written; then the commit's rules:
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
