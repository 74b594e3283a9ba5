#include "chatgpt_tunnel/zip_entry.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "chatgpt_tunnel/private_path.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kStrongEncryptionFlag = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;

std::unexpected<Refusal> zip_failure() { return std::unexpected(Refusal(kTunnelFilesText)); }

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The last end record whose comment reaches exactly to the end of the archive.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> archive) {
  if (archive.size() < kEndBytes) return std::nullopt;
  const std::size_t last = archive.size() - kEndBytes;
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (std::size_t at = last + 1; at-- > first;) {
    if (le32(archive, at) == kEndSignature && at + kEndBytes + le16(archive, at + 20) == archive.size()) {
      return at;
    }
  }
  return std::nullopt;
}

// Raw DEFLATE data into at most `cap` bytes; none when it is broken or does not end in the
// data given.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> data, std::uint64_t cap) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(cap));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(cap);
  int rc = Z_OK;
  while (rc == Z_OK && stream.avail_out > 0) rc = inflate(&stream, Z_NO_FLUSH);
  const std::size_t produced = static_cast<std::size_t>(cap - stream.avail_out);
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<ReleaseZip, Refusal> ReleaseZip::open(std::span<const std::uint8_t> archive) {
  const auto end = find_end_record(archive);
  if (!end) return zip_failure();
  const std::uint16_t disk = le16(archive, *end + 4);
  const std::uint16_t directory_disk = le16(archive, *end + 6);
  const std::uint16_t disk_entries = le16(archive, *end + 8);
  const std::uint16_t total_entries = le16(archive, *end + 10);
  const std::uint32_t directory_size = le32(archive, *end + 12);
  const std::uint32_t directory_offset = le32(archive, *end + 16);
  // ZIP64 marks its end record with all-ones fields; we take none.
  if (disk != 0 || directory_disk != 0 || disk_entries != total_entries ||
      total_entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    return zip_failure();
  }
  if (static_cast<std::uint64_t>(directory_offset) + directory_size > *end) return zip_failure();

  std::vector<ReleaseZipEntry> entries;
  std::size_t at = directory_offset;
  const std::size_t directory_end = static_cast<std::size_t>(directory_offset) + directory_size;
  for (std::uint32_t i = 0; i < total_entries; ++i) {
    if (directory_end - at < kCentralBytes || le32(archive, at) != kCentralSignature) {
      return zip_failure();
    }
    ReleaseZipEntry entry;
    entry.flags = le16(archive, at + 8);
    entry.method = le16(archive, at + 10);
    entry.crc32 = le32(archive, at + 16);
    entry.compressed_size = le32(archive, at + 20);
    entry.uncompressed_size = le32(archive, at + 24);
    const std::size_t name_bytes = le16(archive, at + 28);
    const std::size_t extra_bytes = le16(archive, at + 30);
    const std::size_t comment_bytes = le16(archive, at + 32);
    entry.local_header_offset = le32(archive, at + 42);
    if (directory_end - at - kCentralBytes < name_bytes + extra_bytes + comment_bytes) {
      return zip_failure();
    }
    if (entry.compressed_size == 0xFFFFFFFF || entry.uncompressed_size == 0xFFFFFFFF ||
        entry.local_header_offset == 0xFFFFFFFF) {
      return zip_failure();
    }
    const auto* name = reinterpret_cast<const char*>(archive.data() + at + kCentralBytes);
    entry.name.assign(name, name_bytes);
    entries.push_back(std::move(entry));
    at += kCentralBytes + name_bytes + extra_bytes + comment_bytes;
  }
  if (at != directory_end) return zip_failure();
  return ReleaseZip(archive, std::move(entries), directory_offset);
}

std::expected<std::vector<std::uint8_t>, Refusal> ReleaseZip::read(std::string_view name,
                                                                   std::uint64_t limit) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const ReleaseZipEntry& e) { return e.name == name; });
  if (found == entries_.end()) return zip_failure();
  const ReleaseZipEntry& entry = *found;
  if (entry.name.ends_with('/') || entry.name.ends_with('\\')) return zip_failure();
  if ((entry.flags & (kEncryptedFlag | kStrongEncryptionFlag)) != 0) return zip_failure();
  if (entry.uncompressed_size > limit || limit >= std::numeric_limits<std::uint32_t>::max()) {
    return zip_failure();
  }

  // The local header names the same entry; its data lies before the central directory.
  const std::uint64_t header = entry.local_header_offset;
  if (header + kLocalBytes > directory_offset_ || le32(archive_, header) != kLocalSignature) {
    return zip_failure();
  }
  const std::uint64_t data_at =
      header + kLocalBytes + le16(archive_, header + 26) + le16(archive_, header + 28);
  if (data_at > directory_offset_ || entry.compressed_size > directory_offset_ - data_at) {
    return zip_failure();
  }
  const std::span<const std::uint8_t> data =
      archive_.subspan(static_cast<std::size_t>(data_at),
                       static_cast<std::size_t>(entry.compressed_size));

  std::vector<std::uint8_t> content;
  if (entry.method == kMethodStored) {
    if (entry.compressed_size != entry.uncompressed_size) return zip_failure();
    content.assign(data.begin(), data.end());
  } else if (entry.method == kMethodDeflate) {
    auto inflated = inflate_raw(data, limit + 1);
    if (!inflated) return zip_failure();
    content = std::move(*inflated);
  } else {
    return zip_failure();
  }
  if (content.size() == 0 || content.size() > limit || content.size() != entry.uncompressed_size) {
    return zip_failure();
  }
  const auto crc = ::crc32(0L, content.data(), static_cast<uInt>(content.size()));
  if (static_cast<std::uint32_t>(crc) != entry.crc32) return zip_failure();
  return content;
}

std::expected<std::vector<std::uint8_t>, Refusal> read_zip_entry(
    std::span<const std::uint8_t> archive, std::string_view name, std::uint64_t limit) {
  auto zip = ReleaseZip::open(archive);
  if (!zip) return std::unexpected(std::move(zip).error());
  return zip->read(name, limit);
}

}  // namespace tamberlyn::chatgpt_tunnel
