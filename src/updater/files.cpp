#include "updater/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>

#include "common/fs.h"
#include "updater/settings.h"

namespace tamberlyn::updater {

namespace {

std::unexpected<std::string> file_failure() {
  return std::unexpected(std::string(kGenericFailureText));
}

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::unexpected<fs::FsError> errno_error(int err, std::string context) {
  return std::unexpected(fs::FsError{err, std::move(context)});
}

}  // namespace

namespace posix {

std::expected<fs::UniqueFd, fs::FsError> create_new_file_at(int dirfd, const std::string& name,
                                                            mode_t mode) {
  if (!plain_name(name)) return errno_error(EINVAL, "create " + name);
  int fd;
  do {
    fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno_error(errno, "create " + name);
  return fs::UniqueFd(fd);
}

std::expected<void, fs::FsError> set_owner(int fd, uid_t uid, gid_t gid) {
  if (::fchown(fd, uid, gid) != 0) return errno_error(errno, "chown");
  return {};
}

std::expected<void, fs::FsError> rename_between(int from_dirfd, const std::string& from,
                                                int to_dirfd, const std::string& to) {
  if (!plain_name(from) || !plain_name(to)) return errno_error(EINVAL, "rename " + from);
  if (::renameat(from_dirfd, from.c_str(), to_dirfd, to.c_str()) != 0) {
    return errno_error(errno, "rename " + from + " to " + to);
  }
  return {};
}

}  // namespace posix

std::expected<std::vector<std::uint8_t>, std::string> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = fs::read_regular_file(path, limit);
  if (!bytes) return file_failure();
  return std::move(*bytes);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes) {
  const std::string name = path.filename().string();
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  auto dir = fs::open_directory(parent);
  if (!dir) return file_failure();
  std::optional<struct ::stat> old;
  if (auto st = fs::stat_at(dir->get(), name, fs::Follow::No); st) {
    if (!S_ISREG(st->st_mode)) return file_failure();
    old = *st;
  } else if (!st.error().is_not_found()) {
    return file_failure();
  }
  const std::string temp = fs::temporary_name(name);
  auto fd = posix::create_new_file_at(dir->get(), temp, 0666);
  if (!fd) return file_failure();
  auto written = [&]() -> bool {
    if (!fs::write_all(fd->get(), bytes)) return false;
    if (old) {
      if (!fs::set_mode(fd->get(), old->st_mode & 07777)) return false;
      auto own = fs::stat_fd(fd->get());
      if (!own) return false;
      if ((own->st_uid != old->st_uid || own->st_gid != old->st_gid) &&
          !posix::set_owner(fd->get(), old->st_uid, old->st_gid)) {
        return false;
      }
    }
    if (!fs::fsync_fd(fd->get())) return false;
    if (!fs::close_fd(*fd)) return false;
    return fs::rename_at(dir->get(), temp, name, fs::Replace::Allow).has_value();
  }();
  if (!written) {
    fd->reset();
    (void)fs::unlink_at(dir->get(), temp);
    return file_failure();
  }
  // The new name is in place; a failed directory sync can only lose it on a crash.
  if (!fs::fsync_directory(dir->get())) return file_failure();
  return {};
}

std::uint64_t unix_time_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace tamberlyn::updater
