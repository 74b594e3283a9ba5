// Encrypted attachment files: the values of image and file fields live, once saved, each in its
// own file `attachments/<32 hex digits>.bin` beside vault.tmbl, encrypted under a random key of
// their own that is kept in the field's Attachment inside the encrypted body.
//
// File content: a 24-byte nonce, then the XChaCha20-Poly1305 ciphertext and its 16-byte tag,
// with the associated data "tamberlyn/attachment/v1:" and the 16 bytes of the blob id. A file
// is written once under a new random id and never changed or replaced; files the saved
// envelope no longer lists are removed by the sweep after the save.
//
// A Blob's `location` is the shared reference to its file. For a file that was just encrypted
// it also keeps alive the private staging directory (0700, "tamberlyn-encrypted-XXXXXX") that
// holds it, made in the directory the caller names (the vault directory, so that a save killed
// midway leaves nothing outside it for open_vault_storage to miss); the directory goes when the
// last copy of the reference goes.
//
// Everything here runs under the caller's vault mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/bytes.h"
#include "common/fs.h"
#include "common/uuid.h"
#include "vault/file/envelope.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

struct VaultStorage;

inline constexpr std::string_view kAttachmentsDirName = "attachments";
inline constexpr std::string_view kAttachmentFileSuffix = ".bin";
inline constexpr std::string_view kAttachmentEntryPrefix = "attachments/";
inline constexpr std::string_view kAttachmentAadLabel = "tamberlyn/attachment/v1:";
inline constexpr std::string_view kEncryptedTempDirPrefix = "tamberlyn-encrypted-";
// Any attachment's plaintext: 1 byte to 25 MiB (images have the smaller limit of validation).
// The file is kAttachmentOverheadBytes longer: kMinBlobBytes to kMaxBlobBytes (validate.h).
inline constexpr std::uint64_t kMaxAttachmentPlaintextBytes = kMaxFileBytes;

// The 16 bytes of the id in text order, two lower-case digits each.
[[nodiscard]] std::string format_id_hex(const Uuid& id);
// format_id_hex(id) + ".bin".
[[nodiscard]] std::string attachment_file_name(const Uuid& id);
// "attachments/" + the file name: the entry name in backup and snapshot archives.
[[nodiscard]] std::string format_attachment_entry_name(const Blob& blob);
// "tamberlyn/attachment/v1:" followed by the 16 bytes of the blob id.
[[nodiscard]] std::array<std::uint8_t, 40> build_attachment_aad(const Uuid& blob_id);

enum class AttachmentReencryption {
  KeepExisting,  // a save: fields that already have an attachment keep it
  All,           // sealing anew: every image and file field gets a new id, key and file
};

// Turns the values of the image and file fields into encrypted files in private staging
// directories made in `staging_dir` and gives those fields their Attachment (inline values
// wiped and released). Returns each distinct blob once, ascending by id. InvalidFormat for an
// empty or over-25-MiB value and for one id named with two different sizes or digests; Storage
// when a staged file cannot be written; the errors of read_attachment_plaintext. On failure the
// fields changed so far stay changed: the caller drops the whole working copy.
[[nodiscard]] std::expected<std::vector<Blob>, VaultError> encrypt_attachment_blobs(
    std::vector<VaultRecord>& records, AttachmentReencryption mode,
    const std::filesystem::path& staging_dir);

// The field's value: a copy of the inline value without an attachment, otherwise the decrypted
// file after every check (InvalidFormat for inconsistent sizes or a nil id; AuthenticationFailed
// when the file, its decryption or the plaintext length or digest disagree).
[[nodiscard]] std::expected<SecretBytes, VaultError> read_attachment_plaintext(
    const SecretField& field);

// The whole file of the blob, checked against its size and digest (AuthenticationFailed).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, VaultError> read_attachment_blob_file(
    const Blob& blob);

// Opens the referenced file for reading after checking, without following links, the file and
// its parent directory (UnsafePath for a link or a path without a parent) and, on the opened
// descriptor, that it is a regular file of exactly `expected_size` bytes (InvalidFormat, as
// for a missing reference). Never blocks on a FIFO. Storage for system failures.
[[nodiscard]] std::expected<fs::UniqueFd, VaultError> open_blob_file_checked(
    std::uint64_t expected_size, const std::shared_ptr<const std::filesystem::path>& location);

// The length equals the blob's `bytes` (checked first) and the SHA-256 its digest; otherwise
// AuthenticationFailed.
[[nodiscard]] std::expected<void, VaultError> blob_digest_matches(
    const Blob& blob, std::span<const std::uint8_t> bytes);

// Creates `path` (never an existing name, never through a link) 0600, writes the bytes and
// flushes them to the device. On failure after creating it the file is removed; Storage.
[[nodiscard]] std::expected<void, VaultError> create_private_file_with_bytes(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Places the blob's file in `attachments_dir` under its name. An existing file there is never
// replaced: it is accepted when it is the blob's own reference with the right size, or when
// its type, size and digest match; otherwise that error. A missing one is written through a
// temporary file (0600, flushed) linked to the name, then the directory is synced.
[[nodiscard]] std::expected<void, VaultError> store_attachment_blob_file(
    const Blob& blob, const std::filesystem::path& attachments_dir);

// The blob's reference becomes `attachments_dir`/<file name>, with no temporary directory; the
// old reference is released (which may remove a temporary directory).
void set_blob_cached_path(Blob& blob, const std::filesystem::path& attachments_dir);
// The same for every blob of a list and every field attachment, with `vault_dir`/attachments.
void assign_envelope_blob_paths(std::vector<Blob>& blobs, const std::filesystem::path& vault_dir);
void assign_field_attachment_paths(std::vector<VaultRecord>& records,
                                   const std::filesystem::path& vault_dir);

// Removes from `vault_dir`/attachments the regular files named like an attachment file (32
// lower-case hex digits of a UUID and ".bin") whose id is not in `keep`, then syncs the
// directory. Other names, directories and upper-case names are left alone; a symbolic link
// named like an unlisted file stops the walk with UnsafePath. A missing directory is fine.
[[nodiscard]] std::expected<void, VaultError> remove_unlisted_attachment_files(
    const std::filesystem::path& vault_dir, const std::unordered_set<Uuid>& keep);
// remove_unlisted_attachment_files with the ids of `blobs`.
[[nodiscard]] std::expected<void, VaultError> sweep_unreferenced_attachments(
    const VaultStorage& storage, std::span<const Blob> blobs);
// Removes vault.tmbl and every attachment file, then syncs the vault directory.
[[nodiscard]] std::expected<void, VaultError> remove_vault_file_and_attachments(
    const VaultStorage& storage);

}  // namespace tamberlyn::vault
