#include "vault/file/storage.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/result.h"
#include "vault/file/attachment.h"
#include "vault/model/failure.h"

namespace tamberlyn::vault {

namespace {

using failure::storage_error;
using failure::unsafe_path;

const std::string kVaultFile(kVaultFileName);
const std::string kLegacyFile(kLegacyVaultFileName);
const std::string kLockFile(kVaultLockFileName);

// mkdir -p with mode 0777 before the umask: parents are the user's folders and may be links;
// only the last component is checked (and made 0700) afterwards.
std::expected<void, VaultError> create_directory_chain(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    if (part == "/" || part == "." || part == ".." || part.empty()) continue;
    if (auto made = fs::make_directory(prefix, 0777); !made && made.error().err != EEXIST) {
      return storage_error(made.error(), "create " + prefix.string());
    }
  }
  return {};
}

std::expected<void, VaultError> bring_over_legacy_file(int dir_fd) {
  if (fs::stat_at(dir_fd, kVaultFile, fs::Follow::Yes)) {
    // An existing vault file must be a file of our own; the legacy name is then left alone.
    auto entry = fs::stat_at(dir_fd, kVaultFile, fs::Follow::No);
    if (!entry) return storage_error(entry.error(), "stat vault.tmbl");
    if (S_ISLNK(entry->st_mode)) return std::unexpected(unsafe_path());
    return {};
  }
  // vault.tmbl is absent, or a link that leads nowhere (which counts as no vault file).
  const bool dangling_vault_link = fs::stat_at(dir_fd, kVaultFile, fs::Follow::No).has_value();

  auto legacy = fs::stat_at(dir_fd, kLegacyFile, fs::Follow::No);
  if (!legacy) {
    if (legacy.error().is_not_found()) return {};
    return storage_error(legacy.error(), "stat vault.tambl");
  }
  if (S_ISLNK(legacy->st_mode) || !S_ISREG(legacy->st_mode)) {
    return std::unexpected(unsafe_path());
  }

  // Never replace a vault file that appeared meanwhile; a dangling link is replaced.
  const fs::Replace replace = dangling_vault_link ? fs::Replace::Allow : fs::Replace::Never;
  if (auto renamed = fs::rename_at(dir_fd, kLegacyFile, kVaultFile, replace); !renamed) {
    return storage_error(renamed.error(), "rename vault.tambl");
  }
  if (auto synced = fs::fsync_directory(dir_fd); !synced) {
    return storage_error(synced.error(), "sync vault directory");
  }
  return {};
}

std::expected<fs::UniqueFd, VaultError> open_lock_file(int dir_fd) {
  if (auto entry = fs::stat_at(dir_fd, kLockFile, fs::Follow::No)) {
    if (S_ISLNK(entry->st_mode)) return std::unexpected(unsafe_path());
  } else if (!entry.error().is_not_found()) {
    return storage_error(entry.error(), "stat vault.lock");
  }
  auto lock = fs::create_private_at(dir_fd, kLockFile, fs::Existing::Open, fs::Access::ReadWrite);
  if (!lock) {
    // A link put in place after the check above.
    if (lock.error().is_symlink()) return std::unexpected(unsafe_path());
    if (lock.error().err == EINVAL) return storage_error(lock.error(), "vault.lock is not a file");
    return storage_error(lock.error(), "open vault.lock");
  }
  if (!fs::lock_exclusive(lock->get()))
    return std::unexpected(VaultError(VaultErrorKind::AlreadyOpen));
  return std::move(*lock);
}

// `prefix` and six letters or digits: the names of create_unique_directory_at.
bool is_unique_dir_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The temporaries of fs::temporary_name in one directory: the regular files removed.
std::size_t remove_temporary_files(int dir_fd) {
  auto entries = fs::list_directory_at(dir_fd);
  if (!entries) return 0;
  std::size_t removed = 0;
  for (const fs::DirectoryEntry& entry : *entries) {
    if (entry.type != fs::FileType::Regular || !fs::temporary_name_target(entry.name)) continue;
    if (fs::unlink_at(dir_fd, entry.name)) ++removed;
  }
  return removed;
}

// A working directory of ours holds regular files, and at most `depth` levels of directories
// of them; anything else (a link above all) means it is not ours, and it stays.
bool remove_working_dir(int dir_fd, const std::string& name, int depth) {
  auto dir = fs::open_directory_at(dir_fd, name);
  if (!dir) return false;
  auto entries = fs::list_directory_at(dir->get());
  if (!entries) return false;
  for (const fs::DirectoryEntry& entry : *entries) {
    if (entry.type == fs::FileType::Directory && depth > 0) {
      if (!remove_working_dir(dir->get(), entry.name, depth - 1)) return false;
    } else if (entry.type != fs::FileType::Regular || !fs::unlink_at(dir->get(), entry.name)) {
      return false;
    }
  }
  dir->reset();
  return fs::remove_directory_at(dir_fd, name).has_value();
}

// The working directories named `prefix` + six characters in one directory, removed.
std::size_t remove_working_dirs(int dir_fd, std::string_view prefix, int depth) {
  auto entries = fs::list_directory_at(dir_fd);
  if (!entries) return 0;
  std::size_t removed = 0;
  for (const fs::DirectoryEntry& entry : *entries) {
    if (entry.type == fs::FileType::Directory && is_unique_dir_name(entry.name, prefix) &&
        remove_working_dir(dir_fd, entry.name, depth)) {
      ++removed;
    }
  }
  return removed;
}

// The temporary an external backup's note names: removed when it is still a regular file whose
// name is a temporary of a backup file name; then the note goes.
std::size_t remove_noted_external_temporaries(int dir_fd) {
  auto entries = fs::list_directory_at(dir_fd);
  if (!entries) return 0;
  std::size_t removed = 0;
  for (const fs::DirectoryEntry& entry : *entries) {
    if (entry.type != fs::FileType::Regular || !entry.name.starts_with(kExternalBackupNotePrefix) ||
        !entry.name.ends_with(kExternalBackupNoteSuffix)) {
      continue;
    }
    auto note = fs::read_regular_file_at(dir_fd, entry.name, 4096);
    if (!note) continue;
    const std::filesystem::path temp(std::string(note->begin(), note->end()));
    const std::string file = temp.filename().string();
    const auto target = fs::temporary_name_target(file);
    if (temp.is_absolute() && target &&
        (target->ends_with(".tmbl") || target->ends_with(".tambl"))) {
      if (auto parent = fs::open_directory(temp.parent_path())) {
        auto found = fs::stat_at(parent->get(), file, fs::Follow::No);
        if (found && S_ISREG(found->st_mode) && fs::unlink_at(parent->get(), file)) {
          (void)fs::fsync_directory(parent->get());
          ++removed;
        }
      }
    }
    (void)fs::unlink_at(dir_fd, entry.name);
  }
  return removed;
}

}  // namespace

std::expected<VaultStorage, VaultError> open_vault_storage(const std::filesystem::path& directory) {
  if (directory.empty())
    return std::unexpected(VaultError::storage_errno(ENOENT, "vault directory"));
  TMBL_TRY_VOID(create_directory_chain(directory));

  auto dir_fd = fs::open_directory(directory);
  if (!dir_fd) {
    if (dir_fd.error().is_symlink()) return std::unexpected(unsafe_path());
    return storage_error(dir_fd.error(), "open vault directory");
  }
  if (auto mode = fs::set_mode(dir_fd->get(), 0700); !mode) {
    return storage_error(mode.error(), "chmod vault directory");
  }

  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(directory, ec);
  if (ec) return std::unexpected(VaultError::storage(ec, "resolve vault directory"));
  // The resolved path must name the directory we opened, not one swapped in since.
  auto opened = fs::stat_fd(dir_fd->get());
  if (!opened) return storage_error(opened.error(), "stat vault directory");
  auto resolved = fs::stat_path(canonical, fs::Follow::Yes);
  if (!resolved) return storage_error(resolved.error(), "stat vault directory");
  if (opened->st_dev != resolved->st_dev || opened->st_ino != resolved->st_ino)
    return std::unexpected(unsafe_path());

  TMBL_TRY_VOID(bring_over_legacy_file(dir_fd->get()));
  fs::UniqueFd lock = TMBL_TRY(open_lock_file(dir_fd->get()));

  VaultStorage storage;
  storage.dir = canonical;
  storage.vault_path = canonical / kVaultFileName;
  storage.lock_file = std::move(lock);
  storage.dir_fd = std::move(*dir_fd);
  (void)remove_leftover_files(storage);
  return storage;
}

std::expected<std::size_t, VaultError> remove_leftover_files(const VaultStorage& storage) {
  const int dir_fd = storage.dir_fd.get();
  if (auto listed = fs::list_directory_at(dir_fd); !listed) {
    return std::unexpected(VaultError::from_fs(listed.error()));
  }
  // The notes first: their own temporaries are among the vault directory's.
  std::size_t removed = remove_noted_external_temporaries(dir_fd);
  removed += remove_temporary_files(dir_fd);
  removed += remove_working_dirs(dir_fd, kEncryptedTempDirPrefix, 0);
  for (const std::string_view sub : {kAttachmentsDirName, kBackupsDirName}) {
    auto fd = fs::open_directory_at(dir_fd, std::string(sub));
    if (!fd) continue;
    std::size_t in_sub = remove_temporary_files(fd->get());
    // A snapshot being written: its files and its `attachments` folder.
    if (sub == kBackupsDirName) in_sub += remove_working_dirs(fd->get(), kRestoreTempDirPrefix, 1);
    if (in_sub != 0) (void)fs::fsync_directory(fd->get());
    removed += in_sub;
  }
  if (removed != 0) (void)fs::fsync_directory(dir_fd);
  return removed;
}

}  // namespace tamberlyn::vault
