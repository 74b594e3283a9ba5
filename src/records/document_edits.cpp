#include "records/document_edits.h"

#include <algorithm>
#include <utility>

#include "common/bytes.h"
#include "common/crypto.h"
#include "records/record_commands.h"
#include "records/rules.h"

namespace tamberlyn::records {

using vault::SecretField;
using vault::Tombstone;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultFolder;
using vault::VaultRecord;

namespace {

void refresh_tombstone(std::vector<Tombstone>& tombstones, const Uuid& id, std::uint64_t now) {
  for (Tombstone& tombstone : tombstones) {
    if (tombstone.id == id) {
      tombstone.at_ms = now;
      tombstone.overruled = false;
      return;
    }
  }
  tombstones.push_back(Tombstone{.id = id, .at_ms = now, .overruled = false});
}

}  // namespace

std::expected<std::size_t, VaultError> find_record_index(std::span<const VaultRecord> records,
                                                         const Uuid& id) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].id == id) return i;
  }
  return std::unexpected(VaultError::invalid_input(kRecordNotFoundMessage));
}

std::optional<std::size_t> find_folder_index(std::span<const VaultFolder> folders, const Uuid& id) {
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].id == id) return i;
  }
  return std::nullopt;
}

std::expected<std::optional<Uuid>, VaultError> choose_target_folder(
    const VaultDocument& document, const std::optional<Uuid>& requested) {
  if (requested) {
    if (!find_folder_index(document.folders, *requested)) {
      return std::unexpected(VaultError::invalid_input(kFolderNotFoundMessage));
    }
    return requested;
  }
  if (document.folders.empty()) return std::nullopt;
  return document.folders.front().id;
}

VaultRecord remove_record_at(std::vector<VaultRecord>& records, std::size_t position) {
  VaultRecord record = std::move(records[position]);
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(position));
  return record;
}

SecretField remove_field_at(std::vector<SecretField>& fields, std::size_t position) {
  SecretField field = std::move(fields[position]);
  fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(position));
  return field;
}

VaultFolder remove_folder_at(std::vector<VaultFolder>& folders, std::size_t position) {
  VaultFolder folder = std::move(folders[position]);
  folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(position));
  return folder;
}

void discard_record(VaultRecord record) noexcept {
  drop_zeroizing_bytes(record.label);
  for (SecretField& field : record.fields) discard_field(std::move(field));
}

void discard_field(SecretField field) noexcept { drop_zeroizing_bytes(field.label); }

bool folder_name_taken(std::span<const VaultFolder> folders, std::string_view name,
                       const std::optional<Uuid>& excepted) {
  const std::string key = label_key(name);
  for (const VaultFolder& folder : folders) {
    if (excepted && folder.id == *excepted) continue;
    if (label_key(folder.name) == key) return true;
  }
  return false;
}

std::string make_unique_folder_name(std::span<const VaultFolder> folders, std::string_view name,
                                    const std::optional<Uuid>& excepted) {
  if (!folder_name_taken(folders, name, excepted)) return std::string(name);
  // At most 100 folders, so one of the first 101 numbers is free.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = numbered_label(name, n);
    if (!folder_name_taken(folders, candidate, excepted)) return candidate;
  }
}

void add_tombstone(VaultDocument& document, const Uuid& id, const WallClock& clock) {
  refresh_tombstone(document.tombstones, id, clock.now_ms());
}

void add_tombstones(VaultDocument& document, std::vector<Uuid> ids, const WallClock& clock) {
  const std::uint64_t now = clock.now_ms();
  for (const Uuid& id : ids) refresh_tombstone(document.tombstones, id, now);
}

Uuid placement_mark_id(const Uuid& handle) {
  static constexpr std::string_view kDomain = "tamberlyn field placement:";
  std::vector<std::uint8_t> input(kDomain.begin(), kDomain.end());
  input.insert(input.end(), handle.bytes.begin(), handle.bytes.end());
  const Digest32 digest = crypto::sha256(input);
  Uuid id;
  std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x80);  // version 8
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
  return id;
}

void mark_field_placed(VaultDocument& document, const Uuid& handle, const WallClock& clock) {
  const Uuid id = placement_mark_id(handle);
  const std::uint64_t now = clock.now_ms();
  for (Tombstone& tombstone : document.tombstones) {
    if (tombstone.id != id) continue;
    tombstone.at_ms = std::max(now, tombstone.at_ms + 1);
    tombstone.overruled = false;
    return;
  }
  document.tombstones.push_back(Tombstone{.id = id, .at_ms = now, .overruled = false});
}

}  // namespace tamberlyn::records
