// POSIX file access wrapped once: descriptors as move-only handles, O_CLOEXEC always,
// O_NOFOLLOW on names that must be our own, EINTR retried, private modes (0600 files, 0700
// directories) set explicitly whatever the umask, and durable writes (temporary file, fsync,
// rename or link, directory fsync). Errors carry errno and the operation.
//
// Every `name` given to an *_at function is one entry of that directory: a name that is empty,
// "." or "..", or holds a '/', is refused with EINVAL.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn::fs {

struct FsError {
  int err = 0;          // errno
  std::string context;  // the operation and the name, e.g. "open vault.tmbl"
  // "<context>: <strerror>".
  std::string message() const;
  bool is_not_found() const;
  // A symbolic link where a file or directory of our own was expected.
  bool is_symlink() const;
};

// An owned file descriptor, closed on destruction. Move-only.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Opens a directory; a symbolic link as the last component is refused.
std::expected<UniqueFd, FsError> open_directory(const std::filesystem::path& path);
std::expected<UniqueFd, FsError> open_directory_at(int dirfd, const std::string& name);

// Creates the directory 0700 when missing, refuses a symbolic link, sets 0700 and opens it.
std::expected<UniqueFd, FsError> ensure_private_directory_at(int dirfd, const std::string& name);
// The same for a path, creating missing parents 0700 as well.
std::expected<UniqueFd, FsError> ensure_private_directory(const std::filesystem::path& path);

// O_RDONLY, never following a link.
std::expected<UniqueFd, FsError> open_read_at(int dirfd, const std::string& name);
// O_WRONLY|O_CREAT, O_EXCL when `exclusive`, never following a link; mode 0600 set on the
// open descriptor. Only a regular file is opened (a FIFO or device is EINVAL); an existing file
// keeps its content: replace whole files with durable_write_at.
std::expected<UniqueFd, FsError> create_private_at(int dirfd, const std::string& name,
                                                   bool exclusive);

std::expected<struct ::stat, FsError> stat_fd(int fd);

// Reads exactly out.size() bytes; end of file before that is ENODATA.
std::expected<void, FsError> read_exact(int fd, std::span<std::uint8_t> out);

// Reads a whole regular file. Refuses, before reading, anything but a regular file (EINVAL),
// a link (ELOOP) and a file larger than `max_bytes` (EFBIG). Does not block on a FIFO.
std::expected<std::vector<std::uint8_t>, FsError> read_regular_file_at(int dirfd,
                                                                       const std::string& name,
                                                                       std::uint64_t max_bytes);

// The same into zeroizing storage, for files whose content is secret.
std::expected<SecretBytes, FsError> read_secret_file_at(int dirfd, const std::string& name,
                                                        std::uint64_t max_bytes);

std::expected<void, FsError> write_all(int fd, std::span<const std::uint8_t> data);
std::expected<void, FsError> fsync_fd(int fd);

enum class Replace { Allow, Never };

// Writes `data` under `name` in the directory so that a crash leaves either the old file or
// the whole new one: a temporary ".<name>.<random>.tmp" created 0600, written, fsynced, then
// renamed over the name (Allow) or linked to it (Never: EEXIST when the name exists, the old
// file untouched); then the directory is fsynced. The temporary is removed on failure.
// `mode` is the new file's permission bits, set before it takes the name: 0600, or 0700 for a
// program; bits for group or others are refused with EINVAL.
std::expected<void, FsError> durable_write_at(int dirfd, const std::string& name,
                                              std::span<const std::uint8_t> data, Replace replace,
                                              mode_t mode = 0600);

std::expected<void, FsError> unlink_at(int dirfd, const std::string& name);

enum class FileType { Regular, Directory, Symlink, Other };

struct DirectoryEntry {
  std::string name;  // the bytes the system gives, not checked for UTF-8
  FileType type = FileType::Other;
};

// The entries of the directory open as `dir_fd`, "." and ".." left out, in the system's order.
// Each type is the listing's own or, where the file system gives none, that of fstatat without
// following links; an entry removed meanwhile is left out. Reads from the start through its own
// duplicate of the descriptor, so `dir_fd` may have been listed before; it stays open.
std::expected<std::vector<DirectoryEntry>, FsError> list_directory_at(int dir_fd);
std::expected<void, FsError> fsync_directory(int dirfd);

}  // namespace tamberlyn::fs
