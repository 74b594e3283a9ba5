#include "common/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/crypto.h"

namespace tamberlyn::fs {

namespace {

// The one retry of calls that a signal interrupted: the call again while it fails with EINTR.
template <class Call>
auto retry(Call call) {
  auto rc = call();
  while (rc < 0 && errno == EINTR) rc = call();
  return rc;
}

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
  const int fd = retry([&] { return ::openat(dirfd, name, flags); });
  if (fd < 0) {
    return fail(follow ? errno : classify_directory_open_error(errno, dirfd, name),
                "open directory", label);
  }
  return UniqueFd(fd);
}

// Opens something that must be a regular file. O_NONBLOCK keeps a FIFO from blocking the open;
// it is cleared again once the descriptor is known to be a regular file.
std::expected<UniqueFd, FsError> open_regular_raw(int dirfd, const char* name, int flags,
                                                  mode_t mode, bool follow, std::string_view what,
                                                  std::string_view label) {
  const int all = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  const int fd = retry([&] { return ::openat(dirfd, name, all, mode); });
  if (fd < 0) return fail_errno(what, label);
  UniqueFd owned(fd);
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return fail_errno(what, label);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL, what, label);
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail_errno(what, label);
  return owned;
}

std::expected<UniqueFd, FsError> open_regular(int dirfd, const std::string& name, int flags,
                                              mode_t mode, std::string_view what) {
  if (!is_plain_name(name)) return fail(EINVAL, what, name);
  return open_regular_raw(dirfd, name.c_str(), flags, mode, false, what, name);
}

bool is_lower_hex(std::string_view s) {
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

constexpr std::size_t kTemporaryRandomDigits = 16;
constexpr std::string_view kTemporarySuffix = ".tmp";

// "<prefix><6 letters or digits>", for names that only need to avoid a collision.
std::string unique_name(std::string_view prefix) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> random{};
  crypto::random_bytes(random);
  std::string name(prefix);
  // 62 does not divide 256; the slight bias does not matter here.
  for (const std::uint8_t b : random) name.push_back(kAlphabet[b % kAlphabet.size()]);
  return name;
}

std::expected<UniqueFd, FsError> open_path_raw(int dirfd, const char* name, int flags,
                                               std::string_view label) {
  const int fd = retry([&] { return ::openat(dirfd, name, O_PATH | O_CLOEXEC | flags); });
  if (fd < 0) return fail_errno("open", label);
  return UniqueFd(fd);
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

std::expected<UniqueFd, FsError> open_directory(const std::filesystem::path& path, Follow follow) {
  return open_dir_raw(AT_FDCWD, path.c_str(), follow == Follow::Yes, path.native());
}

std::expected<UniqueFd, FsError> open_directory_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "open directory", name);
  return open_dir_raw(dirfd, name.c_str(), false, name);
}

std::expected<UniqueFd, FsError> open_search_directory(const std::filesystem::path& path) {
  return open_path_raw(AT_FDCWD, path.c_str(), O_DIRECTORY | O_NOFOLLOW, path.native());
}

std::expected<UniqueFd, FsError> open_search_directory_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "open", name);
  return open_path_raw(dirfd, name.c_str(), O_DIRECTORY | O_NOFOLLOW, name);
}

std::expected<UniqueFd, FsError> open_handle_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "open", name);
  return open_path_raw(dirfd, name.c_str(), O_NOFOLLOW, name);
}

namespace {

constexpr int kMaxLinks = 40;

bool trusted_owner(const struct ::stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

bool trusted_directory(const struct ::stat& st) {
  if (!trusted_owner(st)) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
}

void push_components(std::deque<std::string>& todo, const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

bool has_link(const std::filesystem::path& path) {
  std::filesystem::path at = "/";
  for (const auto& part : path.relative_path()) {
    if (part.empty()) continue;
    at /= part;
    struct ::stat st {};
    if (::lstat(at.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::filesystem::path, UntrustedPath> resolve_trusted_links(
    const std::filesystem::path& path) {
  const std::filesystem::path normal = path.lexically_normal();
  if (!normal.is_absolute()) return std::unexpected(UntrustedPath{path, "not an absolute path"});
  if (!has_link(normal)) return normal;

  std::filesystem::path at = "/";
  struct ::stat root {};
  if (::lstat("/", &root) != 0 || !trusted_directory(root)) {
    return std::unexpected(UntrustedPath{at, "the root may be changed by others"});
  }
  std::deque<std::string> todo;
  push_components(todo, normal);
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == ".") continue;
    // `at` holds no link, so its parent is the real one.
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const std::filesystem::path next = at / part;
    struct ::stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(UntrustedPath{next, std::strerror(errno)});
      std::filesystem::path rest = next;
      for (const std::string& missing : todo) rest /= missing;
      return rest.lexically_normal();
    }
    if (S_ISLNK(st.st_mode)) {
      if (!trusted_owner(st)) return std::unexpected(UntrustedPath{next, "a link of another user"});
      if (++links > kMaxLinks) return std::unexpected(UntrustedPath{next, "too many links"});
      std::array<char, 4096> target{};
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return std::unexpected(UntrustedPath{next, "unreadable link"});
      }
      const std::filesystem::path to(std::string(target.data(), static_cast<std::size_t>(n)));
      push_components(todo, to);
      if (to.is_absolute()) at = "/";
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!trusted_directory(st)) {
        return std::unexpected(UntrustedPath{next, "a directory others may change"});
      }
    } else if (!todo.empty()) {
      return std::unexpected(UntrustedPath{next, "not a directory"});
    }
    at = next;
  }
  return at;
}

std::expected<UniqueFd, FsError> ensure_private_directory_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "create directory", name);
  if (::mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail_errno("create directory", name);
  }
  auto fd = open_dir_raw(dirfd, name.c_str(), false, name);
  if (!fd) return fd;
  // mkdirat honours the umask and an existing directory keeps its mode: set it explicitly.
  if (::fchmod(fd->get(), 0700) != 0) return fail_errno("chmod directory", name);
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
      if (::mkdirat(current->get(), part.c_str(), 0700) == 0) {
        created = true;
      } else if (errno != EEXIST) {
        return fail_errno("create directory", path.native());
      }
    }
    auto next = open_dir_raw(current->get(), part.c_str(), true, path.native());
    if (!next) return next;
    if (created && ::fchmod(next->get(), 0700) != 0) {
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
  const int fd = retry(
      [&] { return ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return fail_errno("open", name);
  return UniqueFd(fd);
}

std::expected<UniqueFd, FsError> open_regular_read_at(int dirfd, const std::string& name) {
  return open_regular(dirfd, name, O_RDONLY, 0, "open");
}

std::expected<UniqueFd, FsError> open_regular_read(const std::filesystem::path& path,
                                                   Follow follow) {
  if (path.empty()) return fail(ENOENT, "open", "");
  return open_regular_raw(AT_FDCWD, path.c_str(), O_RDONLY, 0, follow == Follow::Yes, "open",
                          path.native());
}

std::expected<UniqueFd, FsError> open_append(const std::filesystem::path& path) {
  if (path.empty()) return fail(ENOENT, "open", "");
  return open_regular_raw(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND, 0, false, "open",
                          path.native());
}

std::expected<UniqueFd, FsError> create_private_at(int dirfd, const std::string& name,
                                                   Existing existing, Access access) {
  const int mode = access == Access::ReadWrite ? O_RDWR : O_WRONLY;
  const int exclusive = existing == Existing::Refuse ? O_EXCL : 0;
  auto fd = open_regular(dirfd, name, mode | O_CREAT | exclusive, 0600, "create");
  if (!fd) return fd;
  if (::fchmod(fd->get(), 0600) != 0) return fail_errno("chmod", name);
  return fd;
}

std::expected<UniqueFd, FsError> create_new_at(int dirfd, const std::string& name, mode_t mode) {
  if (!is_plain_name(name)) return fail(EINVAL, "create", name);
  const int fd = retry([&] {
    return ::openat(dirfd, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  });
  if (fd < 0) return fail_errno("create", name);
  return UniqueFd(fd);
}

std::expected<UniqueFd, FsError> create_unnamed_file_at(int dirfd, std::string_view prefix) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = unique_name(prefix);
    auto fd = create_private_at(dirfd, name, Existing::Refuse, Access::ReadWrite);
    if (fd) {
      if (auto gone = unlink_at(dirfd, name); !gone) return std::unexpected(gone.error());
      return fd;
    }
    if (fd.error().err != EEXIST || attempt == 8) return fd;
  }
}

std::expected<struct ::stat, FsError> stat_fd(int fd) {
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return fail_errno("stat", "");
  return st;
}

std::expected<struct ::stat, FsError> stat_at(int dirfd, const std::string& name, Follow follow) {
  if (!is_plain_name(name)) return fail(EINVAL, "stat", name);
  struct ::stat st {};
  const int flags = follow == Follow::Yes ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(dirfd, name.c_str(), &st, flags) != 0) return fail_errno("stat", name);
  return st;
}

std::expected<struct ::stat, FsError> stat_path(const std::filesystem::path& path, Follow follow) {
  struct ::stat st {};
  const int rc = follow == Follow::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return fail_errno("stat", path.native());
  return st;
}

std::expected<void, FsError> set_mode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return fail_errno("chmod", "");
  return {};
}

std::expected<void, FsError> set_owner(int fd, uid_t uid, gid_t gid) {
  if (::fchown(fd, uid, gid) != 0) return fail_errno("chown", "");
  return {};
}

std::expected<std::size_t, FsError> read_up_to(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = retry([&] { return ::read(fd, out.data() + done, out.size() - done); });
    if (n < 0) return fail_errno("read", "");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, FsError> read_exact(int fd, std::span<std::uint8_t> out) {
  auto n = read_up_to(fd, out);
  if (!n) return std::unexpected(std::move(n).error());
  if (*n != out.size()) return fail(ENODATA, "read", "");
  return {};
}

std::expected<std::size_t, FsError> read_up_to_at(int fd, std::span<std::uint8_t> out,
                                                  std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = retry([&] {
      return ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    });
    if (n < 0) return fail_errno("read", "");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, FsError> read_exact_at(int fd, std::span<std::uint8_t> out,
                                           std::uint64_t offset) {
  auto n = read_up_to_at(fd, out, offset);
  if (!n) return std::unexpected(std::move(n).error());
  if (*n != out.size()) return fail(ENODATA, "read", "");
  return {};
}

namespace {

template <class Buffer>
std::expected<void, FsError> read_whole_file(UniqueFd fd, std::string_view name,
                                             std::uint64_t max_bytes, Buffer& out) {
  struct ::stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_errno("read", name);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return fail(EFBIG, "read", name);

  // The size may change while we read: read to end of file, never past the cap.
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      // A small read tells whether the file grew before the buffer does: most files are as
      // large as fstat said, and growing a buffer of megabytes to find that out would touch
      // twice its memory.
      std::uint8_t probe[4096];
      auto more = read_up_to(fd.get(), std::span(probe));
      if (!more) return fail(more.error().err, "read", name);
      if (*more == 0) break;
      if (*more > max_bytes - done) return fail(EFBIG, "read", name);
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
          max_bytes, std::max<std::uint64_t>({done + *more, out.size() * 2, 4096}))));
      std::memcpy(out.data() + done, probe, *more);
      done += *more;
      continue;
    }
    const ssize_t n = retry([&] { return ::read(fd.get(), out.data() + done, out.size() - done); });
    if (n < 0) return fail_errno("read", name);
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
  auto fd = open_regular(dirfd, name, O_RDONLY, 0, "read");
  if (!fd) return std::unexpected(std::move(fd).error());
  std::vector<std::uint8_t> out;
  if (auto r = read_whole_file(std::move(*fd), name, max_bytes, out); !r) {
    return std::unexpected(std::move(r).error());
  }
  return out;
}

namespace {

template <class Buffer>
std::expected<Buffer, FsError> read_regular_path(const std::filesystem::path& path,
                                                 std::uint64_t max_bytes) {
  if (path.empty()) return fail(ENOENT, "read", "");
  auto fd = open_regular_raw(AT_FDCWD, path.c_str(), O_RDONLY, 0, false, "read", path.native());
  if (!fd) return std::unexpected(std::move(fd).error());
  Buffer out;
  if (auto r = read_whole_file(std::move(*fd), path.native(), max_bytes, out); !r) {
    return std::unexpected(std::move(r).error());
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FsError> read_regular_file(
    const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_regular_path<std::vector<std::uint8_t>>(path, max_bytes);
}

std::expected<std::string, FsError> read_regular_file_text(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes) {
  return read_regular_path<std::string>(path, max_bytes);
}

std::expected<SecretBytes, FsError> read_secret_file_at(int dirfd, const std::string& name,
                                                        std::uint64_t max_bytes) {
  auto fd = open_regular(dirfd, name, O_RDONLY, 0, "read");
  if (!fd) return std::unexpected(std::move(fd).error());
  SecretBytes out;
  if (auto r = read_whole_file(std::move(*fd), name, max_bytes, out); !r) {
    return std::unexpected(std::move(r).error());
  }
  return out;
}

std::expected<void, FsError> write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = retry([&] { return ::write(fd, data.data() + done, data.size() - done); });
    if (n < 0) return fail_errno("write", "");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, FsError> write_all_at(int fd, std::span<const std::uint8_t> data,
                                          std::uint64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = retry([&] {
      return ::pwrite(fd, data.data() + done, data.size() - done,
                      static_cast<off_t>(offset + done));
    });
    if (n < 0) return fail_errno("write", "");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::size_t, FsError> copy_range(int src, std::uint64_t& src_offset, int dst,
                                               std::uint64_t& dst_offset, std::size_t length) {
  loff_t in = static_cast<loff_t>(src_offset);
  loff_t out = static_cast<loff_t>(dst_offset);
  const ssize_t n = retry([&] { return ::copy_file_range(src, &in, dst, &out, length, 0); });
  if (n < 0) return fail_errno("copy", "");
  src_offset = static_cast<std::uint64_t>(in);
  dst_offset = static_cast<std::uint64_t>(out);
  return static_cast<std::size_t>(n);
}

std::expected<std::uint64_t, FsError> seek(int fd, std::int64_t offset, int whence) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) return fail_errno("seek", "");
  return static_cast<std::uint64_t>(at);
}

std::expected<void, FsError> fsync_fd(int fd) {
  if (retry([&] { return ::fsync(fd); }) != 0) return fail_errno("fsync", "");
  return {};
}

std::expected<void, FsError> close_fd(UniqueFd& fd) {
  if (!fd) return {};
  if (::close(fd.release()) != 0) return fail_errno("close", "");
  return {};
}

std::expected<UniqueFd, FsError> duplicate_fd(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail_errno("duplicate descriptor", "");
  return UniqueFd(copy);
}

std::expected<void, FsError> lock_exclusive(int fd) {
  if (retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) return fail_errno("lock", "");
  return {};
}

std::string temporary_name(std::string_view name) {
  std::array<std::uint8_t, kTemporaryRandomDigits / 2> r{};
  crypto::random_bytes(r);
  std::string out = ".";
  out.append(name).append(".").append(crypto::hex_lower(r)).append(kTemporarySuffix);
  return out;
}

std::optional<std::string_view> temporary_name_target(std::string_view candidate) {
  constexpr std::size_t kFixed = 1 + 1 + kTemporaryRandomDigits + kTemporarySuffix.size();
  if (candidate.size() <= kFixed || candidate.front() != '.' ||
      !candidate.ends_with(kTemporarySuffix)) {
    return std::nullopt;
  }
  const std::size_t digits_at = candidate.size() - kTemporarySuffix.size() - kTemporaryRandomDigits;
  if (candidate[digits_at - 1] != '.' ||
      !is_lower_hex(candidate.substr(digits_at, kTemporaryRandomDigits))) {
    return std::nullopt;
  }
  return candidate.substr(1, digits_at - 2);
}

std::expected<void, FsError> rename_at(int dirfd, const std::string& from, const std::string& to,
                                       Replace replace) {
  if (!is_plain_name(from)) return fail(EINVAL, "rename", from);
  if (!is_plain_name(to)) return fail(EINVAL, "rename", to);
  const int rc = replace == Replace::Allow
                     ? ::renameat(dirfd, from.c_str(), dirfd, to.c_str())
                     : ::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0) return fail_errno("rename", from + " to " + to);
  return {};
}

std::expected<void, FsError> rename_between(int from_dirfd, const std::string& from, int to_dirfd,
                                            const std::string& to) {
  if (!is_plain_name(from)) return fail(EINVAL, "rename", from);
  if (!is_plain_name(to)) return fail(EINVAL, "rename", to);
  if (::renameat(from_dirfd, from.c_str(), to_dirfd, to.c_str()) != 0) {
    return fail_errno("rename", from + " to " + to);
  }
  return {};
}

std::expected<void, FsError> link_at(int dirfd, const std::string& from, const std::string& to) {
  if (!is_plain_name(from)) return fail(EINVAL, "link", from);
  if (!is_plain_name(to)) return fail(EINVAL, "link", to);
  if (::linkat(dirfd, from.c_str(), dirfd, to.c_str(), 0) != 0) return fail_errno("link", to);
  return {};
}

std::expected<void, FsError> publish_at(int dirfd, const std::string& temp,
                                        const std::string& name) {
  // A hard link never replaces an existing name. File systems without hard links get the
  // same guarantee from RENAME_NOREPLACE, which also takes the temporary name away.
  auto linked = link_at(dirfd, temp, name);
  if (!linked) {
    const int err = linked.error().err;
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
      auto renamed = rename_at(dirfd, temp, name, Replace::Never);
      if (renamed) return {};
      (void)unlink_at(dirfd, temp);
      return renamed;
    }
    (void)unlink_at(dirfd, temp);
    return linked;
  }
  return unlink_at(dirfd, temp);
}

std::expected<TemporaryFile, FsError> TemporaryFile::create_private(int dirfd,
                                                                    std::string_view target,
                                                                    Access access) {
  std::string name = temporary_name(target);
  auto fd = create_private_at(dirfd, name, Existing::Refuse, access);
  if (!fd) return std::unexpected(std::move(fd).error());
  return TemporaryFile(dirfd, std::move(name), std::string(target), std::move(*fd));
}

std::expected<TemporaryFile, FsError> TemporaryFile::create_umasked(int dirfd,
                                                                    std::string_view target,
                                                                    mode_t mode) {
  std::string name = temporary_name(target);
  auto fd = create_new_at(dirfd, name, mode);
  if (!fd) return std::unexpected(std::move(fd).error());
  return TemporaryFile(dirfd, std::move(name), std::string(target), std::move(*fd));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : dirfd_(other.dirfd_),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      fd_(std::move(other.fd_)),
      settled_(other.settled_) {
  other.settled_ = true;
}

std::expected<void, FsError> TemporaryFile::close_synced() {
  if (auto s = fsync_fd(fd_.get()); !s) return s;
  return close_fd(fd_);
}

std::expected<void, FsError> TemporaryFile::place(Replace replace) {
  fd_.reset();
  if (replace == Replace::Allow) {
    auto renamed = rename_at(dirfd_, name_, target_, Replace::Allow);
    if (renamed) settled_ = true;
    return renamed;
  }
  settled_ = true;
  return publish_at(dirfd_, name_, target_);
}

void TemporaryFile::discard() noexcept {
  fd_.reset();
  if (settled_) return;
  settled_ = true;
  (void)unlink_at(dirfd_, name_);
}

std::expected<void, FsError> durable_write_at(int dirfd, const std::string& name,
                                              std::span<const std::uint8_t> data, Replace replace,
                                              mode_t mode) {
  if (!is_plain_name(name)) return fail(EINVAL, "write", name);
  if ((mode & ~mode_t{0700}) != 0) return fail(EINVAL, "write", name);
  auto temp = TemporaryFile::create_private(dirfd, name);
  if (!temp) return fail(temp.error().err, "write", name);

  auto cleanup = [&](int err, std::string_view what) {
    temp->discard();
    return fail(err, what, name);
  };
  if (auto w = write_all(temp->fd(), data); !w) return cleanup(w.error().err, "write");
  if (mode != 0600 && ::fchmod(temp->fd(), mode) != 0) return cleanup(errno, "chmod");
  if (auto s = fsync_fd(temp->fd()); !s) return cleanup(s.error().err, "fsync");

  if (auto placed = temp->place(replace); !placed) {
    if (replace == Replace::Allow) return cleanup(placed.error().err, "rename");
    return fail(placed.error().err, "link", name);
  }
  if (auto s = fsync_directory(dirfd); !s) return fail(s.error().err, "fsync directory of", name);
  return {};
}

std::expected<void, FsError> unlink_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "remove", name);
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) return fail_errno("remove", name);
  return {};
}

std::expected<void, FsError> remove_directory_at(int dirfd, const std::string& name) {
  if (!is_plain_name(name)) return fail(EINVAL, "remove directory", name);
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) {
    return fail_errno("remove directory", name);
  }
  return {};
}

std::expected<void, FsError> make_directory(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return fail_errno("create directory", path.native());
  return {};
}

std::expected<void, FsError> make_directory_at(int dirfd, const std::string& name, mode_t mode) {
  if (!is_plain_name(name)) return fail(EINVAL, "create directory", name);
  if (::mkdirat(dirfd, name.c_str(), mode) != 0) return fail_errno("create directory", name);
  return {};
}

std::expected<std::string, FsError> create_unique_directory_at(int dirfd, std::string_view prefix) {
  for (int attempt = 0; attempt < 256; ++attempt) {
    const std::string name = unique_name(prefix);
    if (!is_plain_name(name)) return fail(EINVAL, "create directory", name);
    if (::mkdirat(dirfd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail_errno("create directory", name);
    }
    auto fd = open_dir_raw(dirfd, name.c_str(), false, name);
    if (!fd) return std::unexpected(std::move(fd).error());
    if (::fchmod(fd->get(), 0700) != 0) return fail_errno("chmod directory", name);
    return name;
  }
  return fail(EEXIST, "create directory", prefix);
}

std::expected<void, FsError> remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(ec.value(), "remove", path.native());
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
  auto own = duplicate_fd(dir_fd);
  if (!own) return fail(own.error().err, "list directory", "");
  DIR* dir = ::fdopendir(own->get());
  if (dir == nullptr) return fail_errno("list directory", "");
  own->release();
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  // The duplicate shares the read position with `dir_fd`, which an earlier listing left at
  // the end.
  ::rewinddir(dir);
  std::vector<DirectoryEntry> out;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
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
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
