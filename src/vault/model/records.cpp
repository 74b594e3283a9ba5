#include "vault/model/records.h"

#include <algorithm>

#include "common/crypto.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/model/scopes.h"

namespace tamberlyn::vault {
namespace {

constexpr std::string_view kFieldKindNames[] = {"text", "image", "file"};
constexpr std::string_view kInputKindNames[] = {"text", "password", "api_key", "number", "date"};

constexpr MemberSpec kIconMembers[] = {{"media_type", true, true}, {"bytes", true, true}};
constexpr RecordShape kIconShape{"struct RecordIcon", kIconMembers, UnknownKeys::Skip};

constexpr MemberSpec kAttachmentMembers[] = {{"blob", true, true},
                                             {"key", true, true},
                                             {"plaintext_bytes", true, true},
                                             {"plaintext_digest", true, true}};
constexpr RecordShape kAttachmentShape{"struct Attachment", kAttachmentMembers, UnknownKeys::Skip};

constexpr MemberSpec kBlobMembers[] = {
    {"id", true, true}, {"bytes", true, true}, {"digest", true, true}};
constexpr RecordShape kBlobShape{"struct Blob", kBlobMembers, UnknownKeys::Skip};

std::string_view name_of(const json::Object::value_type& member) {
  return {member.first.data(), member.first.size()};
}

void write_icon(json::Writer& out, const RecordIcon& icon) {
  out.begin_object();
  write_json_string_field(out, "media_type", icon.media_type);
  write_json_bytes_field(out, "bytes", icon.bytes);
  out.end_object();
}

}  // namespace

// ---- ExtraFields ---------------------------------------------------------------------------

ExtraFields& ExtraFields::operator=(const ExtraFields& other) {
  if (this != &other) {
    wipe();
    entries_ = other.entries_;
  }
  return *this;
}

ExtraFields& ExtraFields::operator=(ExtraFields&& other) noexcept {
  if (this != &other) {
    wipe();
    entries_ = std::move(other.entries_);
    other.entries_.clear();
  }
  return *this;
}

ExtraFields::~ExtraFields() { wipe(); }

// Short texts sit inside the string object, where the allocator's wipe does not reach.
void ExtraFields::wipe() noexcept {
  for (auto& e : entries_) secure_wipe(e.json.data(), e.json.size());
}

void ExtraFields::set(std::string_view key, const json::Value& value) {
  SecretString text;
  json::append_value(text, value);
  set_json(key, std::move(text));
}

void ExtraFields::set_json(std::string_view key, SecretString compact_json) {
  // Readers add keys in ascending order, so the end is the usual place.
  // Swapped in rather than moved, so that a short text does not stay behind in the argument.
  if (entries_.empty() || std::string_view(entries_.back().key) < key) {
    entries_.push_back(Entry{std::string(key), {}});
    entries_.back().json.swap(compact_json);
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it != entries_.end() && it->key == key) {
    secure_wipe(it->json.data(), it->json.size());
    it->json.clear();
    it->json.swap(compact_json);
  } else {
    it = entries_.insert(it, Entry{std::string(key), {}});
    it->json.swap(compact_json);
  }
}

const SecretString* ExtraFields::find(std::string_view key) const noexcept {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &it->json : nullptr;
}

void ExtraFields::clear() noexcept {
  wipe();
  entries_.clear();
}

bool ExtraFields::operator==(const ExtraFields& other) const noexcept {
  if (entries_.size() != other.entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key != other.entries_[i].key || entries_[i].json != other.entries_[i].json) {
      return false;
    }
  }
  return true;
}

// ---- Kinds ---------------------------------------------------------------------------------

std::string_view field_kind_name(FieldKind kind) noexcept {
  return kFieldKindNames[static_cast<std::size_t>(kind)];
}

std::string_view input_kind_name(InputKind kind) noexcept {
  return kInputKindNames[static_cast<std::size_t>(kind)];
}

ReadResult<FieldKind> match_field_kind_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kFieldKindNames); ++i) {
    if (kFieldKindNames[i] == name) return static_cast<FieldKind>(i);
  }
  return std::unexpected(ReadError{ScopeReadError::unknown_variant(name, kFieldKindNames).message});
}

ReadResult<InputKind> match_input_kind_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kInputKindNames); ++i) {
    if (kInputKindNames[i] == name) return static_cast<InputKind>(i);
  }
  return std::unexpected(ReadError{ScopeReadError::unknown_variant(name, kInputKindNames).message});
}

void write_field_kind_field(json::Writer& out, FieldKind kind) {
  write_json_string_field(out, "kind", field_kind_name(kind));
}

void write_input_kind_field(json::Writer& out, InputKind kind) {
  write_json_string_field(out, "input_kind", input_kind_name(kind));
}

// ---- Writers -------------------------------------------------------------------------------

void write_blob_json(json::Writer& out, const Blob& blob) {
  out.begin_object();
  write_json_uuid_field(out, "id", blob.id);
  write_json_u64_field(out, "bytes", blob.bytes);
  write_json_digest_field(out, "digest", blob.digest);
  out.end_object();
}

void write_attachment_json(json::Writer& out, const Attachment& attachment) {
  out.begin_object();
  out.key("blob");
  write_blob_json(out, attachment.blob);
  write_json_digest_field(out, "key", attachment.key.span());
  write_json_u64_field(out, "plaintext_bytes", attachment.plaintext_bytes);
  write_json_digest_field(out, "plaintext_digest", attachment.plaintext_digest);
  out.end_object();
}

void write_secret_field_json(json::Writer& out, const SecretField& field) {
  out.begin_object();
  write_json_uuid_field(out, "handle", field.handle);
  write_json_u64_field(out, "management_slot", field.management_slot);
  write_json_uuid_field(out, "revision", field.revision);
  write_json_string_field(out, "label", field.label);
  write_json_string_field(out, "description", field.description);
  write_field_kind_field(out, field.kind);
  if (field.input_kind != InputKind::Text) write_input_kind_field(out, field.input_kind);
  if (field.media_type) write_json_string_field(out, "media_type", *field.media_type);
  write_json_bool_field(out, "ai_enabled", field.ai_enabled);
  write_json_bool_field(out, "ai_value_shared", field.ai_value_shared);
  if (field.updated_at_ms != 0) write_json_u64_field(out, "updated_at_ms", field.updated_at_ms);
  if (field.access_count != 0) write_json_u64_field(out, "access_count", field.access_count);
  write_extra_fields(out, field.extra_fields);
  if (!field.value.empty()) write_json_bytes_field(out, "value", field.value);
  if (field.attachment) {
    out.key("attachment");
    write_attachment_json(out, *field.attachment);
  }
  out.end_object();
}

void write_vault_record_json(json::Writer& out, const VaultRecord& record) {
  out.begin_object();
  write_json_uuid_field(out, "id", record.id);
  write_json_string_field(out, "label", record.label);
  if (record.folder_id) write_json_uuid_field(out, "folder_id", *record.folder_id);
  if (record.standalone) write_json_bool_field(out, "standalone", true);
  out.key("fields");
  out.begin_array();
  for (const auto& field : record.fields) write_secret_field_json(out, field);
  out.end_array();
  if (record.icon) {
    out.key("icon");
    write_icon(out, *record.icon);
  }
  if (record.expanded) write_json_bool_field(out, "expanded", true);
  if (record.updated_at_ms != 0) write_json_u64_field(out, "updated_at_ms", record.updated_at_ms);
  write_extra_fields(out, record.extra_fields);
  out.end_object();
}

// ---- Readers -------------------------------------------------------------------------------

ReadResult<Blob> read_blob(const json::Value& value) {
  Blob blob;
  TMBL_TRY_VOID(
      read_record(value, kBlobShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            blob.id = TMBL_TRY(read_uuid(v));
            break;
          case 1:
            blob.bytes = TMBL_TRY(read_u64(v));
            break;
          default:
            blob.digest = TMBL_TRY(read_digest32(v));
            break;
        }
        return {};
      }));
  return blob;
}

ReadResult<Attachment> read_attachment(const json::Value& value) {
  Attachment a;
  TMBL_TRY_VOID(read_record(value, kAttachmentShape,
                            [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                              switch (i) {
                                case 0:
                                  a.blob = TMBL_TRY(read_blob(v));
                                  break;
                                case 1:
                                  a.key = TMBL_TRY(read_key32(v));
                                  break;
                                case 2:
                                  a.plaintext_bytes = TMBL_TRY(read_u64(v));
                                  break;
                                default:
                                  a.plaintext_digest = TMBL_TRY(read_digest32(v));
                                  break;
                              }
                              return {};
                            }));
  return a;
}

ReadResult<RecordIcon> read_record_icon(const json::Value& value) {
  RecordIcon icon;
  TMBL_TRY_VOID(
      read_record(value, kIconShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 0) {
          icon.media_type = TMBL_TRY(read_text(v));
        } else {
          icon.bytes = TMBL_TRY(read_byte_content(v));
        }
        return {};
      }));
  return icon;
}

ReadResult<SecretField> read_secret_field(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct SecretField"));
  SecretField f;
  bool has_handle = false, has_revision = false, has_label = false, has_kind = false;
  for (const auto& member : value.get_ref<const json::Object&>()) {
    const std::string_view key = name_of(member);
    const json::Value& v = member.second;
    if (key == "handle") {
      f.handle = TMBL_TRY(read_uuid(v));
      has_handle = true;
    } else if (key == "management_slot") {
      f.management_slot = TMBL_TRY(read_u64(v));
    } else if (key == "revision") {
      f.revision = TMBL_TRY(read_uuid(v));
      has_revision = true;
    } else if (key == "label") {
      f.label = TMBL_TRY(read_text(v));
      has_label = true;
    } else if (key == "description") {
      f.description = TMBL_TRY(read_text(v));
    } else if (key == "kind") {
      f.kind =
          static_cast<FieldKind>(TMBL_TRY(read_unit_enum(v, kFieldKindNames, "enum FieldKind")));
      has_kind = true;
    } else if (key == "input_kind") {
      f.input_kind =
          static_cast<InputKind>(TMBL_TRY(read_unit_enum(v, kInputKindNames, "enum InputKind")));
    } else if (key == "media_type") {
      f.media_type = TMBL_TRY(read_optional_text(v));
    } else if (key == "ai_enabled") {
      f.ai_enabled = TMBL_TRY(read_bool(v));
    } else if (key == "ai_value_shared") {
      f.ai_value_shared = TMBL_TRY(read_bool(v));
    } else if (key == "updated_at_ms") {
      f.updated_at_ms = TMBL_TRY(read_u64(v));
    } else if (key == "access_count") {
      f.access_count = TMBL_TRY(read_u64(v));
    } else if (key == "value") {
      f.value = TMBL_TRY(read_byte_content(v));
    } else if (key == "attachment") {
      if (v.is_null()) {
        f.attachment.reset();
      } else {
        f.attachment = TMBL_TRY(read_attachment(v));
      }
    } else if (key == "destination") {
      // An old member that is read and dropped.
    } else {
      f.extra_fields.set(key, v);
    }
  }
  if (!has_handle) return std::unexpected(missing_field_error("handle"));
  if (!has_label) return std::unexpected(missing_field_error("label"));
  if (!has_kind) return std::unexpected(missing_field_error("kind"));
  if (!has_revision) f.revision = Uuid::v4();
  return f;
}

ReadResult<VaultRecord> read_vault_record(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct VaultRecord"));
  VaultRecord r;
  bool has_id = false, has_label = false, has_fields = false;
  for (const auto& member : value.get_ref<const json::Object&>()) {
    const std::string_view key = name_of(member);
    const json::Value& v = member.second;
    if (key == "id") {
      r.id = TMBL_TRY(read_uuid(v));
      has_id = true;
    } else if (key == "label") {
      r.label = TMBL_TRY(read_text(v));
      has_label = true;
    } else if (key == "folder_id") {
      r.folder_id = TMBL_TRY(read_optional_uuid(v));
    } else if (key == "standalone") {
      r.standalone = TMBL_TRY(read_bool(v));
    } else if (key == "fields") {
      if (!v.is_array()) return std::unexpected(invalid_type_error(v, "a sequence"));
      const auto& arr = v.get_ref<const json::Array&>();
      r.fields.clear();
      r.fields.reserve(arr.size());
      for (const auto& element : arr) r.fields.push_back(TMBL_TRY(read_secret_field(element)));
      has_fields = true;
    } else if (key == "icon") {
      if (v.is_null()) {
        r.icon.reset();
      } else {
        r.icon = TMBL_TRY(read_record_icon(v));
      }
    } else if (key == "expanded") {
      r.expanded = TMBL_TRY(read_bool(v));
    } else if (key == "updated_at_ms") {
      r.updated_at_ms = TMBL_TRY(read_u64(v));
    } else {
      r.extra_fields.set(key, v);
    }
  }
  if (!has_id) return std::unexpected(missing_field_error("id"));
  if (!has_label) return std::unexpected(missing_field_error("label"));
  if (!has_fields) return std::unexpected(missing_field_error("fields"));
  return r;
}

// ---- Comparison ----------------------------------------------------------------------------

bool attachment_matches_value(const Attachment& attachment,
                              std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() != attachment.plaintext_bytes) return false;
  crypto::Sha256 hasher;
  hasher.update(plaintext);
  Digest32 digest = hasher.finish();
  const bool equal = crypto::constant_time_equal(digest, attachment.plaintext_digest);
  secure_wipe(digest.data(), digest.size());
  return equal;
}

bool field_values_equal(const SecretField& candidate, const SecretField& stored) {
  const auto& a = candidate.attachment;
  const auto& b = stored.attachment;
  if (a && b) {
    return a->plaintext_bytes == b->plaintext_bytes &&
           crypto::constant_time_equal(a->plaintext_digest, b->plaintext_digest);
  }
  if (a) return attachment_matches_value(*a, stored.value);
  if (b) return attachment_matches_value(*b, candidate.value);
  return crypto::constant_time_equal(candidate.value, stored.value);
}

}  // namespace tamberlyn::vault
