#include "vault/backup/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/result.h"
#include "common/unicode.h"
#include "vault/backup/backup.h"
#include "vault/file/attachment.h"
#include "vault/file/envelope.h"
#include "vault/file/storage.h"
#include "vault/model/failure.h"

namespace tamberlyn::vault {

namespace {

using failure::fail;
using failure::fs_failure;
using failure::storage_error;

std::expected<fs::UniqueFd, VaultError> open_no_follow(const std::filesystem::path& path) {
  auto fd = fs::open_regular_read(path);
  if (!fd) {
    if (fd.error().is_symlink()) return fail(VaultErrorKind::UnsafePath);
    if (fd.error().err == EINVAL) return fail(VaultErrorKind::UnsafePath);  // not a regular file
    return storage_error(fd.error().err, "open");
  }
  return std::move(*fd);
}

// Reads to the end of the file, but never more than `cap` bytes.
std::expected<std::vector<std::uint8_t>, VaultError> read_at_most(VaultFileOps& ops, int fd,
                                                                  std::uint64_t cap,
                                                                  std::uint64_t expected) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(cap, expected + 1)));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, done * 2 + 4096)));
    }
    const std::span<std::uint8_t> rest = std::span(bytes).subspan(done);
    auto n = ops.read_file(fd, rest);
    if (!n) return storage_error(n.error().err, "read");
    done += *n;
    if (*n < rest.size()) break;  // the end of the file
  }
  bytes.resize(done);
  return bytes;
}

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name of the attachment file form: 32 lower-case hex digits and ".bin".
bool is_attachment_file_name(std::string_view name) {
  return name.size() == 32 + kAttachmentFileSuffix.size() &&
         name.ends_with(kAttachmentFileSuffix) && is_lower_hex(name.substr(0, 32));
}

bool is_snapshot_name(std::string_view name) {
  return name.size() == kSnapshotDirNameBytes && unicode::is_valid_utf8(name) &&
         name.starts_with(kSnapshotDirPrefix) &&
         is_lower_hex(name.substr(kSnapshotDirPrefix.size()));
}

std::expected<std::vector<fs::DirectoryEntry>, VaultError> list_directory(
    const std::filesystem::path& path) {
  auto fd = fs::open_directory(path);
  if (!fd) return fs_failure(fd.error());
  auto listed = fs::list_directory_at(fd->get());
  if (!listed) return storage_error(listed.error().err, "list directory");
  return std::move(*listed);
}

std::expected<void, VaultError> lstat_not_link(const std::filesystem::path& path,
                                               struct ::stat& st) {
  auto entry = fs::stat_path(path, fs::Follow::No);
  if (!entry) return storage_error(entry.error().err, "stat");
  st = *entry;
  if (S_ISLNK(st.st_mode)) return fail(VaultErrorKind::UnsafePath);
  return {};
}

// Compares a file of the existing snapshot with the bytes it must hold.
std::expected<void, VaultError> verify_snapshot_file(VaultFileOps& ops,
                                                     const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> expected) {
  struct ::stat st {};
  TMBL_TRY_VOID(lstat_not_link(path, st));
  auto target = fs::stat_path(path, fs::Follow::Yes);
  if (!target) return storage_error(target.error().err, "stat");
  if (!S_ISREG(target->st_mode) || static_cast<std::uint64_t>(target->st_size) != expected.size()) {
    return fail(VaultErrorKind::RestoreFailed);
  }
  fs::UniqueFd fd = TMBL_TRY(open_no_follow(path));
  const auto bytes = TMBL_TRY(read_at_most(ops, fd.get(), expected.size() + 1, expected.size()));
  if (!std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end())) {
    return fail(VaultErrorKind::RestoreFailed);
  }
  return {};
}

std::expected<void, VaultError> verify_existing_snapshot(
    VaultFileOps& ops, const std::filesystem::path& snapshot,
    std::span<const std::uint8_t> stored_vault, std::span<const std::uint8_t> manifest,
    std::span<const RestoreManifestEntry> entries) {
  struct ::stat st {};
  TMBL_TRY_VOID(lstat_not_link(snapshot, st));
  const std::filesystem::path attachments = snapshot / kAttachmentsDirName;
  TMBL_TRY_VOID(lstat_not_link(attachments, st));
  TMBL_TRY_VOID(verify_snapshot_file(ops, snapshot / kVaultFileName, stored_vault));
  TMBL_TRY_VOID(verify_snapshot_file(ops, snapshot / kManifestFileName, manifest));
  for (const RestoreManifestEntry& entry : entries) {
    const auto found = TMBL_TRY(read_small_regular_file(attachments / entry.file_name, ops));
    if (!manifest_entries_equal(describe_found_file(entry.file_name, found), entry)) {
      return fail(VaultErrorKind::RestoreFailed);
    }
  }
  return {};
}

// A new directory ".restore-XXXXXX" in `dir_fd` (0700); its name.
std::expected<std::string, VaultError> create_restore_temp_dir(int dir_fd) {
  auto name = fs::create_unique_directory_at(dir_fd, ".restore-");
  if (!name) return storage_error(name.error().err, "create temporary snapshot directory");
  return std::move(*name);
}

// Removes the temporary snapshot directory unless it was moved into place.
class TempDirGuard {
 public:
  explicit TempDirGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  ~TempDirGuard() {
    if (!path_.empty()) (void)fs::remove_tree(path_);
  }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

std::expected<void, VaultError> write_new_snapshot(VaultFileOps& ops, const VaultStorage& storage,
                                                   int backups_fd,
                                                   const std::filesystem::path& backups,
                                                   const std::string& snapshot_name,
                                                   std::span<const std::uint8_t> stored_vault,
                                                   std::span<const std::uint8_t> manifest,
                                                   std::span<const RestoreManifestEntry> entries) {
  const std::string temp_name = TMBL_TRY(create_restore_temp_dir(backups_fd));
  const std::filesystem::path temp = backups / temp_name;
  TempDirGuard guard(temp);
  auto temp_fd = fs::open_directory_at(backups_fd, temp_name);
  if (!temp_fd) return fs_failure(temp_fd.error());
  auto attachments_fd =
      fs::ensure_private_directory_at(temp_fd->get(), std::string(kAttachmentsDirName));
  if (!attachments_fd) return fs_failure(attachments_fd.error());
  TMBL_TRY_VOID(create_private_file_with_bytes(temp / kVaultFileName, stored_vault));
  const std::filesystem::path stored_attachments = storage.dir / kAttachmentsDirName;
  for (const RestoreManifestEntry& entry : entries) {
    const auto found = TMBL_TRY(read_small_regular_file(stored_attachments / entry.file_name, ops));
    // The store must still be as the caller found it.
    if (!manifest_entries_equal(describe_found_file(entry.file_name, found), entry)) {
      return fail(VaultErrorKind::RestoreFailed);
    }
    if (found) {
      TMBL_TRY_VOID(
          create_private_file_with_bytes(temp / kAttachmentsDirName / entry.file_name, *found));
    }
  }
  TMBL_TRY_VOID(create_private_file_with_bytes(temp / kManifestFileName, manifest));
  if (auto s = fs::fsync_directory(attachments_fd->get()); !s) {
    return storage_error(s.error().err, "sync snapshot");
  }
  if (auto s = fs::fsync_directory(temp_fd->get()); !s) {
    return storage_error(s.error().err, "sync snapshot");
  }
  // The vault file too must not have changed while the copy was made.
  auto vault_fd = fs::open_read_at(storage.dir_fd.get(), std::string(kVaultFileName));
  if (!vault_fd) return storage_error(vault_fd.error().err, vault_fd.error().context);
  const auto again =
      TMBL_TRY(read_at_most(ops, vault_fd->get(), stored_vault.size() + 1, stored_vault.size()));
  if (!std::equal(again.begin(), again.end(), stored_vault.begin(), stored_vault.end())) {
    return fail(VaultErrorKind::RestoreFailed);
  }
  // Never over an existing name, not even an empty directory that appeared meanwhile.
  if (auto renamed = fs::rename_at(backups_fd, temp_name, snapshot_name, fs::Replace::Never);
      !renamed) {
    return storage_error(renamed.error().err, "rename snapshot");
  }
  guard.release();
  if (auto s = fs::fsync_directory(backups_fd); !s) {
    return storage_error(s.error().err, "sync backups");
  }
  return {};
}

// Checks one snapshot directory (steps in the order of its layout) and returns the files that
// may be removed, attachments first.
std::expected<std::vector<std::filesystem::path>, VaultError> check_snapshot(
    VaultFileOps& ops, const std::filesystem::path& snapshot, std::string_view digest) {
  struct ::stat st {};
  TMBL_TRY_VOID(lstat_not_link(snapshot, st));
  if (!S_ISDIR(st.st_mode)) return fail(VaultErrorKind::UnsafePath);

  const auto vault_bytes =
      TMBL_TRY(read_snapshot_member(snapshot, kVaultFileName, kMaxSnapshotVaultBytes, ops));
  if (sha256_hex_digest(vault_bytes) != digest) return fail(VaultErrorKind::UnsafePath);
  const VaultEnvelope envelope = TMBL_TRY(parse_vault_envelope(vault_bytes));

  const auto manifest_bytes =
      TMBL_TRY(read_snapshot_member(snapshot, kManifestFileName, kMaxManifestBytes, ops));
  auto manifest = json::parse(std::span<const std::uint8_t>(manifest_bytes));
  if (!manifest) return std::unexpected(VaultError::serialization(manifest.error().message));
  const json::Value& m = *manifest;
  auto string_is = [](const json::Value& v, std::string_view expected) {
    return v.is_string() && std::string_view(v.get_ref<const json::Value::string_t&>()) == expected;
  };
  if (!m.is_object()) return fail(VaultErrorKind::UnsafePath);
  const auto format = m.find("format");
  const auto kind = m.find("kind");
  const auto primary = m.find("primary_sha256");
  const auto files = m.find("files");
  if (format == m.end() || !format->is_number_unsigned() ||
      format->get<std::uint64_t>() != kManifestFormat || kind == m.end() ||
      !string_is(*kind, kManifestKind) || primary == m.end() || !string_is(*primary, digest) ||
      files == m.end() || !files->is_array() || files->size() != envelope.attachments.size()) {
    return fail(VaultErrorKind::UnsafePath);
  }

  const std::filesystem::path attachments = snapshot / kAttachmentsDirName;
  TMBL_TRY_VOID(lstat_not_link(attachments, st));

  std::set<std::string> names;
  for (const Blob& blob : envelope.attachments) names.insert(attachment_file_name(blob.id));
  std::set<std::string> named;
  std::set<std::string> present;
  for (const json::Value& element : *files) {
    if (!element.is_array() || element.size() != 2 || !element[0].is_string()) {
      return fail(VaultErrorKind::UnsafePath);
    }
    const std::string name(element[0].get_ref<const json::Value::string_t&>());
    if (!names.contains(name) || !named.insert(name).second) {
      return fail(VaultErrorKind::UnsafePath);
    }
    const auto found = TMBL_TRY(read_small_regular_file(attachments / name, ops));
    const json::Value& state = element[1];
    if (!found) {
      if (!state.is_null()) return fail(VaultErrorKind::UnsafePath);
      continue;
    }
    if (!state.is_array() || state.size() != 2 || !state[0].is_number_unsigned() ||
        state[0].get<std::uint64_t>() != found->size() ||
        !string_is(state[1], sha256_hex_digest(*found))) {
      return fail(VaultErrorKind::UnsafePath);
    }
    present.insert(name);
  }

  // Nothing but what the manifest accounts for.
  std::vector<std::filesystem::path> removable;
  const auto members = TMBL_TRY(list_directory(snapshot));
  bool saw_attachments = false;
  for (const fs::DirectoryEntry& member : members) {
    if (!unicode::is_valid_utf8(member.name)) return fail(VaultErrorKind::UnsafePath);
    if ((member.name == kVaultFileName || member.name == kManifestFileName) &&
        member.type == fs::FileType::Regular) {
      removable.push_back(snapshot / member.name);
    } else if (member.name == kAttachmentsDirName && member.type == fs::FileType::Directory) {
      saw_attachments = true;
    } else {
      return fail(VaultErrorKind::UnsafePath);
    }
  }
  if (!saw_attachments) return fail(VaultErrorKind::UnsafePath);
  const auto stored = TMBL_TRY(list_directory(attachments));
  for (const fs::DirectoryEntry& file : stored) {
    if (!unicode::is_valid_utf8(file.name) || file.type != fs::FileType::Regular ||
        !is_attachment_file_name(file.name) || !present.contains(file.name)) {
      return fail(VaultErrorKind::UnsafePath);
    }
    removable.insert(removable.begin(), attachments / file.name);
  }
  return removable;
}

}  // namespace

std::string sha256_hex_digest(std::span<const std::uint8_t> bytes) {
  return crypto::hex_lower(crypto::sha256(bytes));
}

RestoreManifestEntry describe_found_file(std::string file_name,
                                         const std::optional<std::vector<std::uint8_t>>& bytes) {
  RestoreManifestEntry entry;
  entry.file_name = std::move(file_name);
  if (bytes) {
    entry.size = bytes->size();
    entry.sha256_hex = sha256_hex_digest(*bytes);
  }
  return entry;
}

bool manifest_entries_equal(const RestoreManifestEntry& found, const RestoreManifestEntry& entry) {
  if (found.sha256_hex.has_value() != entry.sha256_hex.has_value()) return false;
  if (!found.sha256_hex) return true;
  return found.size == entry.size && *found.sha256_hex == *entry.sha256_hex;
}

std::expected<std::optional<std::vector<std::uint8_t>>, VaultError> read_small_regular_file(
    const std::filesystem::path& path) {
  VaultFileOps ops;
  return read_small_regular_file(path, ops);
}

std::expected<std::optional<std::vector<std::uint8_t>>, VaultError> read_small_regular_file(
    const std::filesystem::path& path, VaultFileOps& ops) {
  using Found = std::optional<std::vector<std::uint8_t>>;
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || path.filename().empty()) return fail(VaultErrorKind::UnsafePath);
  auto dir = fs::stat_path(parent, fs::Follow::No);
  if (!dir) {
    if (dir.error().is_not_found()) return Found{};
    return storage_error(dir.error().err, "stat directory");
  }
  if (S_ISLNK(dir->st_mode)) return fail(VaultErrorKind::UnsafePath);
  auto entry = fs::stat_path(path, fs::Follow::No);
  if (!entry) {
    if (entry.error().is_not_found()) return Found{};
    return storage_error(entry.error().err, "stat file");
  }
  if (S_ISLNK(entry->st_mode)) return fail(VaultErrorKind::UnsafePath);
  fs::UniqueFd fd = TMBL_TRY(open_no_follow(path));
  auto st = fs::stat_fd(fd.get());
  if (!st) return storage_error(st.error().err, "stat file");
  if (static_cast<std::uint64_t>(st->st_size) > kMaxSmallFileBytes) {
    return fail(VaultErrorKind::UnsafePath);
  }
  const auto size = static_cast<std::uint64_t>(st->st_size);
  auto bytes = TMBL_TRY(read_at_most(ops, fd.get(), kMaxSmallFileBytes + 1, size));
  if (bytes.size() != size) return fail(VaultErrorKind::RestoreFailed);
  return Found(std::move(bytes));
}

std::expected<std::vector<std::uint8_t>, VaultError> read_snapshot_member(
    const std::filesystem::path& directory, std::string_view name, std::uint64_t limit) {
  VaultFileOps ops;
  return read_snapshot_member(directory, name, limit, ops);
}

std::expected<std::vector<std::uint8_t>, VaultError> read_snapshot_member(
    const std::filesystem::path& directory, std::string_view name, std::uint64_t limit,
    VaultFileOps& ops) {
  const std::filesystem::path path = directory / name;
  struct ::stat st {};
  TMBL_TRY_VOID(lstat_not_link(path, st));
  fs::UniqueFd fd = TMBL_TRY(open_no_follow(path));
  auto opened = fs::stat_fd(fd.get());
  if (!opened) return storage_error(opened.error().err, "stat snapshot member");
  if (static_cast<std::uint64_t>(opened->st_size) > limit) {
    return fail(VaultErrorKind::UnsafePath);
  }
  const auto size = static_cast<std::uint64_t>(opened->st_size);
  auto bytes = TMBL_TRY(read_at_most(ops, fd.get(), limit + 1, size));
  if (bytes.size() != size) return fail(VaultErrorKind::UnsafePath);
  return bytes;
}

std::string write_restore_manifest(std::span<const std::uint8_t> stored_vault,
                                   std::span<const RestoreManifestEntry> entries) {
  json::Writer out;
  out.begin_object();
  out.key("files");
  out.begin_array();
  for (const RestoreManifestEntry& entry : entries) {
    out.begin_array();
    out.string(entry.file_name);
    if (entry.sha256_hex) {
      out.begin_array();
      out.u64(entry.size);
      out.string(*entry.sha256_hex);
      out.end_array();
    } else {
      out.null();
    }
    out.end_array();
  }
  out.end_array();
  out.key("format");
  out.u64(kManifestFormat);
  out.key("kind");
  out.string(kManifestKind);
  out.key("primary_sha256");
  out.string(sha256_hex_digest(stored_vault));
  out.end_object();
  const SecretString text = out.take();
  return std::string(text.begin(), text.end());
}

std::expected<void, VaultError> snapshot_damaged_store(
    const VaultStorage& storage, std::span<const std::uint8_t> stored_vault,
    std::span<const RestoreManifestEntry> entries) {
  VaultFileOps ops;
  return snapshot_damaged_store(storage, stored_vault, entries, ops);
}

std::expected<void, VaultError> snapshot_damaged_store(
    const VaultStorage& storage, std::span<const std::uint8_t> stored_vault,
    std::span<const RestoreManifestEntry> entries, VaultFileOps& ops) {
  const std::string manifest_text = write_restore_manifest(stored_vault, entries);
  const auto manifest = as_bytes(manifest_text);
  auto backups_fd =
      fs::ensure_private_directory_at(storage.dir_fd.get(), std::string(kBackupsDirName));
  if (!backups_fd) return fs_failure(backups_fd.error());
  const std::filesystem::path backups = storage.dir / kBackupsDirName;
  const std::string name = std::string(kSnapshotDirPrefix) + sha256_hex_digest(stored_vault);
  auto existing = fs::stat_at(backups_fd->get(), name, fs::Follow::No);
  if (existing)
    return verify_existing_snapshot(ops, backups / name, stored_vault, manifest, entries);
  if (!existing.error().is_not_found()) return storage_error(existing.error().err, "stat snapshot");
  return write_new_snapshot(ops, storage, backups_fd->get(), backups, name, stored_vault, manifest,
                            entries);
}

std::expected<void, VaultError> remove_restore_snapshots(const std::filesystem::path& vault_dir,
                                                         SnapshotRemoval mode) {
  VaultFileOps ops;
  const std::filesystem::path backups = vault_dir / kBackupsDirName;
  auto entry = fs::stat_path(backups, fs::Follow::No);
  if (!entry) {
    if (entry.error().is_not_found()) return {};
    return storage_error(entry.error().err, "stat backups");
  }
  if (S_ISLNK(entry->st_mode)) return fail(VaultErrorKind::UnsafePath);
  auto fd = fs::open_directory(backups);
  if (!fd) return fs_failure(fd.error());
  auto listed = fs::list_directory_at(fd->get());
  if (!listed) return storage_error(listed.error().err, "list directory");
  for (const fs::DirectoryEntry& found : *listed) {
    if (!is_snapshot_name(found.name)) continue;
    const std::filesystem::path snapshot = backups / found.name;
    const auto removable = TMBL_TRY(check_snapshot(
        ops, snapshot, std::string_view(found.name).substr(kSnapshotDirPrefix.size())));
    if (mode == SnapshotRemoval::CheckOnly) continue;
    auto snapshot_fd = fs::open_directory_at(fd->get(), found.name);
    if (!snapshot_fd) return fs_failure(snapshot_fd.error());
    auto attachments_fd =
        fs::open_directory_at(snapshot_fd->get(), std::string(kAttachmentsDirName));
    if (!attachments_fd) return fs_failure(attachments_fd.error());
    for (const auto& file : removable) {
      const int in = file.parent_path().filename() == kAttachmentsDirName ? attachments_fd->get()
                                                                          : snapshot_fd->get();
      if (auto removed = fs::unlink_at(in, file.filename().string()); !removed) {
        return storage_error(removed.error().err, "remove snapshot file");
      }
    }
    if (auto removed =
            fs::remove_directory_at(snapshot_fd->get(), std::string(kAttachmentsDirName));
        !removed) {
      return storage_error(removed.error().err, "remove snapshot directory");
    }
    if (auto removed = fs::remove_directory_at(fd->get(), found.name); !removed) {
      return storage_error(removed.error().err, "remove snapshot directory");
    }
  }
  if (mode == SnapshotRemoval::Remove) {
    if (auto s = fs::fsync_directory(fd->get()); !s) {
      return storage_error(s.error().err, "sync backups");
    }
  }
  return {};
}

}  // namespace tamberlyn::vault
