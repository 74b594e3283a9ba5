#include "vault/file/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tamberlyn::vault {

namespace {

const std::string kVaultFile(kVaultFileName);
const std::string kLegacyFile(kLegacyVaultFileName);
const std::string kLockFile(kVaultLockFileName);

VaultError unsafe_path() { return VaultError(VaultErrorKind::UnsafePath); }

// mkdir -p with mode 0777 before the umask: parents are the user's folders and may be links;
// only the last component is checked (and made 0700) afterwards.
std::expected<void, VaultError> create_directory_chain(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    if (part == "/" || part == "." || part == ".." || part.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(VaultError::storage_errno(errno, "create " + prefix.string()));
  }
  return {};
}

bool stat_follow(int dir_fd, const std::string& name, struct ::stat& st) {
  return ::fstatat(dir_fd, name.c_str(), &st, 0) == 0;
}

// The entry itself, not what a link points to; false with errno set on failure.
bool stat_entry(int dir_fd, const std::string& name, struct ::stat& st) {
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::expected<void, VaultError> bring_over_legacy_file(int dir_fd) {
  struct ::stat st {};
  if (stat_follow(dir_fd, kVaultFile, st)) {
    // An existing vault file must be a file of our own; the legacy name is then left alone.
    if (!stat_entry(dir_fd, kVaultFile, st))
      return std::unexpected(VaultError::storage_errno(errno, "stat vault.tmbl"));
    if (S_ISLNK(st.st_mode)) return std::unexpected(unsafe_path());
    return {};
  }
  // vault.tmbl is absent, or a link that leads nowhere (which counts as no vault file).
  struct ::stat current {};
  const bool dangling_vault_link = stat_entry(dir_fd, kVaultFile, current);

  if (!stat_entry(dir_fd, kLegacyFile, st)) {
    if (errno == ENOENT) return {};
    return std::unexpected(VaultError::storage_errno(errno, "stat vault.tambl"));
  }
  if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) return std::unexpected(unsafe_path());

  // Never replace a vault file that appeared meanwhile; a dangling link is replaced.
  int rc = dangling_vault_link ? ::renameat(dir_fd, kLegacyFile.c_str(), dir_fd, kVaultFile.c_str())
                               : ::renameat2(dir_fd, kLegacyFile.c_str(), dir_fd,
                                             kVaultFile.c_str(), RENAME_NOREPLACE);
  if (rc != 0) return std::unexpected(VaultError::storage_errno(errno, "rename vault.tambl"));
  if (auto synced = fs::fsync_directory(dir_fd); !synced)
    return std::unexpected(VaultError::storage_errno(synced.error().err, "sync vault directory"));
  return {};
}

std::expected<fs::UniqueFd, VaultError> open_lock_file(int dir_fd) {
  struct ::stat st {};
  if (stat_entry(dir_fd, kLockFile, st)) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(unsafe_path());
  } else if (errno != ENOENT) {
    return std::unexpected(VaultError::storage_errno(errno, "stat vault.lock"));
  }
  int fd;
  do {
    fd = ::openat(dir_fd, kLockFile.c_str(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link put in place after the check above.
    if (errno == ELOOP) return std::unexpected(unsafe_path());
    return std::unexpected(VaultError::storage_errno(errno, "open vault.lock"));
  }
  fs::UniqueFd lock(fd);
  if (::fstat(lock.get(), &st) != 0)
    return std::unexpected(VaultError::storage_errno(errno, "stat vault.lock"));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(VaultError::storage_errno(EINVAL, "vault.lock is not a file"));
  if (::fchmod(lock.get(), 0600) != 0)
    return std::unexpected(VaultError::storage_errno(errno, "chmod vault.lock"));
  int rc;
  do {
    rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(VaultError(VaultErrorKind::AlreadyOpen));
  return lock;
}

}  // namespace

std::expected<VaultStorage, VaultError> open_vault_storage(const std::filesystem::path& directory) {
  if (directory.empty())
    return std::unexpected(VaultError::storage_errno(ENOENT, "vault directory"));
  if (auto created = create_directory_chain(directory); !created)
    return std::unexpected(created.error());

  auto dir_fd = fs::open_directory(directory);
  if (!dir_fd) {
    if (dir_fd.error().is_symlink()) return std::unexpected(unsafe_path());
    return std::unexpected(VaultError::storage_errno(dir_fd.error().err, "open vault directory"));
  }
  if (::fchmod(dir_fd->get(), 0700) != 0)
    return std::unexpected(VaultError::storage_errno(errno, "chmod vault directory"));

  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(directory, ec);
  if (ec) return std::unexpected(VaultError::storage(ec, "resolve vault directory"));
  // The resolved path must name the directory we opened, not one swapped in since.
  struct ::stat opened {
  }, resolved{};
  if (::fstat(dir_fd->get(), &opened) != 0)
    return std::unexpected(VaultError::storage_errno(errno, "stat vault directory"));
  if (::stat(canonical.c_str(), &resolved) != 0)
    return std::unexpected(VaultError::storage_errno(errno, "stat vault directory"));
  if (opened.st_dev != resolved.st_dev || opened.st_ino != resolved.st_ino)
    return std::unexpected(unsafe_path());

  if (auto legacy = bring_over_legacy_file(dir_fd->get()); !legacy)
    return std::unexpected(legacy.error());

  auto lock = open_lock_file(dir_fd->get());
  if (!lock) return std::unexpected(lock.error());

  VaultStorage storage;
  storage.dir = canonical;
  storage.vault_path = canonical / kVaultFileName;
  storage.lock_file = std::move(*lock);
  storage.dir_fd = std::move(*dir_fd);
  return storage;
}

}  // namespace tamberlyn::vault
