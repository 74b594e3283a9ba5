#include "vault/backup/zip.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "common/crypto.h"
#include "common/fs.h"
#include "common/result.h"
#include "common/threads.h"

namespace tamberlyn::vault {

namespace {

constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::uint16_t kVersionNeeded = 10;             // 1.0: stored files, no directories
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 30;  // Unix, 3.0
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
// Bits a reader may meet without changing how stored data is read: the deflate options (1, 2),
// the data descriptor (3) and UTF-8 names (11). Anything else (encryption, patches, masked
// headers) is refused.
constexpr std::uint16_t kAllowedFlags = 0x0002 | 0x0004 | kFlagDataDescriptor | 0x0800;
// Values that mean "see the ZIP64 record", which we never write and never accept.
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
// Large enough that system-call overhead disappears, small enough to stay in cache while it
// is hashed right after being read.
constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;

ZipError format_error(std::string context) {
  return ZipError{ZipError::Kind::Format, 0, std::move(context)};
}
ZipError io_error(int err, std::string context) {
  return ZipError{ZipError::Kind::Io, err, std::move(context)};
}
ZipError crc_error(const std::string& name) {
  return ZipError{ZipError::Kind::Crc, 0, "CRC-32 of " + name};
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
         (static_cast<std::uint32_t>(in[at + 2]) << 16) |
         (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

// Positional read of exactly out.size() bytes; a short file is a format fault.
std::expected<void, ZipError> pread_exact(int fd, std::span<std::uint8_t> out, std::uint64_t at,
                                          const char* what) {
  auto n = fs::read_up_to_at(fd, out, at);
  if (!n) return std::unexpected(io_error(n.error().err, std::string("read ") + what));
  if (*n != out.size()) {
    return std::unexpected(format_error(std::string("archive ends inside ") + what));
  }
  return {};
}

std::expected<void, ZipError> pwrite_all(int fd, std::span<const std::uint8_t> data,
                                         std::uint64_t at, const char* what) {
  if (auto w = fs::write_all_at(fd, data, at); !w) {
    return std::unexpected(io_error(w.error().err, std::string("write ") + what));
  }
  return {};
}

struct Digests {
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;
  Digest32 sha256{};
};

// Reads [at, at + size) of `fd` once in large blocks, hashing each block while it is hot.
std::expected<Digests, ZipError> hash_range(int fd, std::uint64_t at, std::uint64_t size) {
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlockBytes);
  Digests out;
  crypto::Sha256 sha;
  while (out.bytes < size) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlockBytes, size - out.bytes));
    const std::span<std::uint8_t> part(block.get(), chunk);
    TMBL_TRY_VOID(pread_exact(fd, part, at + out.bytes, "copied data"));
    out.crc = zip_crc32(out.crc, part);
    sha.update(part);
    out.bytes += chunk;
  }
  out.sha256 = sha.finish();
  return out;
}

// Copies up to `size` bytes of `src` from `src_at` to `dst` at `dst_at` in the kernel (which a
// file system may even do by sharing extents). Returns the bytes copied (fewer: `src` ended), or
// none when the kernel cannot copy between these two files.
std::expected<std::optional<std::uint64_t>, ZipError> copy_in_kernel(int src, std::uint64_t src_at,
                                                                     int dst, std::uint64_t dst_at,
                                                                     std::uint64_t size) {
  std::uint64_t in = src_at;
  std::uint64_t out = dst_at;
  std::uint64_t done = 0;
  while (done < size) {
    auto n = fs::copy_range(src, in, dst, out, static_cast<std::size_t>(size - done));
    if (!n) {
      const int err = n.error().err;
      // Another file system, an old kernel, a special file: copy through a buffer instead.
      if (done == 0 &&
          (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF)) {
        return std::optional<std::uint64_t>();
      }
      return std::unexpected(io_error(err, "copy data"));
    }
    if (*n == 0) break;
    done += *n;
  }
  return std::optional<std::uint64_t>(done);
}

// The same copy through one buffer, hashing each block between reading and writing it.
std::expected<Digests, ZipError> copy_through_buffer(int src, std::uint64_t src_at, int dst,
                                                     std::uint64_t dst_at, std::uint64_t size) {
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlockBytes);
  Digests out;
  crypto::Sha256 sha;
  while (out.bytes < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlockBytes, size - out.bytes));
    auto n = fs::read_up_to_at(src, std::span(block.get(), want), src_at + out.bytes);
    if (!n) return std::unexpected(io_error(n.error().err, "read data"));
    if (*n == 0) break;
    const std::span<const std::uint8_t> part(block.get(), *n);
    out.crc = zip_crc32(out.crc, part);
    sha.update(part);
    TMBL_TRY_VOID(pwrite_all(dst, part, dst_at + out.bytes, "copied data"));
    out.bytes += part.size();
    if (*n < want) break;
  }
  out.sha256 = sha.finish();
  return out;
}

// Whether `fd` has data at `at` (a source that grew past its expected size).
std::expected<bool, ZipError> has_byte_at(int fd, std::uint64_t at) {
  std::uint8_t probe = 0;
  auto n = fs::read_up_to_at(fd, std::span(&probe, 1), at);
  if (!n) return std::unexpected(io_error(n.error().err, "read data"));
  return *n > 0;
}

struct OpenMode {
  bool append = false;
  bool readable = false;  // read and write, not appending: can be read back after a copy
};

std::expected<OpenMode, ZipError> open_mode(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(io_error(errno, "file status"));
  OpenMode mode;
  mode.append = (flags & O_APPEND) != 0;
  mode.readable = (flags & O_ACCMODE) == O_RDWR && !mode.append;
  return mode;
}

// Walks an extra field; false when its records do not tile it or one is a ZIP64 record.
bool extra_field_acceptable(std::span<const std::uint8_t> extra) {
  std::size_t at = 0;
  while (at < extra.size()) {
    if (extra.size() - at < 4) return false;
    const std::uint16_t id = get16(extra, at);
    const std::uint16_t len = get16(extra, at + 2);
    if (id == kZip64ExtraId) return false;
    at += 4;
    if (extra.size() - at < len) return false;
    at += len;
  }
  return true;
}

std::size_t worker_count() {
  // The processors this thread may run on, which a container or taskset may limit.
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned cores = ::sched_getaffinity(0, sizeof(set), &set) == 0
                             ? static_cast<unsigned>(CPU_COUNT(&set))
                             : std::thread::hardware_concurrency();
  // The calling thread copies (mostly waiting on the kernel) while the workers hash; hashing
  // costs about twice the copy, so three workers keep up with it and more gain nothing.
  return std::clamp<std::size_t>(cores, 1, 3);
}

}  // namespace

// A few threads that run hashing jobs; started with the first job, ended by the destructor.
// At most kMaxQueued jobs wait, so the caller never gets far ahead (each job may hold a file).
class ZipHashWorkers {
 public:
  ZipHashWorkers() = default;
  ZipHashWorkers(const ZipHashWorkers&) = delete;
  ZipHashWorkers& operator=(const ZipHashWorkers&) = delete;
  // Jobs still waiting are dropped (their owner gave up); running ones finish first.
  ~ZipHashWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Jobs must not throw. Without any worker thread (the system refused to start one) the job
  // runs on the caller's thread.
  void submit(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (!started_) {
      started_ = true;
      for (std::size_t i = 0, n = worker_count(); i < n; ++i) {
        try {
          threads_.push_back(spawn_named_thread("tamberlyn-zip-hash", [this] { run(); }));
        } catch (const std::system_error&) {
          break;
        }
      }
    }
    if (threads_.empty()) {
      lock.unlock();
      job();
      return;
    }
    room_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
    queue_.push_back(std::move(job));
    ++unfinished_;
    work_.notify_one();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return unfinished_ == 0; });
  }

 private:
  static constexpr std::size_t kMaxQueued = 16;

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
      }
      job();
      std::lock_guard lock(mutex_);
      if (--unfinished_ == 0) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t unfinished_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

DosDateTime dos_date_time_utc(std::uint64_t unix_ms) {
  constexpr DosDateTime kEarliest{0, (0 << 9) | (1 << 5) | 1};
  constexpr DosDateTime kLatest{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  const std::uint64_t secs = unix_ms / 1000;
  if (secs > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return kLatest;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return kLatest;
  const int year = tm.tm_year + 1900;
  if (year < 1980) return kEarliest;
  if (year > 2107) return kLatest;
  DosDateTime out;
  out.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return out;
}

std::uint32_t zip_crc32(std::uint32_t crc, std::span<const std::uint8_t> data) {
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, data.empty() ? Z_NULL : data.data(), static_cast<z_size_t>(data.size())));
}

// ---- writer ----

ZipWriter::ZipWriter(int fd, std::uint64_t unix_ms) : fd_(fd), stamp_(dos_date_time_utc(unix_ms)) {}

// The workers end before the entries they write into.
ZipWriter::~ZipWriter() { workers_.reset(); }

std::expected<void, ZipError> ZipWriter::start() {
  if (failed_) return std::unexpected(format_error("archive writer already failed"));
  if (started_) return {};
  auto at = fs::seek(fd_, 0, SEEK_CUR);
  if (!at) {
    failed_ = true;
    return std::unexpected(io_error(at.error().err, "position of archive"));
  }
  auto mode = open_mode(fd_);
  if (!mode) {
    failed_ = true;
    return std::unexpected(std::move(mode).error());
  }
  position_ = *at;
  append_only_ = mode->append;
  readable_ = mode->readable;
  started_ = true;
  return {};
}

std::expected<void, ZipError> ZipWriter::write(std::span<const std::uint8_t> data) {
  std::expected<void, ZipError> w;
  if (append_only_) {
    if (auto a = fs::write_all(fd_, data); !a)
      w = std::unexpected(io_error(a.error().err, "write archive"));
  } else {
    w = pwrite_all(fd_, data, position_, "archive");
  }
  if (!w) {
    failed_ = true;
    return w;
  }
  position_ += data.size();
  return {};
}

std::expected<void, ZipError> ZipWriter::begin_entry(std::string_view name, std::uint64_t size,
                                                     std::uint32_t crc) {
  TMBL_TRY_VOID(start());
  // Without ZIP64 every size and offset must stay below the 32-bit marker value, and the
  // entry count below the 16-bit one.
  const std::uint64_t end = position_ + kLocalHeaderBytes + name.size() + size;
  if (name.empty() || name.size() >= kZip64Marker16 || entries_.size() + 1 >= kZip64Marker16 ||
      size >= kZip64Marker32 || end >= kZip64Marker32) {
    failed_ = true;
    return std::unexpected(format_error("entry beyond the limits of a ZIP archive"));
  }
  Entry entry{std::string(name), crc, static_cast<std::uint32_t>(size),
              static_cast<std::uint32_t>(position_)};
  std::vector<std::uint8_t> header;
  header.reserve(kLocalHeaderBytes + name.size());
  put32(header, kZipLocalHeaderSignature);
  put16(header, kVersionNeeded);
  put16(header, 0);  // flags
  put16(header, 0);  // stored
  put16(header, stamp_.time);
  put16(header, stamp_.date);
  put32(header, crc);
  put32(header, entry.size);  // compressed
  put32(header, entry.size);  // uncompressed
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);  // no extra field
  header.insert(header.end(), name.begin(), name.end());
  entries_.push_back(std::move(entry));
  return write(header);
}

std::expected<void, ZipError> ZipWriter::add_bytes(std::string_view name,
                                                   std::span<const std::uint8_t> data) {
  TMBL_TRY_VOID(begin_entry(name, data.size(), zip_crc32(0, data)));
  return write(data);
}

std::expected<bool, ZipError> ZipWriter::add_file(std::string_view name, int source_fd,
                                                  std::uint64_t expected_size) {
  TMBL_TRY_VOID(start());
  if (expected_size >= kZip64Marker32) {
    failed_ = true;
    return std::unexpected(format_error("entry beyond the limits of a ZIP archive"));
  }
  if (append_only_) return add_file_buffered(name, source_fd, expected_size);

  // The header goes first with a zero CRC; the data follows; its CRC goes into the header once
  // it is hashed (file_digests).
  TMBL_TRY_VOID(begin_entry(name, expected_size, 0));
  const std::uint64_t data_at = position_;
  Hashed& slot = hashed_.emplace_back();
  slot.entry = entries_.size() - 1;
  std::optional<std::uint64_t> copied;
  if (readable_) {
    auto in_kernel = copy_in_kernel(source_fd, 0, fd_, data_at, expected_size);
    if (!in_kernel) {
      failed_ = true;
      return std::unexpected(std::move(in_kernel).error());
    }
    copied = *in_kernel;
  }
  if (!copied) {
    auto through = copy_through_buffer(source_fd, 0, fd_, data_at, expected_size);
    if (!through) {
      failed_ = true;
      return std::unexpected(std::move(through).error());
    }
    copied = through->bytes;
    slot.done = true;
    slot.crc = through->crc;
    slot.sha256 = through->sha256;
  }
  auto grew = has_byte_at(source_fd, expected_size);
  if (!grew) {
    failed_ = true;
    return std::unexpected(std::move(grew).error());
  }
  if (*copied != expected_size || *grew) {
    failed_ = true;
    return false;
  }
  position_ += expected_size;
  if (!slot.done) {
    if (!workers_) workers_ = std::make_unique<ZipHashWorkers>();
    workers_->submit([fd = fd_, data_at, expected_size, &slot] {
      auto digests = hash_range(fd, data_at, expected_size);
      if (digests) {
        slot.crc = digests->crc;
        slot.sha256 = digests->sha256;
      } else {
        slot.error = std::move(digests).error();
      }
      slot.done = true;
    });
  }
  return true;
}

std::expected<bool, ZipError> ZipWriter::add_file_buffered(std::string_view name, int source_fd,
                                                           std::uint64_t expected_size) {
  // Appending writes cannot go back to the header, so the whole file is read first (one more
  // byte than expected, to see a file that grew), hashed block by block while still in cache.
  const std::size_t want = static_cast<std::size_t>(expected_size) + 1;
  if (buffer_.size() < want) buffer_.resize(want);
  std::uint32_t crc = 0;
  crypto::Sha256 sha;
  std::size_t done = 0;
  while (done < want) {
    const std::size_t chunk = std::min(kCopyBlockBytes, want - done);
    auto n = fs::read_up_to_at(source_fd, std::span(buffer_.data() + done, chunk), done);
    if (!n) {
      failed_ = true;
      return std::unexpected(io_error(n.error().err, "read entry source"));
    }
    if (*n == 0) break;
    const std::span<const std::uint8_t> got(buffer_.data() + done, *n);
    crc = zip_crc32(crc, got);
    sha.update(got);
    done += *n;
    if (*n < chunk) break;
  }
  if (done != expected_size) {
    failed_ = true;
    return false;
  }
  const Digest32 digest = sha.finish();
  TMBL_TRY_VOID(begin_entry(name, expected_size, crc));
  TMBL_TRY_VOID(write(std::span<const std::uint8_t>(buffer_.data(), done)));
  Hashed& slot = hashed_.emplace_back();
  slot.entry = entries_.size() - 1;
  slot.done = true;
  slot.crc = crc;
  slot.sha256 = digest;
  return true;
}

std::expected<std::vector<Digest32>, ZipError> ZipWriter::file_digests() {
  if (workers_) workers_->wait_idle();
  if (failed_) return std::unexpected(format_error("archive writer already failed"));
  for (; collected_ < hashed_.size(); ++collected_) {
    Hashed& slot = hashed_[collected_];
    if (slot.error) {
      failed_ = true;
      return std::unexpected(*slot.error);
    }
    Entry& entry = entries_[slot.entry];
    if (entry.crc != slot.crc) {
      std::vector<std::uint8_t> crc;
      put32(crc, slot.crc);
      if (auto w = pwrite_all(fd_, crc, std::uint64_t{entry.offset} + 14, "archive"); !w) {
        failed_ = true;
        return std::unexpected(std::move(w).error());
      }
      entry.crc = slot.crc;
    }
  }
  std::vector<Digest32> out;
  out.reserve(hashed_.size());
  for (const Hashed& slot : hashed_) out.push_back(slot.sha256);
  return out;
}

std::expected<std::uint64_t, ZipError> ZipWriter::finish() {
  TMBL_TRY_VOID(start());
  TMBL_TRY(file_digests());
  const std::uint64_t directory_offset = position_;
  std::vector<std::uint8_t> directory;
  for (const Entry& e : entries_) {
    put32(directory, kCentralHeaderSignature);
    put16(directory, kVersionMadeBy);
    put16(directory, kVersionNeeded);
    put16(directory, 0);  // flags
    put16(directory, 0);  // stored
    put16(directory, stamp_.time);
    put16(directory, stamp_.date);
    put32(directory, e.crc);
    put32(directory, e.size);
    put32(directory, e.size);
    put16(directory, static_cast<std::uint16_t>(e.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, kZipEntryMode << 16);
    put32(directory, e.offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  const std::uint64_t directory_size = directory.size();
  if (directory_offset + directory_size + kZipEndRecordBytes >= kZip64Marker32) {
    failed_ = true;
    return std::unexpected(format_error("central directory beyond the limits of a ZIP archive"));
  }
  put32(directory, kEndRecordSignature);
  put16(directory, 0);  // this disk
  put16(directory, 0);  // disk of the central directory
  put16(directory, static_cast<std::uint16_t>(entries_.size()));
  put16(directory, static_cast<std::uint16_t>(entries_.size()));
  put32(directory, static_cast<std::uint32_t>(directory_size));
  put32(directory, static_cast<std::uint32_t>(directory_offset));
  put16(directory, 0);  // no comment
  TMBL_TRY_VOID(write(directory));
  failed_ = true;  // spent
  // Positional writes leave the file offset where it was; the caller sees the archive's end.
  if (!append_only_) {
    if (auto moved = fs::seek(fd_, static_cast<std::int64_t>(position_), SEEK_SET); !moved) {
      return std::unexpected(io_error(moved.error().err, "position of archive"));
    }
  }
  return position_;
}

// ---- reader ----

std::expected<ZipReader, ZipError> ZipReader::open(int fd, std::uint64_t size,
                                                   const ZipLimits& limits) {
  if (size < kZipEndRecordBytes) return std::unexpected(format_error("too short for an archive"));
  std::array<std::uint8_t, kZipEndRecordBytes> end{};
  if (auto r = pread_exact(fd, end, size - kZipEndRecordBytes, "end record"); !r) {
    return std::unexpected(std::move(r).error());
  }
  const std::uint16_t disk = get16(end, 4);
  const std::uint16_t directory_disk = get16(end, 6);
  const std::uint16_t disk_entries = get16(end, 8);
  const std::uint16_t total = get16(end, 10);
  const std::uint32_t directory_size = get32(end, 12);
  const std::uint32_t directory_offset = get32(end, 16);
  const std::uint16_t comment = get16(end, 20);
  if (get32(end, 0) != kEndRecordSignature) return std::unexpected(format_error("no end record"));
  if (disk != 0 || directory_disk != 0 || disk_entries != total) {
    return std::unexpected(format_error("archive spans several disks"));
  }
  if (total == kZip64Marker16 || directory_size == kZip64Marker32 ||
      directory_offset == kZip64Marker32) {
    return std::unexpected(format_error("ZIP64 archive"));
  }
  if (total == 0 || total > limits.max_entries) {
    return std::unexpected(format_error("entry count out of range"));
  }
  if (directory_size > limits.max_central_directory_bytes) {
    return std::unexpected(format_error("central directory too large"));
  }
  if (comment != 0) return std::unexpected(format_error("archive comment"));
  // The directory must end where the end record begins: nothing (no ZIP64 record, no
  // trailing data, no comment) may sit between or after them.
  if (std::uint64_t{directory_offset} + directory_size + kZipEndRecordBytes != size) {
    return std::unexpected(format_error("central directory not at the end of the archive"));
  }

  std::vector<std::uint8_t> directory(directory_size);
  if (auto r = pread_exact(fd, directory, directory_offset, "central directory"); !r) {
    return std::unexpected(std::move(r).error());
  }
  const std::span<const std::uint8_t> dir(directory);
  std::vector<ZipEntry> entries;
  entries.reserve(total);
  std::unordered_set<std::string> names;
  names.reserve(total);
  std::size_t at = 0;
  for (std::size_t i = 0; i < total; ++i) {
    if (dir.size() - at < kCentralHeaderBytes || get32(dir, at) != kCentralHeaderSignature) {
      return std::unexpected(format_error("broken central directory entry"));
    }
    ZipEntry e;
    e.flags = get16(dir, at + 8);
    e.method = get16(dir, at + 10);
    e.crc32 = get32(dir, at + 16);
    const std::uint32_t csize = get32(dir, at + 20);
    const std::uint32_t usize = get32(dir, at + 24);
    const std::uint16_t name_len = get16(dir, at + 28);
    const std::uint16_t extra_len = get16(dir, at + 30);
    const std::uint16_t comment_len = get16(dir, at + 32);
    const std::uint16_t start_disk = get16(dir, at + 34);
    e.external_attributes = get32(dir, at + 38);
    const std::uint32_t offset = get32(dir, at + 42);
    if ((e.flags & kFlagEncrypted) != 0 || (e.flags & ~kAllowedFlags) != 0) {
      return std::unexpected(format_error("entry flags not supported"));
    }
    if (csize == kZip64Marker32 || usize == kZip64Marker32 || offset == kZip64Marker32 ||
        start_disk == kZip64Marker16) {
      return std::unexpected(format_error("ZIP64 entry"));
    }
    if (start_disk != 0) return std::unexpected(format_error("entry on another disk"));
    at += kCentralHeaderBytes;
    const std::size_t variable = std::size_t{name_len} + extra_len + comment_len;
    if (dir.size() - at < variable) {
      return std::unexpected(format_error("broken central directory entry"));
    }
    e.name.assign(reinterpret_cast<const char*>(dir.data() + at), name_len);
    if (!extra_field_acceptable(dir.subspan(at + name_len, extra_len))) {
      return std::unexpected(format_error("entry extra field not supported"));
    }
    at += variable;
    if (e.name.empty() || !names.insert(e.name).second) {
      return std::unexpected(format_error("empty or repeated entry name"));
    }
    e.compressed_size = csize;
    e.uncompressed_size = usize;
    e.local_header_offset = offset;
    entries.push_back(std::move(e));
  }
  if (at != dir.size()) return std::unexpected(format_error("central directory size mismatch"));

  // Local headers: each must agree with its directory entry, and the entries must lie one after
  // the other in directory order, the first at the start of the file, all before the directory.
  std::uint64_t next_free = 0;
  std::vector<std::uint8_t> local;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ZipEntry& e = entries[i];
    if ((i == 0 && e.local_header_offset != 0) || e.local_header_offset < next_free ||
        e.local_header_offset + kLocalHeaderBytes + e.name.size() > directory_offset) {
      return std::unexpected(format_error("entry out of place"));
    }
    local.resize(kLocalHeaderBytes + e.name.size());
    if (auto r = pread_exact(fd, local, e.local_header_offset, "local header"); !r) {
      return std::unexpected(std::move(r).error());
    }
    const std::span<const std::uint8_t> h(local);
    if (get32(h, 0) != kZipLocalHeaderSignature || get16(h, 6) != e.flags ||
        get16(h, 8) != e.method || get16(h, 26) != e.name.size() ||
        !std::equal(e.name.begin(), e.name.end(), h.begin() + kLocalHeaderBytes)) {
      return std::unexpected(format_error("local header disagrees with the directory"));
    }
    const std::uint32_t lcrc = get32(h, 14);
    const std::uint32_t lcsize = get32(h, 18);
    const std::uint32_t lusize = get32(h, 22);
    const bool same =
        lcrc == e.crc32 && lcsize == e.compressed_size && lusize == e.uncompressed_size;
    const bool deferred =
        (e.flags & kFlagDataDescriptor) != 0 && lcrc == 0 && lcsize == 0 && lusize == 0;
    if (!same && !deferred) {
      return std::unexpected(format_error("local header disagrees with the directory"));
    }
    const std::uint16_t extra_len = get16(h, 28);
    const std::uint64_t extra_at = e.local_header_offset + kLocalHeaderBytes + e.name.size();
    if (extra_len != 0) {
      if (extra_at + extra_len > directory_offset) {
        return std::unexpected(format_error("entry out of place"));
      }
      std::vector<std::uint8_t> extra(extra_len);
      if (auto r = pread_exact(fd, extra, extra_at, "local extra field"); !r) {
        return std::unexpected(std::move(r).error());
      }
      if (!extra_field_acceptable(extra)) {
        return std::unexpected(format_error("entry extra field not supported"));
      }
    }
    e.data_offset = extra_at + extra_len;
    // A data descriptor follows the data: at least its 12 bytes of CRC and sizes.
    const std::uint64_t descriptor = (e.flags & kFlagDataDescriptor) != 0 ? 12 : 0;
    next_free = e.data_offset + e.compressed_size + descriptor;
    if (next_free > directory_offset) return std::unexpected(format_error("entry out of place"));
  }
  return ZipReader(fd, std::move(entries));
}

std::expected<std::vector<std::uint8_t>, ZipError> ZipReader::read(const ZipEntry& entry,
                                                                   std::uint64_t max_bytes) const {
  if (entry.method != 0 || entry.compressed_size != entry.uncompressed_size) {
    return std::unexpected(format_error("entry is not stored"));
  }
  if (entry.uncompressed_size > max_bytes) return std::unexpected(format_error("entry too large"));
  std::vector<std::uint8_t> data(static_cast<std::size_t>(entry.uncompressed_size));
  if (auto r = pread_exact(fd_, data, entry.data_offset, "entry data"); !r) {
    return std::unexpected(std::move(r).error());
  }
  if (zip_crc32(0, data) != entry.crc32) {
    return std::unexpected(ZipError{ZipError::Kind::Crc, 0, "CRC-32 of " + entry.name});
  }
  return data;
}

std::expected<std::vector<Digest32>, ZipError> ZipReader::extract(
    std::span<const ZipEntry> entries, const ExtractTarget& target) const {
  struct Slot {
    fs::UniqueFd file;
    bool hashed = false;  // crc and sha256 below are those of the file
    std::uint32_t crc = 0;
    Digest32 sha256{};
    std::optional<ZipError> error;
  };
  std::deque<Slot> slots;  // stable addresses for the workers
  std::optional<ZipError> stopped;
  {
    ZipHashWorkers workers;  // joined before the slots are read
    for (std::size_t i = 0; i < entries.size() && !stopped; ++i) {
      const ZipEntry& entry = entries[i];
      if (entry.method != 0 || entry.compressed_size != entry.uncompressed_size) {
        stopped = format_error("entry is not stored");
        break;
      }
      auto file = target(i);
      if (!file) {
        stopped = std::move(file).error();
        break;
      }
      Slot& slot = slots.emplace_back();
      slot.file = std::move(*file);
      // Only entries handed to the workers keep their slot; the one that stopped is dropped.
      auto stop = [&](ZipError e) {
        stopped = std::move(e);
        slots.pop_back();
      };
      auto mode = open_mode(slot.file.get());
      if (!mode) {
        stop(std::move(mode).error());
        break;
      }
      std::optional<std::uint64_t> copied;
      if (mode->readable) {
        auto in_kernel =
            copy_in_kernel(fd_, entry.data_offset, slot.file.get(), 0, entry.compressed_size);
        if (!in_kernel) {
          stop(std::move(in_kernel).error());
          break;
        }
        copied = *in_kernel;
      }
      if (!copied) {
        auto through =
            copy_through_buffer(fd_, entry.data_offset, slot.file.get(), 0, entry.compressed_size);
        if (!through) {
          stop(std::move(through).error());
          break;
        }
        copied = through->bytes;
        slot.hashed = true;
        slot.crc = through->crc;
        slot.sha256 = through->sha256;
      }
      if (*copied != entry.compressed_size) {
        stop(format_error("archive ends inside entry data"));
        break;
      }
      // Hashing what landed in the file and flushing it run on the workers, which close it.
      workers.submit([&slot, size = entry.compressed_size] {
        if (!slot.hashed) {
          auto digests = hash_range(slot.file.get(), 0, size);
          if (!digests) {
            slot.error = std::move(digests).error();
            slot.file.reset();
            return;
          }
          slot.crc = digests->crc;
          slot.sha256 = digests->sha256;
        }
        if (auto s = fs::fsync_fd(slot.file.get()); !s) {
          slot.error = io_error(s.error().err, "flush extracted entry");
        } else if (auto c = fs::close_fd(slot.file); !c) {
          slot.error = io_error(c.error().err, "close extracted entry");
        }
      });
    }
    workers.wait_idle();
  }
  std::vector<Digest32> out;
  out.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].error) return std::unexpected(*slots[i].error);
    if (slots[i].crc != entries[i].crc32) return std::unexpected(crc_error(entries[i].name));
    out.push_back(slots[i].sha256);
  }
  if (stopped) return std::unexpected(*stopped);
  return out;
}

}  // namespace tamberlyn::vault
