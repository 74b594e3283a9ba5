#include "pair/received_snapshot.h"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>

#include "common/fs.h"
#include "common/unicode.h"
#include "vault/backup/zip.h"
#include "vault/file/attachment.h"
#include "vault/file/envelope.h"
#include "vault/model/validate.h"

namespace tamberlyn::pair {

namespace {

constexpr std::uint64_t kMaxSnapshotEntries = 16'385;
constexpr std::uint64_t kMaxSnapshotDirectoryBytes = 8'388'608;
constexpr std::string_view kVaultEntryName = "vault.tmbl";
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;

std::unexpected<std::string> refuse() { return pair_failure(kReceivedUnreadableText); }

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// The end record's fields as the offering side writes them: one disk, no comment, 1 to 16,385
// entries, a central directory of at most 8 MiB that ends where the record begins.
bool end_record_acceptable(const std::array<std::uint8_t, 22>& end, std::uint64_t size) {
  const std::uint64_t entries = le16(end.data() + 10);
  const std::uint64_t directory_bytes = le32(end.data() + 12);
  const std::uint64_t directory_offset = le32(end.data() + 16);
  return le32(end.data()) == kEndRecordSignature && le16(end.data() + 4) == 0 &&
         le16(end.data() + 6) == 0 && le16(end.data() + 8) == entries && entries >= 1 &&
         entries <= kMaxSnapshotEntries && directory_bytes <= kMaxSnapshotDirectoryBytes &&
         directory_offset + directory_bytes == size - vault::kZipEndRecordBytes &&
         le16(end.data() + 20) == 0;
}

bool stored_entry_of_size(const vault::ZipEntry& entry, std::uint64_t size) {
  return entry.method == 0 && entry.compressed_size == entry.uncompressed_size &&
         entry.uncompressed_size == size;
}

// Writes one verified attachment into the directory and points the blob at it.
PairResult<void> read_snapshot_attachment(vault::Blob& blob, const vault::ZipReader& reader,
                                          const vault::ZipEntry& entry,
                                          const std::shared_ptr<ReceivedDirectory>& dir) {
  if (blob.id.is_nil() || blob.bytes < vault::kMinBlobBytes || blob.bytes > vault::kMaxBlobBytes) {
    return refuse();
  }
  auto data = reader.read(entry, blob.bytes);
  if (!data || !vault::blob_digest_matches(blob, *data)) return refuse();
  const std::string file_name = vault::attachment_file_name(blob.id);
  if (!vault::create_private_file_with_bytes(dir->path() / file_name, *data)) return refuse();
  blob.location = ReceivedDirectory::file_location(dir, file_name);
  return {};
}

PairResult<ReceivedVault> read_bare_envelope(int fd, std::uint64_t size) {
  if (size > vault::kMaxEnvelopeBytes) return refuse();
  std::vector<std::uint8_t> bytes(size);
  if (!fs::read_exact_at(fd, bytes, 0)) return refuse();
  auto envelope = vault::parse_vault_envelope(bytes);
  if (!envelope || !envelope->attachments.empty()) return refuse();
  ReceivedVault received;
  received.envelope = std::move(*envelope);
  return received;
}

}  // namespace

PairResult<ReceivedVault> read_received_snapshot(int store_fd) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return refuse();
  return read_received_snapshot(store_fd, temp);
}

PairResult<ReceivedVault> read_received_snapshot(int store_fd,
                                                 const std::filesystem::path& temp_dir) {
  auto end = fs::seek(store_fd, 0, SEEK_END);
  if (!end || *end < 1 || *end > 2'147'483'648ULL) return refuse();
  const std::uint64_t size = *end;
  if (!fs::seek(store_fd, 0, SEEK_SET)) return refuse();

  std::array<std::uint8_t, 4> magic{};
  const bool has_magic = size >= 4 && fs::read_exact_at(store_fd, magic, 0).has_value();
  if (!has_magic || le32(magic.data()) != vault::kZipLocalHeaderSignature) {
    return read_bare_envelope(store_fd, size);
  }

  if (size < vault::kZipEndRecordBytes) return refuse();
  std::array<std::uint8_t, 22> end_record{};
  if (!fs::read_exact_at(store_fd, end_record, size - vault::kZipEndRecordBytes) ||
      !end_record_acceptable(end_record, size)) {
    return refuse();
  }
  const std::uint64_t total = le16(end_record.data() + 10);

  vault::ZipLimits limits;
  limits.max_entries = kMaxSnapshotEntries;
  limits.max_central_directory_bytes = kMaxSnapshotDirectoryBytes;
  auto reader = vault::ZipReader::open(store_fd, size, limits);
  if (!reader || reader->entries().size() != total) return refuse();
  const auto entries = reader->entries();

  const vault::ZipEntry& first = entries[0];
  if (!unicode::is_valid_utf8(first.name) || first.name != kVaultEntryName || first.method != 0 ||
      first.uncompressed_size > vault::kMaxEnvelopeBytes ||
      first.compressed_size != first.uncompressed_size) {
    return refuse();
  }
  auto envelope_bytes = reader->read(first, vault::kMaxEnvelopeBytes);
  if (!envelope_bytes) return refuse();
  auto envelope = vault::parse_vault_envelope(*envelope_bytes);
  drop_zeroizing_bytes(*envelope_bytes);
  if (!envelope || envelope->attachments.size() + 1 != total) return refuse();

  ReceivedVault received;
  received.envelope = std::move(*envelope);
  if (received.envelope.attachments.empty()) return received;

  auto temp_fd = fs::open_directory(temp_dir);
  if (!temp_fd) return refuse();
  auto name = fs::create_unique_directory_at(temp_fd->get(), vault::kEncryptedTempDirPrefix);
  if (!name) return refuse();
  // From here on the directory goes with the last holder, on a refusal at once.
  received.directory = ReceivedDirectory::adopt(temp_dir / *name);

  for (std::size_t i = 0; i < received.envelope.attachments.size(); ++i) {
    vault::Blob& blob = received.envelope.attachments[i];
    const vault::ZipEntry& entry = entries[i + 1];
    if (!unicode::is_valid_utf8(entry.name) || entry.name != vault::format_attachment_entry_name(blob) ||
        !stored_entry_of_size(entry, blob.bytes)) {
      return refuse();
    }
    if (auto ok = read_snapshot_attachment(blob, *reader, entry, received.directory); !ok) {
      return std::unexpected(std::move(ok).error());
    }
  }
  return received;
}

}  // namespace tamberlyn::pair
