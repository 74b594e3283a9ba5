#include "vault/model/document.h"

#include "common/json.h"
#include "common/result.h"
namespace tamberlyn::vault {
namespace {

constexpr MemberSpec kFolderMembers[] = {
    {"id", true, true}, {"name", true, true}, {"updated_at_ms", false, false}};
constexpr RecordShape kFolderShape{"struct VaultFolder", kFolderMembers, UnknownKeys::Skip};

constexpr MemberSpec kSettingsMembers[] = {{"auto_lock_seconds"},
                                           {"all_items_sort"},
                                           {"ai_auto_approve"},
                                           {"new_fields_ai_enabled"},
                                           {"ui_language"}};
constexpr RecordShape kSettingsShape{"struct VaultSettings", kSettingsMembers, UnknownKeys::Skip};

constexpr MemberSpec kTombstoneMembers[] = {
    {"id", true, true}, {"at_ms", true, true}, {"overruled", false, false}};
constexpr RecordShape kTombstoneShape{"struct Tombstone", kTombstoneMembers, UnknownKeys::Skip};

constexpr MemberSpec kMergePointMembers[] = {
    {"peer", true, true}, {"at_ms", true, true}, {"settled", false, false}};
constexpr RecordShape kMergePointShape{"struct MergePoint", kMergePointMembers, UnknownKeys::Skip};

// The twelve known top-level members, in writing order.
enum class TopMember {
  FormatVersion,
  Epoch,
  DisplayName,
  CreatedAt,
  Folders,
  Records,
  Tombstones,
  MergePoints,
  Ai,
  Settings,
  AuditCheckpoint,
  Audit,
  Unknown,
};

TopMember top_member(std::string_view key) {
  static constexpr std::string_view kNames[] = {"format_version",
                                                "epoch",
                                                "display_name",
                                                "created_at_ms",
                                                "folders",
                                                "records",
                                                "tombstones",
                                                "merge_points",
                                                "ai",
                                                "settings",
                                                "audit_checkpoint",
                                                "audit"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == key) return static_cast<TopMember>(i);
  }
  return TopMember::Unknown;
}

ReadResult<SettledItem> read_settled_item(const json::Value& value) {
  if (!value.is_array()) return std::unexpected(invalid_type_error(value, kPairExpectation));
  const auto& arr = value.get_ref<const json::Array&>();
  if (arr.size() < 2) return std::unexpected(invalid_length_error(arr.size(), kPairExpectation));
  SettledItem item;
  item.id = TMBL_TRY(read_uuid(arr[0]));
  item.updated_at_ms = TMBL_TRY(read_u64(arr[1]));
  if (arr.size() > 2) {
    return std::unexpected(invalid_length_error(arr.size(), "fewer elements in array"));
  }
  return item;
}

// A rough size of the written text, so that the buffer grows (and is wiped) only a few times.
std::size_t estimated_size(const VaultDocument& d) {
  std::size_t n = 1024 + d.audit.size() * 400 + d.ai.approvals.size() * 600 +
                  d.ai.attempts.size() * 500 + d.ai.connections.size() * 300 +
                  d.folders.size() * 100 + d.tombstones.size() * 80;
  for (const auto& r : d.records) {
    n += 200 + r.label.size();
    if (r.icon) n += r.icon->bytes.size() * 4;
    for (const auto& f : r.fields) {
      n += 400 + f.label.size() + f.description.size() + f.value.size() * 4;
      if (f.attachment) n += 600;
    }
  }
  return n;
}

}  // namespace

std::string_view default_all_items_sort() noexcept { return "default"; }
std::string_view default_ui_language() noexcept { return "system"; }

// ---- Writers -------------------------------------------------------------------------------

void write_vault_folder_json(json::Writer& out, const VaultFolder& folder) {
  out.begin_object();
  write_json_uuid_field(out, "id", folder.id);
  write_json_string_field(out, "name", folder.name);
  if (folder.updated_at_ms != 0) write_json_u64_field(out, "updated_at_ms", folder.updated_at_ms);
  out.end_object();
}

void write_vault_settings_json(json::Writer& out, const VaultSettings& s) {
  out.begin_object();
  write_json_u64_field(out, "auto_lock_seconds", s.auto_lock_seconds);
  write_json_string_field(out, "all_items_sort", s.all_items_sort);
  write_json_bool_field(out, "ai_auto_approve", s.ai_auto_approve);
  write_json_bool_field(out, "new_fields_ai_enabled", s.new_fields_ai_enabled);
  write_json_string_field(out, "ui_language", s.ui_language);
  out.end_object();
}

void write_tombstone_json(json::Writer& out, const Tombstone& t) {
  out.begin_object();
  write_json_uuid_field(out, "id", t.id);
  write_json_u64_field(out, "at_ms", t.at_ms);
  if (t.overruled) write_json_bool_field(out, "overruled", true);
  out.end_object();
}

void write_merge_point_json(json::Writer& out, const MergePoint& m) {
  out.begin_object();
  write_json_string_field(out, "peer", m.peer);
  write_json_u64_field(out, "at_ms", m.at_ms);
  if (!m.settled.empty()) {
    out.key("settled");
    out.begin_array();
    for (const auto& item : m.settled) {
      out.begin_array();
      write_json_uuid(out, item.id);
      out.u64(item.updated_at_ms);
      out.end_array();
    }
    out.end_array();
  }
  out.end_object();
}

void write_vault_document_json(json::Writer& out, const VaultDocument& d) {
  out.begin_object();
  write_json_u32_field(out, "format_version", d.format_version);
  write_json_u64_field(out, "epoch", d.epoch);
  write_json_string_field(out, "display_name", d.display_name);
  if (d.created_at_ms != 0) write_json_u64_field(out, "created_at_ms", d.created_at_ms);

  out.key("folders");
  out.begin_array();
  for (const auto& f : d.folders) write_vault_folder_json(out, f);
  out.end_array();

  out.key("records");
  out.begin_array();
  for (const auto& r : d.records) write_vault_record_json(out, r);
  out.end_array();

  if (!d.tombstones.empty()) {
    out.key("tombstones");
    out.begin_array();
    for (const auto& t : d.tombstones) write_tombstone_json(out, t);
    out.end_array();
  }
  if (!d.merge_points.empty()) {
    out.key("merge_points");
    out.begin_array();
    for (const auto& m : d.merge_points) write_merge_point_json(out, m);
    out.end_array();
  }

  out.key("ai");
  write_ai_state_json(out, d.ai);
  out.key("settings");
  write_vault_settings_json(out, d.settings);
  out.key("audit_checkpoint");
  write_audit_checkpoint_json(out, d.audit_checkpoint);
  out.key("audit");
  out.begin_array();
  for (const auto& e : d.audit) write_audit_event_json(out, e);
  out.end_array();

  write_extra_fields(out, d.extra_fields);
  out.end_object();
}

SecretString write_vault_document_json(const VaultDocument& document) {
  SecretString text;
  text.reserve(estimated_size(document));
  json::Writer out(text);
  write_vault_document_json(out, document);
  return text;
}

// ---- Readers -------------------------------------------------------------------------------

ReadResult<VaultFolder> read_vault_folder(const json::Value& value) {
  VaultFolder f;
  TMBL_TRY_VOID(read_record(value, kFolderShape,
                            [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                              switch (i) {
                                case 0:
                                  f.id = TMBL_TRY(read_uuid(v));
                                  break;
                                case 1:
                                  f.name = TMBL_TRY(read_text(v));
                                  break;
                                default:
                                  f.updated_at_ms = TMBL_TRY(read_u64(v));
                                  break;
                              }
                              return {};
                            }));
  return f;
}

ReadResult<VaultSettings> read_vault_settings(const json::Value& value) {
  VaultSettings s;
  TMBL_TRY_VOID(read_record(value, kSettingsShape,
                            [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                              switch (i) {
                                case 0:
                                  s.auto_lock_seconds = TMBL_TRY(read_u64(v));
                                  break;
                                case 1:
                                  s.all_items_sort = TMBL_TRY(read_text(v));
                                  break;
                                case 2:
                                  s.ai_auto_approve = TMBL_TRY(read_bool(v));
                                  break;
                                case 3:
                                  s.new_fields_ai_enabled = TMBL_TRY(read_bool(v));
                                  break;
                                default:
                                  s.ui_language = TMBL_TRY(read_text(v));
                                  break;
                              }
                              return {};
                            }));
  return s;
}

ReadResult<Tombstone> read_tombstone(const json::Value& value) {
  Tombstone t;
  TMBL_TRY_VOID(read_record(value, kTombstoneShape,
                            [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                              switch (i) {
                                case 0:
                                  t.id = TMBL_TRY(read_uuid(v));
                                  break;
                                case 1:
                                  t.at_ms = TMBL_TRY(read_u64(v));
                                  break;
                                default:
                                  t.overruled = TMBL_TRY(read_bool(v));
                                  break;
                              }
                              return {};
                            }));
  return t;
}

ReadResult<MergePoint> read_merge_point(const json::Value& value) {
  MergePoint m;
  TMBL_TRY_VOID(read_record(
      value, kMergePointShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            m.peer = TMBL_TRY(read_text(v));
            break;
          case 1:
            m.at_ms = TMBL_TRY(read_u64(v));
            break;
          default:
            m.settled = TMBL_TRY(read_vector<SettledItem>(v, read_settled_item));
            break;
        }
        return {};
      }));
  return m;
}

ReadResult<VaultDocument> read_vault_document(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "struct VaultDocument"));
  VaultDocument d;
  bool has_format = false, has_name = false, has_records = false, has_ai = false, has_audit = false;
  for (const auto& [key_text, v] : value.get_ref<const json::Object&>()) {
    const std::string_view key(key_text.data(), key_text.size());
    switch (top_member(key)) {
      case TopMember::FormatVersion:
        d.format_version = TMBL_TRY(read_u32(v));
        has_format = true;
        break;
      case TopMember::Epoch:
        d.epoch = TMBL_TRY(read_u64(v));
        break;
      case TopMember::DisplayName:
        d.display_name = TMBL_TRY(read_text(v));
        has_name = true;
        break;
      case TopMember::CreatedAt:
        d.created_at_ms = TMBL_TRY(read_u64(v));
        break;
      case TopMember::Folders:
        d.folders = TMBL_TRY(read_vector<VaultFolder>(v, read_vault_folder));
        break;
      case TopMember::Records:
        d.records = TMBL_TRY(read_vector<VaultRecord>(v, read_vault_record));
        has_records = true;
        break;
      case TopMember::Tombstones:
        d.tombstones = TMBL_TRY(read_vector<Tombstone>(v, read_tombstone));
        break;
      case TopMember::MergePoints:
        d.merge_points = TMBL_TRY(read_vector<MergePoint>(v, read_merge_point));
        break;
      case TopMember::Ai:
        d.ai = TMBL_TRY(read_ai_state(v));
        has_ai = true;
        break;
      case TopMember::Settings:
        d.settings = TMBL_TRY(read_vault_settings(v));
        break;
      case TopMember::AuditCheckpoint:
        d.audit_checkpoint = TMBL_TRY(read_audit_checkpoint(v));
        break;
      case TopMember::Audit:
        d.audit = TMBL_TRY(read_audit_events(v));
        has_audit = true;
        break;
      case TopMember::Unknown:
        d.extra_fields.set(key, v);
        break;
    }
  }
  if (!has_format) return std::unexpected(missing_field_error("format_version"));
  if (!has_name) return std::unexpected(missing_field_error("display_name"));
  if (!has_records) return std::unexpected(missing_field_error("records"));
  if (!has_ai) return std::unexpected(missing_field_error("ai"));
  if (!has_audit) return std::unexpected(missing_field_error("audit"));
  return d;
}

}  // namespace tamberlyn::vault
