// Damaged-store snapshots. Before a restore replaces a vault whose stored files are not intact
// (an attachment file missing, of the wrong size or digest), no valid backup can be made, so the
// stored files are copied as they are into `backups`/"damaged-before-restore-<SHA-256 hex of
// vault.tmbl>" together with `manifest.json`, which records what was present and what was
// missing. One snapshot per stored state: a later restore from the same state only verifies it.
// Snapshots are removed only by remove_restore_snapshots, which checks each strictly first.
//
// Layout of a snapshot (directories 0700, files 0600): vault.tmbl, manifest.json, and
// attachments/<32 hex digits>.bin for every attachment file that was present. The manifest is
// compact JSON with its members sorted:
//   {"files":[["<name>",[<size>,"<sha-256 hex>"]],["<name>",null],...],"format":1,
//    "kind":"damaged-encrypted-store","primary_sha256":"<sha-256 hex of vault.tmbl>"}
//
// Runs under the vault mutex inside a restore or the destroy command; the file work blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/file/file_ops.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultStorage;

inline constexpr std::string_view kSnapshotDirPrefix = "damaged-before-restore-";
inline constexpr std::size_t kSnapshotDirNameBytes = 87;  // the prefix and 64 hex digits
inline constexpr std::string_view kManifestFileName = "manifest.json";
inline constexpr std::string_view kManifestKind = "damaged-encrypted-store";
inline constexpr std::uint64_t kManifestFormat = 1;
inline constexpr std::uint64_t kMaxSnapshotVaultBytes = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t kMaxManifestBytes = 8'388'608;        // 8 MiB
// The largest attachment file: a 25 MiB plaintext and its 40 bytes of nonce and tag.
inline constexpr std::uint64_t kMaxSmallFileBytes = 26'214'440;

// One blob of the stored envelope as found on disk.
struct RestoreManifestEntry {
  std::string file_name;                  // <32 hex digits>.bin
  std::uint64_t size = 0;                 // 0 when missing
  std::optional<std::string> sha256_hex;  // none: the file was missing

  bool operator==(const RestoreManifestEntry&) const = default;
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex_digest(std::span<const std::uint8_t> bytes);

// The entry describing `bytes` (none: missing) under `file_name`.
[[nodiscard]] RestoreManifestEntry describe_found_file(
    std::string file_name, const std::optional<std::vector<std::uint8_t>>& bytes);

// Whether a found file has the state the entry records: both missing, or both present with the
// same size and digest. Names are not compared.
[[nodiscard]] bool manifest_entries_equal(const RestoreManifestEntry& found,
                                          const RestoreManifestEntry& entry);

// The reader of attachment files in stores and snapshots. None when the file or its parent
// directory is missing; UnsafePath for a symbolic link (the file or its parent), a path without
// a parent, anything but a regular file and a file over 26,214,440 bytes; Storage for I/O;
// RestoreFailed when the length read differs from the size the open file had (it changed while
// being read).
// Reads through `ops` (the real operations in the first form).
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, VaultError>
read_small_regular_file(const std::filesystem::path& path);
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, VaultError>
read_small_regular_file(const std::filesystem::path& path, VaultFileOps& ops);

// A member of a snapshot directory: a regular file (not a link) of at most `limit` bytes, read
// whole; UnsafePath otherwise, also when it changes while read; Storage for I/O.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, VaultError> read_snapshot_member(
    const std::filesystem::path& directory, std::string_view name, std::uint64_t limit);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, VaultError> read_snapshot_member(
    const std::filesystem::path& directory, std::string_view name, std::uint64_t limit,
    VaultFileOps& ops);

// The manifest's compact JSON for the stored vault bytes and the entries in envelope order.
[[nodiscard]] std::string write_restore_manifest(std::span<const std::uint8_t> stored_vault,
                                                 std::span<const RestoreManifestEntry> entries);

// Writes the snapshot of the stored state (vault.tmbl bytes and one entry per blob of the
// cached envelope, as the caller found them), or verifies the one that exists under its name.
// RestoreFailed when an existing snapshot differs from this state or the stored files change
// while being copied; the incomplete directory is then removed and the name never created.
[[nodiscard]] std::expected<void, VaultError> snapshot_damaged_store(
    const VaultStorage& storage, std::span<const std::uint8_t> stored_vault,
    std::span<const RestoreManifestEntry> entries);
// The same with every read of the stored and the copied files through `ops`.
[[nodiscard]] std::expected<void, VaultError> snapshot_damaged_store(
    const VaultStorage& storage, std::span<const std::uint8_t> stored_vault,
    std::span<const RestoreManifestEntry> entries, VaultFileOps& ops);

enum class SnapshotRemoval { CheckOnly, Remove };

// Checks every snapshot in `vault_dir`/backups strictly (its vault file, its manifest, its
// attachment files, nothing else in it) and, unless CheckOnly, removes it; stops at the first
// fault (UnsafePath for a snapshot that is not what it claims; earlier snapshots are already
// gone in removal mode). Other entries of `backups` are left alone.
[[nodiscard]] std::expected<void, VaultError> remove_restore_snapshots(
    const std::filesystem::path& vault_dir, SnapshotRemoval mode);

}  // namespace tamberlyn::vault
