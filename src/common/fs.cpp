#include "common/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/crypto.h"

namespace tamberlyn::fs {

namespace {

std::unexpected<FsError> fail(int err, std::string_view what, std::string_view name) {
  std::string context(what);
  if (!name.empty()) {
    context.push_back(' ');
    context.append(name);
  }
  return std::unexpected(FsError{err, std::move(context)});
}

std::unexpected<FsError> fail_errno(std::string_view what, std::string_view name) {
  return fail(errno, what, name);
}

// The *_at functions take one name inside the directory: no separators, and nothing that
// leaves the directory.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// O_NOFOLLOW|O_DIRECTORY on a link fails with ENOTDIR; tell that apart from a real file.
int classify_directory_open_error(int err, int dirfd, const char* name) {
  if (err != ENOTDIR) return err;
  struct ::stat st {};
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  return err;
}

std::expected<UniqueFd, FsError> open_dir_raw(int dirfd, const char* name, bool follow,
                                              std::string_view label) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!follow) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = openat(dirfd, name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return fail(follow ? errno : classify_directory_open_error(errno, dirfd, name),
                "open directory", label);
  }
  return UniqueFd(fd);
}

// Opens a name that must be a regular file. O_NONBLOCK keeps a FIFO from blocking the open;
// it is cleared again once the descriptor is known to be a regular file.
std::expected<UniqueFd, FsError> open_regular(int dirfd, const std::string& name, int flags,
                                              mode_t mode, std::string_view what) {
  if (!is_plain_name(name)) return fail(EINVAL, what, name);
  int fd;
  do {
    fd = openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail_errno(what, name);
  UniqueFd owned(fd);
  struct ::stat st {};
  if (fstat(fd, &st) != 0) return fail_errno(what, name);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL, what, name);
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail_errno(what, name);
  return owned;
}

std::string temp_name_for(const std::string& name) {
  std::array<std::uint8_t, 8> r{};
  crypto::random_bytes(r);
  return "." + name + "." + crypto::hex_lower(r) + ".tmp";
}

}  // namespace

std::string FsError::message() const {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof(buf));
  return context + ": " + text;
}

bool FsError::is_not_found() const { return err == ENOENT; }

bool FsError::is_symlink() const { return err == ELOOP; }

void UniqueFd::reset(int fd) noexcept {
  // A close that fails has still released the descriptor on Linux; never retry it.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

std::expected<UniqueFd, FsError> open_directory(const std::filesystem::path& path) {
  return open_dir_raw(AT_FDCWD, path.c_str(), false, path.native());
}

std::expected<UniqueFd, FsError> open_directory_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "open directory", name);
  return open_dir_raw(dirfd, name.c_str(), false, name);
}

std::expected<UniqueFd, FsError> ensure_private_directory_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "create directory", name);
  if (mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail_errno("create directory", name);
  }
  auto fd = open_dir_raw(dirfd, name.c_str(), false, name);
  if (!fd) return fd;
  // mkdirat honours the umask and an existing directory keeps its mode: set it explicitly.
  if (fchmod(fd->get(), 0700) != 0) return fail_errno("chmod directory", name);
  return fd;
}

std::expected<UniqueFd, FsError> ensure_private_directory(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  if (parts.empty()) return open_directory(path);

  auto current = open_dir_raw(AT_FDCWD, path.is_absolute() ? "/" : ".", true, path.native());
  if (!current) return current;
  // Parents are the user's (they may be links, such as a moved home folder); only those we
  // create get mode 0700. The last component must be our own directory.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool created = false;
    if (part != "." && part != "..") {
      if (mkdirat(current->get(), part.c_str(), 0700) == 0) {
        created = true;
      } else if (errno != EEXIST) {
        return fail_errno("create directory", path.native());
      }
    }
    auto next = open_dir_raw(current->get(), part.c_str(), true, path.native());
    if (!next) return next;
    if (created && fchmod(next->get(), 0700) != 0) {
      return fail_errno("chmod directory", path.native());
    }
    current = std::move(next);
  }
  auto last = ensure_private_directory_at(current->get(), parts.back());
  if (!last) return fail(last.error().err, "create directory", path.native());
  return last;
}

std::expected<UniqueFd, FsError> open_read_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "open", name);
  int fd;
  do {
    fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail_errno("open", name);
  return UniqueFd(fd);
}

std::expected<UniqueFd, FsError> create_private_at(int dirfd, const std::string& name,
                                                   bool exclusive) {
  auto fd =
      open_regular(dirfd, name, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : 0), 0600, "create");
  if (!fd) return fd;
  if (fchmod(fd->get(), 0600) != 0) return fail_errno("chmod", name);
  return fd;
}

std::expected<struct ::stat, FsError> stat_fd(int fd) {
  struct ::stat st {};
  if (fstat(fd, &st) != 0) return fail_errno("stat", "");
  return st;
}

std::expected<void, FsError> read_exact(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("read", "");
    }
    if (n == 0) return fail(ENODATA, "read", "");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

template <class Buffer>
std::expected<void, FsError> read_whole_file(int dirfd, const std::string& name,
                                             std::uint64_t max_bytes, Buffer& out) {
  auto fd = open_regular(dirfd, name, O_RDONLY, 0, "read");
  if (!fd) return std::unexpected(std::move(fd).error());
  struct ::stat st {};
  if (fstat(fd->get(), &st) != 0) return fail_errno("read", name);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return fail(EFBIG, "read", name);

  // The size may change while we read: read to end of file, never past the cap.
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (out.size() >= max_bytes) {
        // One more byte tells whether the file grew past the cap.
        std::uint8_t probe;
        ssize_t n;
        do {
          n = ::read(fd->get(), &probe, 1);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail_errno("read", name);
        if (n > 0) return fail(EFBIG, "read", name);
        break;
      }
      out.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(max_bytes, std::max<std::uint64_t>(out.size() * 2, 4096))));
    }
    const ssize_t n = ::read(fd->get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("read", name);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FsError> read_regular_file_at(int dirfd,
                                                                       const std::string& name,
                                                                       std::uint64_t max_bytes) {
  std::vector<std::uint8_t> out;
  if (auto r = read_whole_file(dirfd, name, max_bytes, out); !r) {
    return std::unexpected(std::move(r).error());
  }
  return out;
}

std::expected<SecretBytes, FsError> read_secret_file_at(int dirfd, const std::string& name,
                                                        std::uint64_t max_bytes) {
  SecretBytes out;
  if (auto r = read_whole_file(dirfd, name, max_bytes, out); !r) {
    return std::unexpected(std::move(r).error());
  }
  return out;
}

std::expected<void, FsError> write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("write", "");
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, FsError> fsync_fd(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail_errno("fsync", "");
  return {};
}

std::expected<void, FsError> durable_write_at(int dirfd, const std::string& name,
                                              std::span<const std::uint8_t> data, Replace replace,
                                              mode_t mode) {
  if (!is_plain_name(name)) return fail(EINVAL, "write", name);
  if ((mode & ~mode_t{0700}) != 0) return fail(EINVAL, "write", name);
  const std::string temp = temp_name_for(name);
  auto fd = create_private_at(dirfd, temp, true);
  if (!fd) return fail(fd.error().err, "write", name);

  auto cleanup = [&](int err, std::string_view what) {
    fd->reset();
    ::unlinkat(dirfd, temp.c_str(), 0);
    return fail(err, what, name);
  };
  if (auto w = write_all(fd->get(), data); !w) return cleanup(w.error().err, "write");
  if (mode != 0600 && ::fchmod(fd->get(), mode) != 0) return cleanup(errno, "chmod");
  if (auto s = fsync_fd(fd->get()); !s) return cleanup(s.error().err, "fsync");
  fd->reset();

  if (replace == Replace::Allow) {
    if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
      return cleanup(errno, "rename");
    }
  } else {
    // A hard link never replaces an existing name. File systems without hard links get the
    // same guarantee from RENAME_NOREPLACE.
    if (::linkat(dirfd, temp.c_str(), dirfd, name.c_str(), 0) == 0) {
      ::unlinkat(dirfd, temp.c_str(), 0);
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      if (::renameat2(dirfd, temp.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE) != 0) {
        return cleanup(errno, "rename");
      }
    } else {
      return cleanup(errno, "link");
    }
  }
  if (auto s = fsync_directory(dirfd); !s) return fail(s.error().err, "fsync directory of", name);
  return {};
}

std::expected<void, FsError> unlink_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "remove", name);
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) return fail_errno("remove", name);
  return {};
}

std::expected<void, FsError> fsync_directory(int dirfd) {
  if (auto s = fsync_fd(dirfd); !s) return fail(s.error().err, "fsync directory", "");
  return {};
}

namespace {

FileType file_type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

}  // namespace

std::expected<std::vector<DirectoryEntry>, FsError> list_directory_at(int dir_fd) {
  // closedir closes the descriptor it was given: it gets a duplicate of ours.
  const int own = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail_errno("list directory", "");
  DIR* dir = fdopendir(own);
  if (dir == nullptr) {
    const int err = errno;
    close(own);
    return fail(err, "list directory", "");
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  // The duplicate shares the read position with `dir_fd`, which an earlier listing left at
  // the end.
  rewinddir(dir);
  std::vector<DirectoryEntry> out;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return fail_errno("list directory", "");
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FileType type = FileType::Other;
    switch (entry->d_type) {
      case DT_REG:
        type = FileType::Regular;
        break;
      case DT_DIR:
        type = FileType::Directory;
        break;
      case DT_LNK:
        type = FileType::Symlink;
        break;
      case DT_UNKNOWN: {
        struct ::stat st {};
        if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          return fail_errno("stat", name);
        }
        type = file_type_of_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    out.push_back(DirectoryEntry{std::string(name), type});
  }
  return out;
}

}  // namespace tamberlyn::fs
