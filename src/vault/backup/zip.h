// Stored-only ZIP archives (PKZIP application note), the container of backups and pairing
// snapshots. Our own writer and reader, because the archives must be exact: entries only in the
// order written, never compressed, DOS times in UTC, the Unix mode 0100600 on every entry, no
// comment, no extra fields, no ZIP64, and the writer works on a file someone else opened.
//
// The reader is strict: one end record exactly at the end of the file with no comment, a
// single disk, a central directory that ends at the end record and whose size is bounded, no
// ZIP64 of any kind, no encryption, unique names, and local headers that agree with the
// central directory and follow each other in its order. Data is read with positional reads, so
// the file offset of the descriptor is left alone.
//
// Archives carry up to 2 GiB, so copying is the cost: file data is copied in the kernel where
// the file system allows it (copy_file_range) and read once afterwards, in large blocks, for
// its CRC-32 and SHA-256; that hashing runs on a few worker threads ("tamberlyn-zip-hash"),
// one file at a time each, while the calling thread copies the next file.
//
// A writer or reader is used by one thread at a time; its worker threads live no longer than
// the writer, or the extract() call. Neither owns the archive descriptor it is given, which
// must stay open while the writer lives.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/fs.h"

namespace tamberlyn::vault {

struct [[nodiscard]] ZipError {
  enum class Kind {
    Io,      // a system call failed (`err` is its errno)
    Format,  // a structural fault of the archive, or a limit of the writer
    Crc,     // an entry's data does not match its CRC-32
  };
  Kind kind = Kind::Format;
  int err = 0;
  std::string context;
};

inline constexpr std::uint32_t kZipEntryMode = 0100600;  // regular file, owner read/write
inline constexpr std::uint64_t kZipEndRecordBytes = 22;
inline constexpr std::uint32_t kZipLocalHeaderSignature = 0x04034b50;

// A DOS date and time: 2-second steps, years 1980 to 2107.
struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;

  bool operator==(const DosDateTime&) const = default;
};

// The UTC calendar time of a Unix time in milliseconds; earlier than 1980 gives
// 1980-01-01 00:00:00, later than 2107 the last representable second.
[[nodiscard]] DosDateTime dos_date_time_utc(std::uint64_t unix_ms);

// The standard CRC-32 (ISO-HDLC) of `data`, continuing from `crc` (0 to start).
[[nodiscard]] std::uint32_t zip_crc32(std::uint32_t crc, std::span<const std::uint8_t> data);

class ZipHashWorkers;

// Writes an archive into an open file, from its current position on: each entry's header, then
// its data, then the central directory and the end record at finish(), which leaves the file
// offset at the archive's end. A file open for reading and writing gets file entries copied
// in the kernel and hashed as they stand in the archive; a write-only one gets them through one
// read of the source; an appending one (O_APPEND) gets each source read whole into memory
// first. After any error the writer is spent and the file holds a partial archive, which the
// caller discards.
class ZipWriter {
 public:
  // Every entry gets `unix_ms` as its modification time.
  ZipWriter(int fd, std::uint64_t unix_ms);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // One stored entry holding `data`.
  [[nodiscard]] std::expected<void, ZipError> add_bytes(std::string_view name,
                                                        std::span<const std::uint8_t> data);

  // One stored entry holding the whole content of `source_fd` (from offset 0), which must be
  // exactly `expected_size` bytes: false, and the writer spent, when it holds another number.
  // The data is copied before this returns (the source may then be closed); its hashing may
  // still be running.
  [[nodiscard]] std::expected<bool, ZipError> add_file(std::string_view name, int source_fd,
                                                       std::uint64_t expected_size);

  // Waits until every add_file entry is hashed and returns their SHA-256 in the order they were
  // added, taken from the bytes in the archive. finish() needs this done (it calls it itself).
  [[nodiscard]] std::expected<std::vector<Digest32>, ZipError> file_digests();

  // The central directory and the end record. Returns the file position after the archive.
  [[nodiscard]] std::expected<std::uint64_t, ZipError> finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  // The hashing of one add_file entry, filled in by a worker or at once.
  struct Hashed {
    std::size_t entry = 0;
    bool done = false;
    std::uint32_t crc = 0;
    Digest32 sha256{};
    std::optional<ZipError> error;
  };

  [[nodiscard]] std::expected<void, ZipError> start();
  [[nodiscard]] std::expected<void, ZipError> begin_entry(std::string_view name, std::uint64_t size,
                                                          std::uint32_t crc);
  [[nodiscard]] std::expected<void, ZipError> write(std::span<const std::uint8_t> data);
  [[nodiscard]] std::expected<bool, ZipError> add_file_buffered(std::string_view name,
                                                                int source_fd,
                                                                std::uint64_t expected_size);

  int fd_;
  DosDateTime stamp_;
  bool started_ = false;
  bool failed_ = false;
  bool append_only_ = false;  // O_APPEND: only sequential writes land where they should
  bool readable_ = false;     // the archive can be read back (O_RDWR)
  std::uint64_t position_ = 0;
  std::vector<Entry> entries_;
  std::deque<Hashed> hashed_;         // stable addresses for the workers
  std::size_t collected_ = 0;         // hashed_ entries whose CRC is in place
  std::vector<std::uint8_t> buffer_;  // whole source files, for an appending file only
  std::unique_ptr<ZipHashWorkers> workers_;
};

// One entry as the central directory describes it.
struct ZipEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated, ...
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_header_offset = 0;
  std::uint64_t data_offset = 0;  // after the local header, its name and extra field
};

struct ZipLimits {
  std::uint64_t max_entries = 65'535;
  std::uint64_t max_central_directory_bytes = 8'388'608;
};

class ZipReader {
 public:
  // Reads the end record and the central directory of the `size`-byte file and checks every
  // local header against them. Format for every structural fault and every broken limit.
  [[nodiscard]] static std::expected<ZipReader, ZipError> open(int fd, std::uint64_t size,
                                                               const ZipLimits& limits);

  // The entries in central-directory order.
  [[nodiscard]] std::span<const ZipEntry> entries() const { return entries_; }

  // The data of a stored entry (Format for another method or more than `max_bytes`), its
  // CRC-32 checked (Crc).
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, ZipError> read(
      const ZipEntry& entry, std::uint64_t max_bytes) const;

  // Where extract() puts entry i: an empty file the caller has just created, ideally open for
  // reading too (then the copy runs in the kernel); an error stops the extraction.
  using ExtractTarget = std::function<std::expected<fs::UniqueFd, ZipError>(std::size_t)>;

  // Copies each of `entries` (stored ones only) into the file `target` gives for its index,
  // checks the CRC-32 of what landed there (Crc), flushes the file to the storage device and
  // closes it; returns the SHA-256 of each, in order. The first failing entry in order decides
  // the error.
  [[nodiscard]] std::expected<std::vector<Digest32>, ZipError> extract(
      std::span<const ZipEntry> entries, const ExtractTarget& target) const;

 private:
  ZipReader(int fd, std::vector<ZipEntry> entries) : fd_(fd), entries_(std::move(entries)) {}

  int fd_;
  std::vector<ZipEntry> entries_;
};

}  // namespace tamberlyn::vault
