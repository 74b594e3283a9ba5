// POSIX file access wrapped once: descriptors as move-only handles, O_CLOEXEC always,
// O_NOFOLLOW on names that must be our own, EINTR retried, private modes (0600 files, 0700
// directories) set explicitly whatever the umask, and durable writes (temporary file, fsync,
// rename or link, directory fsync). Errors carry errno and the operation. Code outside this
// file makes no file system call of its own.
//
// Every `name` given to an *_at function is one entry of that directory: a name that is empty,
// "." or "..", or holds a '/', is refused with EINVAL.
//
// Thread safety: the functions keep no state and may be called from any thread; a descriptor
// is shared between threads only as the system allows (positional reads and writes do not move
// its offset, read/write and seek do).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn::fs {

struct [[nodiscard]] FsError {
  int err = 0;          // errno
  std::string context;  // the operation and the name, e.g. "open vault.tmbl"
  // "<context>: <strerror>".
  std::string message() const;
  bool is_not_found() const;
  // A symbolic link where a file or directory of our own was expected.
  bool is_symlink() const;
};

// An owned file descriptor, closed on destruction. Move-only; not shared between threads.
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

enum class Follow { Yes, No };

// Opens a directory; a symbolic link as the last component is refused unless `follow`.
[[nodiscard]] std::expected<UniqueFd, FsError> open_directory(const std::filesystem::path& path,
                                                              Follow follow = Follow::No);
[[nodiscard]] std::expected<UniqueFd, FsError> open_directory_at(int dirfd,
                                                                 const std::string& name);
// A directory opened O_PATH, for walking through directories that grant search but not read
// permission; never through a final link (ELOOP).
[[nodiscard]] std::expected<UniqueFd, FsError> open_search_directory(
    const std::filesystem::path& path);
[[nodiscard]] std::expected<UniqueFd, FsError> open_search_directory_at(int dirfd,
                                                                        const std::string& name);
// An entry of any type opened O_PATH without following it: a handle on the file itself that
// reads nothing, e.g. to keep a replaced file's blocks until the handle closes.
[[nodiscard]] std::expected<UniqueFd, FsError> open_handle_at(int dirfd, const std::string& name);

// The component a walk refused, as a path from "/", and why (for diagnostics).
struct [[nodiscard]] UntrustedPath {
  std::filesystem::path path;
  std::string reason;
};

// The absolute `path` with its symbolic links resolved, for code that then walks it one real
// directory at a time without following any. A path with no link comes back as it is (normal
// form). A link is followed only when no one else could have placed or changed it, the rule ssh
// applies to the paths of its files: the link, and every directory walked from "/" to the end
// (through each link's target), belong to root or the effective user and are writable by no one
// else; a root-owned sticky directory such as /tmp counts, since there no one else may move
// what is ours. Components missing at the end are kept as given; at most 40 links are followed.
[[nodiscard]] std::expected<std::filesystem::path, UntrustedPath> resolve_trusted_links(
    const std::filesystem::path& path);

// Creates the directory 0700 when missing, refuses a symbolic link, sets 0700 and opens it.
[[nodiscard]] std::expected<UniqueFd, FsError> ensure_private_directory_at(int dirfd,
                                                                           const std::string& name);
// The same for a path, creating missing parents 0700 as well.
[[nodiscard]] std::expected<UniqueFd, FsError> ensure_private_directory(
    const std::filesystem::path& path);

// O_RDONLY, never following a link.
[[nodiscard]] std::expected<UniqueFd, FsError> open_read_at(int dirfd, const std::string& name);

// A regular file opened read-only: never through a final symbolic link unless `follow` (ELOOP),
// never blocking on a FIFO, and anything but a regular file refused (EINVAL) once it is open,
// so the file checked is the file read.
[[nodiscard]] std::expected<UniqueFd, FsError> open_regular_read_at(int dirfd,
                                                                    const std::string& name);
[[nodiscard]] std::expected<UniqueFd, FsError> open_regular_read(const std::filesystem::path& path,
                                                                 Follow follow = Follow::No);

// Opens an existing regular file for appending; a symbolic link as the last component is
// refused.
[[nodiscard]] std::expected<UniqueFd, FsError> open_append(const std::filesystem::path& path);

enum class Access { Write, ReadWrite };
// Whether creating a file may open one that is already there.
enum class Existing { Refuse, Open };

// O_CREAT (with O_EXCL when `existing` is Refuse), write-only or read-write, never following a
// link; mode 0600 set on the open descriptor. Only a regular file is opened (a FIFO or device is
// EINVAL); an existing file keeps its content: replace whole files with durable_write_at.
[[nodiscard]] std::expected<UniqueFd, FsError> create_private_at(int dirfd, const std::string& name,
                                                                 Existing existing,
                                                                 Access access = Access::Write);
// O_CREAT|O_EXCL, write-only, never following a link: a new file with `mode` before the umask,
// for files that are the user's ordinary files rather than private ones.
[[nodiscard]] std::expected<UniqueFd, FsError> create_new_at(int dirfd, const std::string& name,
                                                             mode_t mode);
// A private read-write file (0600) that no name leads to: "<prefix><6 letters or digits>" is
// created in `dirfd` and unlinked again at once. Gone when the descriptor closes.
[[nodiscard]] std::expected<UniqueFd, FsError> create_unnamed_file_at(int dirfd,
                                                                      std::string_view prefix);

[[nodiscard]] std::expected<struct ::stat, FsError> stat_fd(int fd);
// fstatat / stat and lstat of one entry or a path.
[[nodiscard]] std::expected<struct ::stat, FsError> stat_at(int dirfd, const std::string& name,
                                                            Follow follow);
[[nodiscard]] std::expected<struct ::stat, FsError> stat_path(const std::filesystem::path& path,
                                                              Follow follow);
[[nodiscard]] std::expected<void, FsError> set_mode(int fd, mode_t mode);
// fchown: EPERM where the system does not let us give the file away.
[[nodiscard]] std::expected<void, FsError> set_owner(int fd, uid_t uid, gid_t gid);

// Reads exactly out.size() bytes; end of file before that is ENODATA.
[[nodiscard]] std::expected<void, FsError> read_exact(int fd, std::span<std::uint8_t> out);
// Reads until `out` is full or the file ends; the number of bytes read.
[[nodiscard]] std::expected<std::size_t, FsError> read_up_to(int fd, std::span<std::uint8_t> out);
// The same at an offset, without moving the descriptor's position (pread).
[[nodiscard]] std::expected<void, FsError> read_exact_at(int fd, std::span<std::uint8_t> out,
                                                         std::uint64_t offset);
[[nodiscard]] std::expected<std::size_t, FsError> read_up_to_at(int fd, std::span<std::uint8_t> out,
                                                                std::uint64_t offset);

// Reads a whole regular file. Refuses, before reading, anything but a regular file (EINVAL),
// a link (ELOOP) and a file larger than `max_bytes` (EFBIG). Does not block on a FIFO.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FsError> read_regular_file_at(
    int dirfd, const std::string& name, std::uint64_t max_bytes);

// The same for a path, whose last component is never followed.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FsError> read_regular_file(
    const std::filesystem::path& path, std::uint64_t max_bytes);

// The same as text, for files that are parsed as such.
[[nodiscard]] std::expected<std::string, FsError> read_regular_file_text(
    const std::filesystem::path& path, std::uint64_t max_bytes);

// The same into zeroizing storage, for files whose content is secret.
[[nodiscard]] std::expected<SecretBytes, FsError> read_secret_file_at(int dirfd,
                                                                      const std::string& name,
                                                                      std::uint64_t max_bytes);

[[nodiscard]] std::expected<void, FsError> write_all(int fd, std::span<const std::uint8_t> data);
// At an offset, without moving the descriptor's position (pwrite).
[[nodiscard]] std::expected<void, FsError> write_all_at(int fd, std::span<const std::uint8_t> data,
                                                        std::uint64_t offset);
// One copy_file_range call from `src` at `*src_offset` to `dst` at `*dst_offset` (both moved
// on): the bytes copied, 0 at the end of `src`. EXDEV, EINVAL, ENOSYS or EOPNOTSUPP tell that
// the kernel cannot copy between the two files.
[[nodiscard]] std::expected<std::size_t, FsError> copy_range(int src, std::uint64_t& src_offset,
                                                             int dst, std::uint64_t& dst_offset,
                                                             std::size_t length);
// lseek: the new position.
[[nodiscard]] std::expected<std::uint64_t, FsError> seek(int fd, std::int64_t offset, int whence);
[[nodiscard]] std::expected<void, FsError> fsync_fd(int fd);
// Closes the descriptor now and reports what close said (the descriptor is gone either way).
[[nodiscard]] std::expected<void, FsError> close_fd(UniqueFd& fd);
// A second descriptor of the same open file, O_CLOEXEC.
[[nodiscard]] std::expected<UniqueFd, FsError> duplicate_fd(int fd);
// An exclusive flock taken without waiting: EWOULDBLOCK while another open file holds one.
[[nodiscard]] std::expected<void, FsError> lock_exclusive(int fd);

enum class Replace { Allow, Never };

// The temporary name of a file that will become `name`: ".<name>.<16 hex digits>.tmp".
[[nodiscard]] std::string temporary_name(std::string_view name);
// The `name` that `candidate` is a temporary name of, or none when it is not of that form.
[[nodiscard]] std::optional<std::string_view> temporary_name_target(std::string_view candidate);

// rename within one directory: over an existing `to` (Allow) or never (Never: EEXIST).
[[nodiscard]] std::expected<void, FsError> rename_at(int dirfd, const std::string& from,
                                                     const std::string& to, Replace replace);
// rename from one directory to another, over an existing `to`.
[[nodiscard]] std::expected<void, FsError> rename_between(int from_dirfd, const std::string& from,
                                                          int to_dirfd, const std::string& to);
// A second name for a file; never replaces an existing `to` (EEXIST).
[[nodiscard]] std::expected<void, FsError> link_at(int dirfd, const std::string& from,
                                                   const std::string& to);
// Gives the finished file `temp` the name `name` without ever replacing an existing one (a hard
// link, or rename without replacement on file systems without links), then removes `temp`
// either way. The first error is returned.
[[nodiscard]] std::expected<void, FsError> publish_at(int dirfd, const std::string& temp,
                                                      const std::string& name);

// A file written beside `target` before it takes that name: temporary_name(target) in the same
// directory, created O_EXCL and never through a link, and removed when dropped unless placed.
// Move-only; the directory descriptor must stay open while it lives. Not shared between
// threads.
class TemporaryFile {
 public:
  // Mode 0600 whatever the umask.
  [[nodiscard]] static std::expected<TemporaryFile, FsError> create_private(
      int dirfd, std::string_view target, Access access = Access::Write);
  // `mode` before the umask (create_new_at), for a file that replaces an ordinary one.
  [[nodiscard]] static std::expected<TemporaryFile, FsError> create_umasked(int dirfd,
                                                                            std::string_view target,
                                                                            mode_t mode);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  // The open descriptor, until close_synced.
  int fd() const noexcept { return fd_.get(); }
  const std::string& name() const noexcept { return name_; }
  // fsync, then close, reporting either failure; the file keeps its temporary name.
  [[nodiscard]] std::expected<void, FsError> close_synced();
  // Gives the file its target name: renamed over it (Allow) or published to it (Never, see
  // publish_at: the temporary name is gone either way). After a failed rename the temporary
  // is still there and is removed on drop. The directory is not synced.
  [[nodiscard]] std::expected<void, FsError> place(Replace replace);
  // Closes the descriptor and removes the temporary now, unless it was placed.
  void discard() noexcept;

 private:
  TemporaryFile(int dirfd, std::string name, std::string target, UniqueFd fd)
      : dirfd_(dirfd), name_(std::move(name)), target_(std::move(target)), fd_(std::move(fd)) {}

  int dirfd_ = -1;
  std::string name_;
  std::string target_;
  UniqueFd fd_;
  bool settled_ = false;  // placed, or removed
};

// Writes `data` under `name` in the directory so that a crash leaves either the old file or
// the whole new one: temporary_name(name) created 0600, written, fsynced, then renamed over the
// name (Allow) or published to it (Never: EEXIST when the name exists, the old file untouched);
// then the directory is fsynced. The temporary is removed on failure.
// `mode` is the new file's permission bits, set before it takes the name: 0600, or 0700 for a
// program; bits for group or others are refused with EINVAL.
[[nodiscard]] std::expected<void, FsError> durable_write_at(int dirfd, const std::string& name,
                                                            std::span<const std::uint8_t> data,
                                                            Replace replace, mode_t mode = 0600);

[[nodiscard]] std::expected<void, FsError> unlink_at(int dirfd, const std::string& name);
// An empty directory.
[[nodiscard]] std::expected<void, FsError> remove_directory_at(int dirfd, const std::string& name);
// mkdir of one path, `mode` before the umask; EEXIST when something exists there.
[[nodiscard]] std::expected<void, FsError> make_directory(const std::filesystem::path& path,
                                                          mode_t mode);
// The same for one entry of a directory.
[[nodiscard]] std::expected<void, FsError> make_directory_at(int dirfd, const std::string& name,
                                                             mode_t mode);
// A new directory "<prefix><6 letters or digits>" (0700 whatever the umask) in `dirfd`; its name.
[[nodiscard]] std::expected<std::string, FsError> create_unique_directory_at(
    int dirfd, std::string_view prefix);
// Removes a directory and everything in it without following a symbolic link; a missing one
// is fine. For private temporary directories of our own.
[[nodiscard]] std::expected<void, FsError> remove_tree(const std::filesystem::path& path);

enum class FileType { Regular, Directory, Symlink, Other };

struct DirectoryEntry {
  std::string name;  // the bytes the system gives, not checked for UTF-8
  FileType type = FileType::Other;
};

// The entries of the directory open as `dir_fd`, "." and ".." left out, in the system's order.
// Each type is the listing's own or, where the file system gives none, that of fstatat without
// following links; an entry removed meanwhile is left out. Reads from the start through its own
// duplicate of the descriptor, so `dir_fd` may have been listed before; it stays open.
[[nodiscard]] std::expected<std::vector<DirectoryEntry>, FsError> list_directory_at(int dir_fd);
[[nodiscard]] std::expected<void, FsError> fsync_directory(int dirfd);

}  // namespace tamberlyn::fs
