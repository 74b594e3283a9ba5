#include "vault/backup/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "common/result.h"
#include "common/unicode.h"
#include "common/uuid.h"
#include "vault/backup/zip.h"
#include "vault/file/attachment.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"
#include "vault/model/failure.h"
#include "vault/model/validate.h"

namespace tamberlyn::vault {

namespace {

using failure::fail;
using failure::fs_failure;
using failure::storage_error;

std::unexpected<VaultError> zip_failure(const ZipError& e) {
  switch (e.kind) {
    case ZipError::Kind::Format:
      return fail(VaultErrorKind::InvalidFormat);
    case ZipError::Kind::Crc:
      return storage_error(EIO, e.context);
    case ZipError::Kind::Io:
      break;
  }
  return storage_error(e.err, e.context);
}

bool is_errno_not_found(const VaultError& e) {
  return e.kind() == VaultErrorKind::Storage && e.source().has_value() &&
         e.source()->code == std::errc::no_such_file_or_directory;
}

std::expected<std::uint64_t, VaultError> file_size_by_seek(int fd) {
  auto end = fs::seek(fd, 0, SEEK_END);
  if (!end) return storage_error(end.error().err, "size of backup");
  if (auto start = fs::seek(fd, 0, SEEK_SET); !start) {
    return storage_error(start.error().err, "rewind backup");
  }
  return *end;
}

std::expected<void, VaultError> pread_all(int fd, std::span<std::uint8_t> out, const char* what) {
  if (auto read = fs::read_exact_at(fd, out, 0); !read)
    return storage_error(read.error().err, what);
  return {};
}

// A new private file (0600, never an existing name, never through a link) open for reading as
// well, so that what is copied into it can be hashed as it stands there.
std::expected<fs::UniqueFd, VaultError> create_private_file_rw(int dir_fd,
                                                               const std::string& name) {
  auto fd = fs::create_private_at(dir_fd, name, fs::Existing::Refuse, fs::Access::ReadWrite);
  if (!fd) return storage_error(fd.error().err, "create " + name);
  return std::move(*fd);
}

// Opens `name` in `dir_fd` (or a path with AT_FDCWD) as a backup to read: never through a final
// symbolic link, never blocking on a FIFO, and only a regular file.
std::expected<fs::UniqueFd, VaultError> open_backup_for_reading(int dir_fd, const char* name) {
  auto entry = dir_fd == AT_FDCWD ? fs::stat_path(name, fs::Follow::No)
                                  : fs::stat_at(dir_fd, name, fs::Follow::No);
  if (!entry) return storage_error(entry.error().err, "stat backup");
  if (S_ISLNK(entry->st_mode)) return fail(VaultErrorKind::UnsafePath);
  auto fd =
      dir_fd == AT_FDCWD ? fs::open_regular_read(name) : fs::open_regular_read_at(dir_fd, name);
  if (!fd) {
    if (fd.error().is_symlink() || fd.error().err == EINVAL)
      return fail(VaultErrorKind::UnsafePath);
    return storage_error(fd.error().err, "open backup");
  }
  return std::move(*fd);
}

// The private directory that holds the attachment files of a read archive. Blob locations
// point into it through aliasing shared_ptrs, so it lives exactly as long as some blob (or a
// copy of the envelope) that names one of its files.
struct ExtractionDirectory {
  std::filesystem::path dir;
  fs::UniqueFd fd;
  std::vector<std::filesystem::path> files;  // sized once; never reallocated

  ExtractionDirectory() = default;
  ExtractionDirectory(const ExtractionDirectory&) = delete;
  ExtractionDirectory& operator=(const ExtractionDirectory&) = delete;
  ~ExtractionDirectory() {
    fd.reset();
    if (!dir.empty()) (void)fs::remove_tree(dir);
  }
};

// In the vault directory rather than the system's temporary folder: a process killed while the
// directory lives leaves it where the next opening of the storage removes it.
std::expected<std::shared_ptr<ExtractionDirectory>, VaultError> make_extraction_directory(
    std::size_t files, const VaultStorage& storage) {
  // Six characters from A-Z, a-z and 0-9; the directory 0700.
  auto name = fs::create_unique_directory_at(storage.dir_fd.get(), kEncryptedTempDirPrefix);
  if (!name) return storage_error(name.error().err, "create extraction directory");
  auto holder = std::make_shared<ExtractionDirectory>();
  holder->dir = storage.dir / *name;
  auto fd = fs::open_directory_at(storage.dir_fd.get(), *name);
  if (!fd) return fs_failure(fd.error());
  holder->fd = std::move(*fd);
  holder->files.resize(files);
  return holder;
}

constexpr const char* kRefusedEntry = "entry refused";

std::expected<VaultEnvelope, VaultError> read_backup_archive(int fd, std::uint64_t size,
                                                             const VaultStorage& storage) {
  auto reader = ZipReader::open(fd, size, ZipLimits{kMaxBackupEntries, kMaxBackupDirectoryBytes});
  if (!reader) return zip_failure(reader.error());
  const auto entries = reader->entries();
  const ZipEntry& first = entries.front();
  if (first.name != kVaultFileName || first.method != 0 ||
      first.uncompressed_size > kMaxEnvelopeBytes ||
      first.compressed_size != first.uncompressed_size) {
    return fail(VaultErrorKind::InvalidFormat);
  }
  auto text = reader->read(first, kMaxEnvelopeBytes);
  if (!text) return zip_failure(text.error());
  VaultEnvelope envelope = TMBL_TRY(parse_vault_envelope(*text));
  if (entries.size() != envelope.attachments.size() + 1) {
    return fail(VaultErrorKind::InvalidFormat);
  }
  auto into = TMBL_TRY(make_extraction_directory(envelope.attachments.size(), storage));
  std::vector<Blob>& blobs = envelope.attachments;

  // Entry i + 1 holds blob i: checked against it, then extracted into a new private file.
  std::optional<VaultError> refused;
  auto target = [&](std::size_t i) -> std::expected<fs::UniqueFd, ZipError> {
    const Blob& blob = blobs[i];
    const ZipEntry& entry = entries[i + 1];
    if (entry.name != format_attachment_entry_name(blob) || entry.method != 0 ||
        entry.uncompressed_size != blob.bytes || entry.compressed_size != blob.bytes ||
        blob.bytes < kMinBlobBytes || blob.bytes > kMaxBlobBytes || blob.id.is_nil()) {
      refused = VaultError(VaultErrorKind::InvalidFormat);
      return std::unexpected(ZipError{ZipError::Kind::Format, 0, kRefusedEntry});
    }
    auto file = create_private_file_rw(into->fd.get(), attachment_file_name(blob.id));
    if (!file) {
      refused = std::move(file).error();
      return std::unexpected(ZipError{ZipError::Kind::Format, 0, kRefusedEntry});
    }
    return std::move(*file);
  };
  auto digests = reader->extract(entries.subspan(1), target);
  if (!digests) {
    // Our own refusal of an entry, unless an earlier entry failed first.
    if (refused && digests.error().context == kRefusedEntry) {
      return std::unexpected(std::move(*refused));
    }
    return zip_failure(digests.error());
  }
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    // The entry's size already equals the blob's; what was extracted must be its content.
    if (!crypto::constant_time_equal((*digests)[i], blobs[i].digest)) {
      return fail(VaultErrorKind::AuthenticationFailed);
    }
    into->files[i] = into->dir / attachment_file_name(blobs[i].id);
    blobs[i].location = std::shared_ptr<const std::filesystem::path>(into, &into->files[i]);
  }
  return envelope;
}

std::expected<void, VaultError> write_snapshot_zip(const VaultEnvelope& envelope, int fd,
                                                   std::uint64_t modified_ms, VaultFileOps& ops);

// The backup of `envelope` as `name` in the directory `dir_fd`, through the temporary file
// `temp` (fs::temporary_name of the name).
std::expected<void, VaultError> write_backup_archive_at(int dir_fd, const std::string& name,
                                                        const std::string& temp,
                                                        const VaultEnvelope& envelope,
                                                        std::uint64_t modified_ms,
                                                        VaultFileOps& ops) {
  if (auto existing = fs::stat_at(dir_fd, name, fs::Follow::No)) {
    return fail(VaultErrorKind::UnsafePath);
  } else if (!existing.error().is_not_found()) {
    return storage_error(existing.error().err, "stat backup target");
  }
  auto file = ops.create_temp_file(dir_fd, temp, fs::Access::ReadWrite);
  if (!file) return storage_error(file.error().err, "create " + temp);
  auto discard = [&](std::unexpected<VaultError> e) {
    file->reset();
    (void)ops.remove_file(dir_fd, temp);
    return e;
  };
  if (auto w = write_snapshot_zip(envelope, file->get(), modified_ms, ops); !w) {
    return discard(std::unexpected(std::move(w).error()));
  }
  if (auto s = ops.sync_file(file->get()); !s)
    return discard(storage_error(s.error().err, "fsync"));
  if (auto c = fs::close_fd(*file); !c)
    return discard(storage_error(c.error().err, "close backup"));
  if (auto p = ops.publish_file(dir_fd, temp, name); !p) {
    (void)ops.remove_file(dir_fd, temp);  // gone already unless the publish failed early
    return storage_error(p.error().err, "link backup");
  }
  if (auto s = ops.sync_directory(dir_fd); !s) {
    return storage_error(s.error().err, "sync backup directory");
  }
  return {};
}

std::expected<void, VaultError> write_backup_no_overwrite_at(const VaultStorage& storage,
                                                             int dir_fd, const std::string& name,
                                                             VaultFileOps& ops) {
  if (fs::stat_at(dir_fd, name, fs::Follow::No)) {
    return std::unexpected(VaultError::invalid_input(kNoOverwriteDetail));
  }
  // The stored file, not the cached copy: a backup holds what is on disk.
  const VaultEnvelope envelope = TMBL_TRY(read_vault_envelope(storage.dir, storage.vault_path));
  return write_backup_archive_at(dir_fd, name, fs::temporary_name(name), envelope, now_ms(), ops);
}

std::expected<fs::UniqueFd, VaultError> open_backups_directory(const VaultStorage& storage) {
  auto fd = fs::open_directory_at(storage.dir_fd.get(), std::string(kBackupsDirName));
  if (!fd) return fs_failure(fd.error());
  return std::move(*fd);
}

// The target split into its parent directory (opened, never through a final link) and name.
struct OpenedParent {
  fs::UniqueFd dir;
  std::string name;
};

std::expected<OpenedParent, VaultError> open_target_parent(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  const std::string name = target.filename().string();
  if (parent.empty() || name.empty() || name == "." || name == "..") {
    return fail(VaultErrorKind::UnsafePath);
  }
  auto dir = fs::open_directory(parent);
  if (!dir) return fs_failure(dir.error());
  return OpenedParent{std::move(*dir), name};
}

// An export's folder as opened: refused when someone else could replace the file written there
// (a folder of another owner, or one that a group not ours or every user may write to, unless
// the sticky bit keeps them to their own files), and when it is the vault's folder or lies
// inside it, where the export would sit beside what it should be kept apart from.
std::expected<void, VaultError> check_export_folder(const OpenedParent& parent,
                                                    const std::filesystem::path& folder,
                                                    const VaultStorage& storage) {
  const std::string& vault_dir = storage.dir.native();
  const std::string& path = folder.native();
  if (!vault_dir.empty() &&
      (path == vault_dir || (path.starts_with(vault_dir) && path[vault_dir.size()] == '/'))) {
    return std::unexpected(VaultError::invalid_input(std::string(kVaultExportFolderDetail) +
                                                     ": " + path));
  }
  struct stat st{};
  if (::fstat(parent.dir.get(), &st) != 0) return storage_error(errno, "stat backup directory");
  const bool foreign_owner = st.st_uid != ::geteuid() && st.st_uid != 0;
  const bool others_write =
      (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid());
  if (foreign_owner || (others_write && (st.st_mode & S_ISVTX) == 0)) {
    return std::unexpected(VaultError::invalid_input(std::string(kSharedExportFolderDetail) +
                                                     ": " + path));
  }
  return {};
}

}  // namespace

std::expected<void, VaultError> check_backup_file_name(std::string_view name, BackupNameKind kind) {
  const bool ok = name.size() <= kMaxBackupNameBytes &&
                  (name.ends_with(kBackupSuffix) || name.ends_with(kLegacyBackupSuffix)) &&
                  name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
                  name.find("..") == std::string_view::npos &&
                  (kind == BackupNameKind::External || name.starts_with(kInternalBackupPrefix));
  if (!ok) return std::unexpected(VaultError::invalid_input(kBadBackupNameDetail));
  return {};
}

std::string manual_backup_name(std::uint64_t unix_ms) {
  return std::string(kInternalBackupPrefix) + std::to_string(unix_ms) + "-" +
         Uuid::v4().to_string() + std::string(kBackupSuffix);
}

std::string reason_backup_name(std::string_view reason, std::string_view envelope_json) {
  return std::string(kReasonBackupPrefix) + std::string(reason) + "-" +
         crypto::hex_lower(crypto::sha256(as_bytes(envelope_json))) + std::string(kBackupSuffix);
}

std::expected<std::filesystem::path, VaultError> publish_backup_file(const VaultStorage& storage,
                                                                     std::string_view name) {
  VaultFileOps ops;
  return publish_backup_file(storage, name, ops);
}

std::expected<std::filesystem::path, VaultError> publish_backup_file(const VaultStorage& storage,
                                                                     std::string_view name,
                                                                     VaultFileOps& ops) {
  TMBL_TRY_VOID(check_backup_file_name(name, BackupNameKind::Internal));
  auto backups =
      fs::ensure_private_directory_at(storage.dir_fd.get(), std::string(kBackupsDirName));
  if (!backups) return fs_failure(backups.error());
  const std::string file(name);
  TMBL_TRY_VOID(write_backup_no_overwrite_at(storage, backups->get(), file, ops));
  if (auto s = ops.sync_directory(backups->get()); !s) {
    return storage_error(s.error().err, "sync backups");
  }
  if (auto s = ops.sync_directory(storage.dir_fd.get()); !s) {
    return storage_error(s.error().err, "sync vault directory");
  }
  return storage.dir / kBackupsDirName / file;
}

std::expected<void, VaultError> write_backup_no_overwrite(const VaultStorage& storage,
                                                          const std::filesystem::path& target) {
  if (fs::stat_path(target, fs::Follow::No)) {
    return std::unexpected(VaultError::invalid_input(kNoOverwriteDetail));
  }
  const VaultEnvelope envelope = TMBL_TRY(read_vault_envelope(storage.dir, storage.vault_path));
  return write_backup_archive_file(target, envelope, now_ms());
}

std::expected<void, VaultError> write_backup_archive_file(const std::filesystem::path& target,
                                                          const VaultEnvelope& envelope,
                                                          std::uint64_t modified_ms) {
  VaultFileOps ops;
  return write_backup_archive_file(target, envelope, modified_ms, ops);
}

std::expected<void, VaultError> write_backup_archive_file(const std::filesystem::path& target,
                                                          const VaultEnvelope& envelope,
                                                          std::uint64_t modified_ms,
                                                          VaultFileOps& ops) {
  if (fs::stat_path(target, fs::Follow::No)) return fail(VaultErrorKind::UnsafePath);
  auto parent = TMBL_TRY(open_target_parent(target));
  return write_backup_archive_at(parent.dir.get(), parent.name, fs::temporary_name(parent.name),
                                 envelope, modified_ms, ops);
}

std::expected<void, VaultError> write_vault_snapshot_zip(const VaultEnvelope& envelope, int fd,
                                                         std::uint64_t modified_ms) {
  VaultFileOps ops;
  return write_snapshot_zip(envelope, fd, modified_ms, ops);
}

namespace {

std::expected<void, VaultError> write_snapshot_zip(const VaultEnvelope& envelope, int fd,
                                                   std::uint64_t modified_ms, VaultFileOps& ops) {
  const std::string text = TMBL_TRY(write_vault_envelope_json(envelope));
  if (envelope.attachments.empty()) {
    if (auto w = ops.write_file(fd, as_bytes(text)); !w) {
      return storage_error(w.error().err, "write backup");
    }
    return {};
  }
  ZipWriter writer(fd, modified_ms);
  if (auto a = writer.add_bytes(kVaultFileName, as_bytes(text)); !a) return zip_failure(a.error());
  for (const Blob& blob : envelope.attachments) {
    if (blob.id.is_nil() || blob.bytes < kMinBlobBytes || blob.bytes > kMaxBlobBytes) {
      return fail(VaultErrorKind::InvalidFormat);
    }
    fs::UniqueFd source = TMBL_TRY(open_blob_file_checked(blob.bytes, blob.location));
    auto added = writer.add_file(format_attachment_entry_name(blob), source.get(), blob.bytes);
    if (!added) return zip_failure(added.error());
    // The file must be exactly the blob: its length first, then (below) its digest.
    if (!*added) return fail(VaultErrorKind::AuthenticationFailed);
  }
  auto digests = writer.file_digests();
  if (!digests) return zip_failure(digests.error());
  for (std::size_t i = 0; i < envelope.attachments.size(); ++i) {
    if (!crypto::constant_time_equal((*digests)[i], envelope.attachments[i].digest)) {
      return fail(VaultErrorKind::AuthenticationFailed);
    }
  }
  auto end = writer.finish();
  if (!end) return zip_failure(end.error());
  auto position = fs::seek(fd, 0, SEEK_CUR);
  if (!position) return storage_error(position.error().err, "position of backup");
  if (*position > kMaxBackupFileBytes) return fail(VaultErrorKind::InvalidFormat);
  return {};
}

}  // namespace

std::expected<void, VaultError> link_backup_temp_file(int dir_fd, const std::string& temp_name,
                                                      const std::string& name) {
  if (auto published = fs::publish_at(dir_fd, temp_name, name); !published) {
    return storage_error(published.error().err, published.error().context);
  }
  return {};
}

std::expected<std::string, VaultError> create_reason_backup(VaultManager& manager,
                                                            std::string_view reason) {
  if (!manager.envelope) return fail(VaultErrorKind::Locked);
  const std::string text = TMBL_TRY(write_vault_envelope_json(*manager.envelope));
  const std::string name = reason_backup_name(reason, text);
  auto opened = open_backup_by_name(manager.storage, name);
  if (!opened) {
    if (!is_errno_not_found(opened.error())) return std::unexpected(std::move(opened).error());
    if (!manager.file_ops) manager.file_ops = std::make_shared<VaultFileOps>();
    TMBL_TRY(publish_backup_file(manager.storage, name, *manager.file_ops));
    opened = open_backup_by_name(manager.storage, name);
    if (!opened) return std::unexpected(std::move(opened).error());
  }
  const std::string found = TMBL_TRY(write_vault_envelope_json(*opened));
  if (found != text) return fail(VaultErrorKind::RestoreFailed);
  return name;
}

void install_reason_backups(VaultManager& manager) noexcept {
  manager.reason_backup = [](VaultManager& m,
                             std::string_view reason) -> std::expected<void, VaultError> {
    TMBL_TRY(create_reason_backup(m, reason));
    return {};
  };
}

std::expected<VaultEnvelope, VaultError> read_backup_file(int fd, const VaultStorage& storage) {
  const std::uint64_t size = TMBL_TRY(file_size_by_seek(fd));
  if (size == 0 || size > kMaxBackupFileBytes) return fail(VaultErrorKind::InvalidFormat);
  std::array<std::uint8_t, 4> magic{};
  TMBL_TRY_VOID(pread_all(fd, magic, "read backup"));
  const bool archive = magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
  if (!archive) {
    if (size > kMaxEnvelopeBytes) return fail(VaultErrorKind::InvalidFormat);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    TMBL_TRY_VOID(pread_all(fd, bytes, "read backup"));
    VaultEnvelope envelope = TMBL_TRY(parse_vault_envelope(bytes));
    if (!envelope.attachments.empty()) return fail(VaultErrorKind::InvalidFormat);
    return envelope;
  }
  return read_backup_archive(fd, size, storage);
}

std::expected<VaultEnvelope, VaultError> open_backup_file(const std::filesystem::path& path,
                                                          const VaultStorage& storage) {
  fs::UniqueFd fd = TMBL_TRY(open_backup_for_reading(AT_FDCWD, path.c_str()));
  return read_backup_file(fd.get(), storage);
}

std::expected<VaultEnvelope, VaultError> open_backup_by_name(const VaultStorage& storage,
                                                             std::string_view name) {
  TMBL_TRY_VOID(check_backup_file_name(name, BackupNameKind::Internal));
  fs::UniqueFd backups = TMBL_TRY(open_backups_directory(storage));
  const std::string file(name);
  fs::UniqueFd fd = TMBL_TRY(open_backup_for_reading(backups.get(), file.c_str()));
  return read_backup_file(fd.get(), storage);
}

std::expected<VaultEnvelope, VaultError> open_external_backup(const std::filesystem::path& path,
                                                              const VaultStorage& storage) {
  const auto target = TMBL_TRY(check_external_backup_path(path, BackupPathUse::Read));
  return open_backup_file(target, storage);
}

std::expected<std::filesystem::path, VaultError> check_external_backup_path(
    const std::filesystem::path& path, BackupPathUse use) {
  const std::string& text = path.native();
  if (text.empty() || text.front() != '/') return fail(VaultErrorKind::UnsafePath);
  // The system calls would stop at a NUL byte and reach another path than the one checked.
  if (text.find('\0') != std::string::npos) return fail(VaultErrorKind::UnsafePath);
  std::vector<std::string> parts;
  bool last_empty = false;
  for (const auto& component : path.relative_path()) {
    const std::string& part = component.native();
    last_empty = part.empty();
    if (part == "..") return fail(VaultErrorKind::UnsafePath);
    if (part == "." || part.empty()) continue;
    parts.push_back(part);
  }
  // "/dir/" names no file; nor does a path that is only the root.
  if (parts.empty() || last_empty) return fail(VaultErrorKind::UnsafePath);
  const std::string name = parts.back();
  if (!unicode::is_valid_utf8(name)) return fail(VaultErrorKind::UnsafePath);
  TMBL_TRY_VOID(check_backup_file_name(name, BackupNameKind::External));
  std::filesystem::path parent("/");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
  if (!fs::stat_path(parent, fs::Follow::Yes)) return fail(VaultErrorKind::UnsafePath);
  TMBL_TRY_VOID(normalize_absolute_path(parent));
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(parent, ec);
  if (ec) return std::unexpected(VaultError::storage(ec, "resolve backup directory"));
  auto dir = fs::stat_path(canonical, fs::Follow::No);
  if (!dir) return storage_error(dir.error().err, "stat backup directory");
  if (S_ISLNK(dir->st_mode)) return fail(VaultErrorKind::UnsafePath);
  const std::filesystem::path target = canonical / name;
  if (use == BackupPathUse::Read) {
    auto entry = fs::stat_path(target, fs::Follow::No);
    if (!entry) return storage_error(entry.error().err, "stat backup");
    if (S_ISLNK(entry->st_mode)) return fail(VaultErrorKind::UnsafePath);
    auto file = fs::stat_path(target, fs::Follow::Yes);
    if (!file) return storage_error(file.error().err, "stat backup");
    if (!S_ISREG(file->st_mode)) return fail(VaultErrorKind::InvalidFormat);
  } else if (fs::stat_path(target, fs::Follow::No)) {
    return std::unexpected(VaultError::invalid_input(kNoOverwriteDetail));
  }
  return target;
}

std::expected<void, VaultError> normalize_absolute_path(const std::filesystem::path& directory) {
  if (!directory.is_absolute()) return fail(VaultErrorKind::UnsafePath);
  std::filesystem::path current("/");
  for (const auto& component : directory.relative_path()) {
    const std::string& part = component.native();
    if (part == "..") return fail(VaultErrorKind::UnsafePath);
    if (part.empty() || part == ".") continue;
    current /= part;
    if (auto st = fs::stat_path(current, fs::Follow::No)) {
      if (S_ISLNK(st->st_mode)) return fail(VaultErrorKind::UnsafePath);
    } else if (!st.error().is_not_found()) {
      return storage_error(st.error().err, "stat directory");
    }
  }
  auto last = fs::stat_path(current, fs::Follow::No);
  if (!last || !S_ISDIR(last->st_mode)) return fail(VaultErrorKind::UnsafePath);
  return {};
}

namespace {

// The note that names an external backup's temporary file in the vault directory, written
// durably before the temporary exists and removed once it is gone: the user's folder is not
// ours to search, so a process killed meanwhile leaves the next opening of the storage the
// path to remove (remove_leftover_files).
class ExternalTemporaryNote {
 public:
  static std::expected<ExternalTemporaryNote, VaultError> write(
      const VaultStorage& storage, const std::filesystem::path& temporary) {
    std::array<std::uint8_t, 8> random{};
    crypto::random_bytes(random);
    std::string name = std::string(kExternalBackupNotePrefix) + crypto::hex_lower(random) +
                       std::string(kExternalBackupNoteSuffix);
    if (auto written = fs::durable_write_at(storage.dir_fd.get(), name,
                                            as_bytes(temporary.native()), fs::Replace::Never);
        !written) {
      return fs_failure(written.error());
    }
    return ExternalTemporaryNote(storage.dir_fd.get(), std::move(name));
  }
  ExternalTemporaryNote(ExternalTemporaryNote&& other) noexcept
      : dir_fd_(other.dir_fd_), name_(std::exchange(other.name_, {})) {}
  ExternalTemporaryNote& operator=(ExternalTemporaryNote&&) = delete;
  ~ExternalTemporaryNote() {
    if (!name_.empty()) (void)fs::unlink_at(dir_fd_, name_);
  }

 private:
  ExternalTemporaryNote(int dir_fd, std::string name) : dir_fd_(dir_fd), name_(std::move(name)) {}
  int dir_fd_;
  std::string name_;
};

}  // namespace

std::expected<std::filesystem::path, VaultError> create_external_backup_file(
    VaultManager& manager, const std::filesystem::path& destination) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.session) return fail(VaultErrorKind::Locked);
  VaultSession working = clone_vault_session(*manager.session);
  VaultSessionRelease release(working);
  TMBL_TRY_VOID(append_audit_event(working.document, AuditActorKind::User, AuditAction::Backup,
                                   "external-backup", "ok", *manager.wall_clock));
  if (!manager.envelope) return fail(VaultErrorKind::InvalidFormat);
  VaultEnvelope envelope = clone_vault_envelope(*manager.envelope);
  TMBL_TRY_VOID(encrypt_vault_body(envelope, working, manager.storage.dir));

  auto written = [&]() -> std::expected<std::filesystem::path, VaultError> {
    const auto target = TMBL_TRY(check_external_backup_path(destination, BackupPathUse::Write));
    if (!manager.file_ops) manager.file_ops = std::make_shared<VaultFileOps>();
    if (fs::stat_path(target, fs::Follow::No)) return fail(VaultErrorKind::UnsafePath);
    auto parent = TMBL_TRY(open_target_parent(target));
    TMBL_TRY_VOID(check_export_folder(parent, target.parent_path(), manager.storage));
    const std::string temp = fs::temporary_name(parent.name);
    {
      const ExternalTemporaryNote note =
          TMBL_TRY(ExternalTemporaryNote::write(manager.storage, target.parent_path() / temp));
      TMBL_TRY_VOID(write_backup_archive_at(parent.dir.get(), parent.name, temp, envelope,
                                            manager.wall_clock->now_ms(), *manager.file_ops));
    }
    if (auto s = fs::fsync_directory(parent.dir.get()); !s) {
      return storage_error(s.error().err, "sync backup directory");
    }
    return target;
  }();
  if (!written) {
    (void)record_audit_event_and_save(manager, AuditActorKind::User, AuditAction::Backup,
                                      "external-backup", "failed");
    return std::unexpected(std::move(written).error());
  }
  TMBL_TRY_VOID(save_vault_with_attachments(manager, std::move(envelope), std::move(working)));
  return *written;
}

std::expected<std::vector<std::string>, VaultError> list_backup_files(
    const std::filesystem::path& vault_dir) {
  const std::filesystem::path backups = vault_dir / kBackupsDirName;
  if (!fs::stat_path(backups, fs::Follow::Yes)) return std::vector<std::string>{};
  auto entry = fs::stat_path(backups, fs::Follow::No);
  if (!entry) return storage_error(entry.error().err, "stat backups");
  if (S_ISLNK(entry->st_mode)) return fail(VaultErrorKind::UnsafePath);
  auto fd = fs::open_directory(backups);
  if (!fd) return fs_failure(fd.error());
  auto listed = fs::list_directory_at(fd->get());
  if (!listed) return storage_error(listed.error().err, "list backups");
  std::vector<std::string> names;
  for (const fs::DirectoryEntry& entry : *listed) {
    if (entry.type != fs::FileType::Regular) continue;
    std::string name = unicode::decode_utf8_lossy(as_bytes(entry.name));
    if (check_backup_file_name(name, BackupNameKind::Internal)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<void, VaultError> delete_backup_file(const VaultStorage& storage,
                                                   std::string_view name) {
  TMBL_TRY_VOID(check_backup_file_name(name, BackupNameKind::Internal));
  fs::UniqueFd backups = TMBL_TRY(open_backups_directory(storage));
  const std::string file(name);
  auto entry = fs::stat_at(backups.get(), file, fs::Follow::No);
  if (!entry) return storage_error(entry.error().err, "stat backup");
  if (S_ISLNK(entry->st_mode)) return fail(VaultErrorKind::UnsafePath);
  if (auto removed = fs::unlink_at(backups.get(), file); !removed) {
    return storage_error(removed.error().err, "remove backup");
  }
  return {};
}

VaultEnvelope clone_vault_envelope(const VaultEnvelope& envelope) {
  VaultEnvelope copy = envelope;
  copy.attachments = clone_envelope_blobs(envelope.attachments);
  return copy;
}

}  // namespace tamberlyn::vault
