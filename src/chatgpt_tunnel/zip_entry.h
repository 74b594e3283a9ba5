// A reader of the tunnel client's release archive held in memory: the end record (a comment
// allowed), the central directory and, for the entries asked for by exact name, their local
// headers and data, stored or DEFLATE. No ZIP64, no multi-disk archive, no encryption. Every
// failure answers kTunnelFilesText. A reader is used by one thread; it borrows the archive's
// bytes, which must outlive it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>


namespace tamberlyn::chatgpt_tunnel {

struct ReleaseZipEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

class ReleaseZip {
 public:
  // Reads the end record and the central directory.
  [[nodiscard]] static std::expected<ReleaseZip, Refusal> open(
      std::span<const std::uint8_t> archive);

  [[nodiscard]] std::span<const ReleaseZipEntry> entries() const { return entries_; }

  // The first entry named exactly `name`: refused when it is a directory entry (a name ending
  // in "/" or "\"), encrypted, or records more than `limit` bytes; decompressed reading at most
  // limit + 1 bytes; its CRC-32 and recorded size checked; 1 to `limit` bytes.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, Refusal> read(std::string_view name,
                                                                       std::uint64_t limit) const;

 private:
  ReleaseZip(std::span<const std::uint8_t> archive, std::vector<ReleaseZipEntry> entries,
             std::uint64_t directory_offset)
      : archive_(archive), entries_(std::move(entries)), directory_offset_(directory_offset) {}

  std::span<const std::uint8_t> archive_;
  std::vector<ReleaseZipEntry> entries_;
  std::uint64_t directory_offset_ = 0;  // entry data lies before it
};

// ReleaseZip::open(archive), then read(name, limit).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Refusal> read_zip_entry(
    std::span<const std::uint8_t> archive, std::string_view name, std::uint64_t limit);

}  // namespace tamberlyn::chatgpt_tunnel
