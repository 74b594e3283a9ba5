#include "vault/model/validate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "common/crypto.h"
#include "common/result.h"
#include "common/side_task.h"
#include "common/time.h"
#include "common/unicode.h"
#include "common/uuid.h"
#include "vault/model/audit_log.h"
#include "vault/model/opening_threads.h"

namespace tamberlyn::vault {

namespace {

constexpr std::array<std::string_view, 11> kImageMediaTypes = {
    "image/png",   "image/jpeg",         "image/gif",
    "image/webp",  "image/bmp",          "image/x-icon",
    "image/tiff",  "image/x-targa",      "image/x-portable-anymap",
    "image/x-qoi", "image/vnd.radiance",
};

constexpr std::array<std::string_view, 8> kFileMediaTypes = {
    "audio/mpeg", "audio/wav", "audio/ogg",  "audio/mp4",
    "audio/flac", "video/mp4", "video/webm", "video/quicktime",
};

std::unexpected<VaultError> invalid_format() {
  return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
}

std::unexpected<VaultError> invalid_input(std::string_view message) {
  return std::unexpected(VaultError::invalid_input(message));
}

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

// At most `max_bytes` as stored, and something left after trimming white space.
bool is_name_ok(std::string_view text, std::size_t max_bytes) {
  return text.size() <= max_bytes && !is_blank(text);
}

std::string_view as_string_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_digit);
}

bool is_number_text(std::string_view text) {
  std::string_view rest = unicode::trim_white_space(text);
  while (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return all_ascii_digits(rest);
  return all_ascii_digits(rest.substr(0, dot)) && all_ascii_digits(rest.substr(dot + 1));
}

bool is_date_text(std::string_view text) {
  const std::string_view d = unicode::trim_white_space(text);
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_ascii_digit(d[i])) return false;
  }
  const int month = (d[5] - '0') * 10 + (d[6] - '0');
  const int day = (d[8] - '0') * 10 + (d[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// An attachment descriptor, whose value lives in an encrypted file.
std::expected<void, VaultError> validate_attachment_field(const SecretField& field) {
  const Attachment& a = *field.attachment;
  if (a.blob.id.is_nil() || a.blob.bytes < kMinBlobBytes || a.blob.bytes > kMaxBlobBytes) {
    return invalid_format();
  }
  // blob.bytes >= 41 here, so the subtraction cannot wrap.
  if (a.plaintext_bytes == 0 || a.blob.bytes - kAttachmentOverheadBytes != a.plaintext_bytes) {
    return invalid_format();
  }
  if (!field.value.empty()) return invalid_format();
  const std::string_view media = field.media_type ? std::string_view(*field.media_type) : "";
  switch (field.kind) {
    case FieldKind::Text:
      return invalid_format();
    case FieldKind::Image:
      if (a.plaintext_bytes > kMaxImageBytes || !field.media_type ||
          !is_allowed_image_media_type(media)) {
        return invalid_format();
      }
      return {};
    case FieldKind::File:
      if (a.plaintext_bytes > kMaxFileBytes || !field.media_type || !is_allowed_media_type(media)) {
        return invalid_format();
      }
      return {};
  }
  return invalid_format();
}

std::expected<void, VaultError> validate_inline_field(const SecretField& field) {
  const std::size_t size = field.value.size();
  switch (field.kind) {
    case FieldKind::Text:
      if (field.media_type || size > kMaxTextValueBytes) {
        return invalid_input(kFieldValueSizeMessage);
      }
      if (!check_typed_text_value(field.input_kind, field.value)) {
        switch (field.input_kind) {
          case InputKind::Number:
            return invalid_input(kFieldNumberMessage);
          case InputKind::Date:
            return invalid_input(kFieldDateMessage);
          case InputKind::Text:
          case InputKind::Password:
          case InputKind::ApiKey:
            // Only text that is not UTF-8 fails here; a date message would mislead.
            return invalid_input(kFieldValueSizeMessage);
        }
      }
      return {};
    case FieldKind::Image:
      if (!field.media_type || !is_allowed_image_media_type(*field.media_type) || size == 0 ||
          size > kMaxImageBytes) {
        return invalid_input(kFieldImageMessage);
      }
      return {};
    case FieldKind::File:
      if (!field.media_type || !is_allowed_media_type(*field.media_type) || size == 0 ||
          size > kMaxFileBytes || !media_bytes_match_type(*field.media_type, field.value)) {
        return invalid_input(kFieldFileMessage);
      }
      return {};
  }
  return invalid_format();
}

}  // namespace

bool check_typed_text_value(InputKind input_kind, std::span<const std::uint8_t> value) {
  if (value.empty()) return true;
  const std::string_view text = as_string_view(value);
  if (!unicode::is_valid_utf8(text)) return false;
  switch (input_kind) {
    case InputKind::Number:
      return is_number_text(text);
    case InputKind::Date:
      return is_date_text(text);
    case InputKind::Text:
    case InputKind::Password:
    case InputKind::ApiKey:
      return true;
  }
  return false;
}

bool is_allowed_image_media_type(std::string_view media_type) {
  return std::find(kImageMediaTypes.begin(), kImageMediaTypes.end(), media_type) !=
         kImageMediaTypes.end();
}

bool is_allowed_media_type(std::string_view media_type) {
  return std::find(kFileMediaTypes.begin(), kFileMediaTypes.end(), media_type) !=
         kFileMediaTypes.end();
}

bool media_bytes_match_type(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  if (media_type == "audio/wav") return starts_with(bytes, "RIFF") && starts_with(bytes, "WAVE", 8);
  if (media_type == "audio/ogg") return starts_with(bytes, "OggS");
  if (media_type == "audio/flac") return starts_with(bytes, "fLaC");
  if (media_type == "video/webm") return starts_with(bytes, "\x1a\x45\xdf\xa3");
  if (media_type == "audio/mp4" || media_type == "video/mp4" || media_type == "video/quicktime") {
    return starts_with(bytes, "ftyp", 4);
  }
  if (media_type == "audio/mpeg") {
    return starts_with(bytes, "ID3") || (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] >= 0xE0);
  }
  return false;
}

std::expected<void, VaultError> validate_secret_field(const SecretField& field) {
  if (!is_name_ok(field.label, kMaxFieldLabelBytes) ||
      field.description.size() > kMaxFieldDescriptionBytes) {
    return invalid_input(kFieldLabelMessage);
  }
  if (field.attachment) return validate_attachment_field(field);
  return validate_inline_field(field);
}

bool insert_seen_slot(std::unordered_set<std::uint64_t>& seen, std::uint64_t slot) {
  return !seen.insert(slot).second;
}

namespace {

// Any order finds repeats: two 64-bit halves compare faster than sixteen bytes.
bool uuid_before(const Uuid& a, const Uuid& b) {
  std::array<std::uint64_t, 2> ha, hb;
  std::memcpy(ha.data(), a.bytes.data(), sizeof ha);
  std::memcpy(hb.data(), b.bytes.data(), sizeof hb);
  return ha < hb;
}

// The per-record checks of a run of records, and its ids, handles and slots, sorted, to check
// for repeats across the document.
struct RecordRunCheck {
  bool ok = true;
  std::vector<Uuid> record_ids;
  std::vector<Uuid> handles;
  std::vector<std::uint64_t> slots;
};

RecordRunCheck check_record_run(std::span<const VaultRecord> records, std::size_t field_count,
                                const std::unordered_set<Uuid>& folder_ids) {
  RecordRunCheck c;
  c.record_ids.reserve(records.size());
  c.handles.reserve(field_count);
  c.slots.reserve(field_count);
  for (const auto& record : records) {
    c.record_ids.push_back(record.id);
    c.ok = is_name_ok(record.label, kMaxRecordLabelBytes) &&
           record.fields.size() <= kMaxFieldsPerRecord &&
           (!record.folder_id || folder_ids.contains(*record.folder_id)) &&
           (!record.standalone || record.fields.size() == 1);
    if (!c.ok) return c;
    for (const auto& field : record.fields) {
      // Which rule a field broke is not told at this level.
      c.ok = validate_secret_field(field).has_value() && field.management_slot != 0;
      if (!c.ok) return c;
      c.handles.push_back(field.handle);
      c.slots.push_back(field.management_slot);
    }
  }
  // Sorted on the run's own thread; the runs' lists are then merged.
  std::sort(c.record_ids.begin(), c.record_ids.end(), uuid_before);
  std::sort(c.handles.begin(), c.handles.end(), uuid_before);
  std::sort(c.slots.begin(), c.slots.end());
  return c;
}

// Adds the sorted `from` to the sorted `to`, which stays sorted.
template <class T, class Less>
void merge_sorted(std::vector<T>& to, const std::vector<T>& from, Less less) {
  std::vector<T> merged(to.size() + from.size());
  std::merge(to.begin(), to.end(), from.begin(), from.end(), merged.begin(), less);
  to = std::move(merged);
}

template <class T>
bool has_repeats(const std::vector<T>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// From this many fields on, the checks may share the records among threads.
constexpr std::size_t kSharedCheckFields = 4096;

bool check_repeats(const RecordRunCheck& all) {
  return !has_repeats(all.record_ids) && !has_repeats(all.handles) && !has_repeats(all.slots);
}
}  // namespace

void ensure_default_folder(VaultDocument& document, const WallClock& clock) {
  if (document.folders.empty()) {
    document.folders.push_back(VaultFolder{.id = Uuid::v4(),
                                           .name = std::string(kDefaultFolderName),
                                           .updated_at_ms = clock.now_ms()});
  }
  std::unordered_set<Uuid> folder_ids;
  folder_ids.reserve(document.folders.size());
  for (const auto& folder : document.folders) folder_ids.insert(folder.id);
  const Uuid first = document.folders.front().id;
  for (auto& record : document.records) {
    if (!record.folder_id || !folder_ids.contains(*record.folder_id)) record.folder_id = first;
  }
}

void ensure_default_folder(VaultDocument& document) {
  ensure_default_folder(document, system_wall_clock());
}

std::expected<void, VaultError> check_vault_document(const VaultDocument& document) {
  return check_vault_document(document, 1);
}

std::expected<void, VaultError> check_vault_document(const VaultDocument& document,
                                                     std::size_t threads) {
  if (document.format_version != kVaultDocumentFormatVersion) return invalid_format();
  const std::uint64_t auto_lock = document.settings.auto_lock_seconds;
  if (auto_lock != 0 && (auto_lock < kMinAutoLockSeconds || auto_lock > kMaxAutoLockSeconds)) {
    return invalid_format();
  }

  if (document.folders.size() > kMaxFolders) return invalid_format();
  std::unordered_set<Uuid> folder_ids;
  folder_ids.reserve(document.folders.size());
  for (const auto& folder : document.folders) {
    if (!folder_ids.insert(folder.id).second) return invalid_format();
    if (!is_name_ok(folder.name, kMaxFolderNameBytes)) return invalid_format();
  }

  std::size_t field_count = 0;
  for (const auto& record : document.records) field_count += record.fields.size();
  // Uniqueness by sorting flat lists: a document holds up to tens of thousands of fields, and a
  // hash set would allocate once per element.
  const std::span<const VaultRecord> records(document.records);
  const std::size_t parts =
      field_count >= kSharedCheckFields ? std::min(threads, kMaxOpeningThreads) : 1;
  if (parts < 2) {
    RecordRunCheck all = check_record_run(records, field_count, folder_ids);
    if (!all.ok || !check_repeats(all)) return invalid_format();
    return {};
  }
  // Part k starts at the first record from which on about k shares of the fields follow;
  // fields_before[k] counts the fields ahead of it.
  std::array<std::size_t, kMaxOpeningThreads + 1> starts{};
  std::array<std::size_t, kMaxOpeningThreads + 1> fields_before{};
  for (std::size_t k = 1, r = 0, before = 0; k <= parts; ++k) {
    const std::size_t share = k == parts ? field_count : field_count / parts * k;
    for (; r < records.size() && before < share; ++r) before += records[r].fields.size();
    starts[k] = k == parts ? records.size() : r;
    fields_before[k] = before;
  }
  const auto part = [&](std::size_t k) {
    return records.subspan(starts[k], starts[k + 1] - starts[k]);
  };
  std::array<std::optional<SideTask<RecordRunCheck>>, kMaxOpeningThreads> others;
  for (std::size_t k = 1; k < parts; ++k) {
    others[k].emplace("tamberlyn-check", [&, k] {
      return check_record_run(part(k), fields_before[k + 1] - fields_before[k], folder_ids);
    });
  }
  RecordRunCheck all = check_record_run(part(0), fields_before[1], folder_ids);
  bool ok = all.ok;
  for (std::size_t k = 1; k < parts; ++k) {
    const RecordRunCheck rest = others[k]->take();
    ok = ok && rest.ok;
    if (!ok) continue;
    merge_sorted(all.record_ids, rest.record_ids, uuid_before);
    merge_sorted(all.handles, rest.handles, uuid_before);
    merge_sorted(all.slots, rest.slots, std::less<>());
  }
  if (!ok || !check_repeats(all)) return invalid_format();
  return {};
}

std::expected<void, VaultError> validate_vault_document(VaultDocument& document,
                                                        const WallClock& clock) {
  return validate_vault_document(document, clock, 1);
}

std::expected<void, VaultError> validate_vault_document(VaultDocument& document,
                                                        const WallClock& clock,
                                                        std::size_t threads) {
  TMBL_TRY_VOID(check_vault_document(document, threads));
  while (document.audit.size() > kAuditMaxHeldEntries) {
    const std::size_t before = document.audit.size();
    TMBL_TRY_VOID(compact_audit_log(document));
    // A fold always removes entries at this size; never spin if it did not.
    if (document.audit.size() >= before) return invalid_format();
  }

  ensure_default_folder(document, clock);
  return {};
}

std::expected<void, VaultError> validate_vault_document(VaultDocument& document) {
  return validate_vault_document(document, system_wall_clock());
}

std::expected<void, VaultError> check_attachment_set(std::vector<VaultRecord>& records,
                                                     std::span<const Blob> blobs) {
  std::unordered_map<Uuid, const Blob*> by_id;
  by_id.reserve(blobs.size());
  for (const Blob& blob : blobs) {
    if (!by_id.emplace(blob.id, &blob).second) return invalid_format();
  }

  // Everything is checked before any attachment takes over a file location.
  std::unordered_set<Uuid> used;
  used.reserve(blobs.size());
  for (const auto& record : records) {
    for (const auto& field : record.fields) {
      if (!field.attachment) continue;
      if (blobs.empty()) return invalid_format();
      const Blob& named = field.attachment->blob;
      auto it = by_id.find(named.id);
      if (it == by_id.end()) return invalid_format();
      const Blob& listed = *it->second;
      if (listed.id != named.id || listed.bytes != named.bytes ||
          !crypto::constant_time_equal(listed.digest, named.digest)) {
        return std::unexpected(VaultError(VaultErrorKind::AuthenticationFailed));
      }
      used.insert(named.id);
    }
  }
  if (used.size() != blobs.size()) {
    return std::unexpected(VaultError(VaultErrorKind::AuthenticationFailed));
  }

  for (auto& record : records) {
    for (auto& field : record.fields) {
      if (field.attachment) {
        field.attachment->blob.location = by_id.find(field.attachment->blob.id)->second->location;
      }
    }
  }
  return {};
}

}  // namespace tamberlyn::vault
