#include "records/rules.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>
#include <unordered_set>

#include "common/bytes.h"
#include "common/result.h"
#include "common/unicode.h"
#include "vault/model/audit_log.h"
#include "vault/model/failure.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::FieldKind;

namespace {

using vault::failure::invalid;

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// Full lower-case mapping in the root locale, which maps a capital sigma to the final form at
// the end of a word. Text ICU cannot map is compared as it stands.
std::string lower_case(std::string_view text) {
  if (is_plain_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size() * 3 + 1, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

bool same_folder(const std::optional<Uuid>& a, const std::optional<Uuid>& b) { return a == b; }

// The label keys of the records that a label of this folder and kind is compared with.
std::unordered_set<std::string> comparable_label_keys(const VaultDocument& document,
                                                      const std::optional<Uuid>& folder,
                                                      RecordKind kind,
                                                      const std::optional<Uuid>& excluded) {
  const bool standalone = kind == RecordKind::Standalone;
  std::unordered_set<std::string> keys;
  for (const VaultRecord& record : document.records) {
    if (excluded && record.id == *excluded) continue;
    if (record.standalone != standalone || !same_folder(record.folder_id, folder)) continue;
    keys.insert(label_key(record.label));
  }
  return keys;
}

std::size_t media_field_count(std::span<const SecretField> fields) {
  std::size_t n = 0;
  for (const SecretField& f : fields) n += f.kind == FieldKind::Image || f.kind == FieldKind::File;
  return n;
}

}  // namespace

std::string label_key(std::string_view label) {
  return lower_case(unicode::trim_white_space(label));
}

std::string numbered_label(std::string_view label, std::uint64_t n) {
  std::string out(unicode::trim_white_space(label));
  out += " (";
  out += std::to_string(n);
  out += ')';
  return out;
}

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

bool record_label_taken(const VaultDocument& document, std::string_view label,
                        const std::optional<Uuid>& folder, RecordKind kind,
                        const std::optional<Uuid>& excluded) {
  const bool standalone = kind == RecordKind::Standalone;
  const std::string key = label_key(label);
  for (const VaultRecord& record : document.records) {
    if (excluded && record.id == *excluded) continue;
    if (record.standalone != standalone || !same_folder(record.folder_id, folder)) continue;
    if (label_key(record.label) == key) return true;
  }
  return false;
}

std::expected<std::string, VaultError> make_unique_record_label(
    const VaultDocument& document, std::string_view label, const std::optional<Uuid>& folder,
    RecordKind kind, const std::optional<Uuid>& excluded) {
  // One pass over the records for the keys, then each tried label against them.
  const std::unordered_set<std::string> taken =
      comparable_label_keys(document, folder, kind, excluded);
  if (!taken.contains(label_key(label))) return std::string(label);
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = numbered_label(label, n);
    if (taken.contains(label_key(candidate))) continue;
    if (candidate.size() > vault::kMaxRecordLabelBytes) return invalid(kRecordLabelMessage);
    return candidate;
  }
}

void make_field_labels_unique(std::span<SecretField> fields) {
  std::unordered_set<std::string> seen;
  for (SecretField& field : fields) {
    std::string key = label_key(field.label);
    if (seen.insert(key).second) continue;
    for (std::uint64_t n = 2;; ++n) {
      std::string candidate = numbered_label(field.label, n);
      std::string candidate_key = label_key(candidate);
      if (seen.contains(candidate_key)) continue;
      drop_zeroizing_bytes(field.label);
      field.label = std::move(candidate);
      seen.insert(std::move(candidate_key));
      break;
    }
  }
}

std::expected<void, VaultError> validate_record_fields(std::span<const SecretField> fields) {
  if (fields.size() > vault::kMaxFieldsPerRecord) return invalid(kFieldCountMessage);
  if (media_field_count(fields) > kMaxMediaFieldsPerRecord) return invalid(kMediaCountMessage);
  std::unordered_set<Uuid> handles;
  for (const SecretField& field : fields) {
    TMBL_TRY_VOID(vault::validate_secret_field(field));
    if (!handles.insert(field.handle).second) return invalid(kDuplicateFieldMessage);
  }
  return {};
}

void assign_management_slots(std::span<VaultRecord> records) {
  std::unordered_set<std::uint64_t> used;
  for (const VaultRecord& record : records) {
    for (const SecretField& field : record.fields) {
      if (field.management_slot != 0) used.insert(field.management_slot);
    }
  }
  // The lowest free number only grows as fields take them, so one candidate walks up.
  std::uint64_t next = 1;
  for (VaultRecord& record : records) {
    for (SecretField& field : record.fields) {
      if (field.management_slot != 0) continue;
      while (used.contains(next)) ++next;
      field.management_slot = next;
      used.insert(next);
      ++next;
    }
  }
}

std::expected<Uuid, VaultError> insert_record(VaultDocument& document, std::string label,
                                              std::vector<SecretField> fields,
                                              std::optional<Uuid> folder, const WallClock& clock) {
  make_field_labels_unique(fields);
  TMBL_TRY_VOID(validate_record_fields(fields));
  std::unordered_set<Uuid> handles;
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) handles.insert(field.handle);
  }
  for (const SecretField& field : fields) {
    if (!handles.insert(field.handle).second) return invalid(kDuplicateFieldMessage);
  }

  VaultRecord record;
  record.id = Uuid::v4();
  record.label = std::move(label);
  record.fields = std::move(fields);
  record.folder_id = folder;
  record.updated_at_ms = clock.now_ms();
  const Uuid id = record.id;
  document.records.push_back(std::move(record));
  assign_management_slots(document.records);
  TMBL_TRY_VOID(vault::append_audit_event(document, AuditActorKind::User, AuditAction::Create,
                                          id.to_string(), "ok", clock));
  return id;
}

std::expected<Uuid, VaultError> create_named_record(VaultDocument& document, std::string label,
                                                    std::vector<SecretField> fields,
                                                    std::optional<Uuid> folder,
                                                    const WallClock& clock) {
  if (label.size() > vault::kMaxRecordLabelBytes || is_blank(label)) {
    return invalid(kRecordLabelMessage);
  }
  if (!folder && !document.folders.empty()) folder = document.folders.front().id;
  if (folder) {
    bool found = false;
    for (const vault::VaultFolder& f : document.folders) found = found || f.id == *folder;
    if (!found) return invalid(kFolderNotFoundMessage);
  }
  std::string stored =
      TMBL_TRY(make_unique_record_label(document, label, folder, RecordKind::Grouped, {}));
  return insert_record(document, std::move(stored), std::move(fields), folder, clock);
}

SecretField new_secret_field(std::string label, std::span<const std::uint8_t> value,
                             const WallClock& clock) {
  SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.label = std::move(label);
  field.value.assign(value.begin(), value.end());
  field.updated_at_ms = clock.now_ms();
  return field;
}

VaultRecord* find_record(VaultDocument& document, const Uuid& id) {
  for (VaultRecord& record : document.records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

}  // namespace tamberlyn::records
