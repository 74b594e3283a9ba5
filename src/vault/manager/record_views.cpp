#include "vault/manager/record_views.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/result.h"
#include "common/unicode.h"
#include "vault/manager/manager.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

namespace {

FieldView build_field_view(const SecretField& field) {
  FieldView view;
  view.handle = field.handle;
  view.revision = field.revision;
  view.management_slot = field.management_slot;
  view.label = field.label;
  view.description = field.description;
  view.kind = field.kind;
  view.input_kind = field.input_kind;
  view.media_type = field.media_type;
  view.ai_enabled = field.ai_enabled;
  view.ai_value_shared = field.ai_value_shared;
  view.has_value = field.attachment.has_value() || !field.value.empty();
  if (field.ai_value_shared && field.kind == FieldKind::Text) {
    std::string decoded = unicode::decode_utf8_lossy(field.value);
    view.shared_value.emplace(decoded.begin(), decoded.end());
    drop_zeroizing_bytes(decoded);
  }
  view.updated_at_ms = field.updated_at_ms;
  view.access_count = field.access_count;
  return view;
}

RecordView build_record_view(const VaultRecord& record) {
  RecordView view;
  view.id = record.id;
  view.label = record.label;
  view.folder_id = record.folder_id;
  view.standalone = record.standalone;
  view.fields.reserve(record.fields.size());
  for (const SecretField& field : record.fields) view.fields.push_back(build_field_view(field));
  if (record.icon) {
    view.icon = "data:" + record.icon->media_type + ";base64," +
                base64_encode(record.icon->bytes, Base64Variant::Standard);
  }
  view.expanded = record.expanded;
  return view;
}

void write_field_view_json(json::Writer& out, const FieldView& field) {
  out.begin_object();
  write_json_u64_field(out, "management_slot", field.management_slot);
  write_json_bool_field(out, "ai_value_shared", field.ai_value_shared);
  write_json_uuid_field(out, "revision", field.revision);
  write_json_uuid_field(out, "handle", field.handle);
  write_json_string_field(out, "label", field.label);
  write_json_string_field(out, "description", field.description);
  write_field_kind_field(out, field.kind);
  write_input_kind_field(out, field.input_kind);
  write_json_optional_string_field(out, "media_type", field.media_type);
  write_json_bool_field(out, "ai_enabled", field.ai_enabled);
  write_json_bool_field(out, "has_value", field.has_value);
  write_json_string_field(out, "masked_value", field.masked_value);
  out.key("shared_value");
  if (field.shared_value) {
    out.string(*field.shared_value);
  } else {
    out.null();
  }
  write_json_u64_field(out, "updated_at_ms", field.updated_at_ms);
  write_json_u64_field(out, "access_count", field.access_count);
  out.end_object();
}

}  // namespace

std::expected<std::vector<RecordView>, VaultError> build_record_views(VaultManager& manager) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  std::vector<RecordView> views;
  views.reserve(manager.session->document.records.size());
  for (const VaultRecord& record : manager.session->document.records) {
    views.push_back(build_record_view(record));
  }
  return views;
}

void write_record_views_json(json::Writer& out, std::span<const RecordView> views) {
  out.begin_array();
  for (const RecordView& record : views) {
    out.begin_object();
    write_json_uuid_field(out, "id", record.id);
    write_json_string_field(out, "label", record.label);
    write_json_optional_uuid_field(out, "folder_id", record.folder_id);
    write_json_bool_field(out, "standalone", record.standalone);
    out.key("fields");
    out.begin_array();
    for (const FieldView& field : record.fields) write_field_view_json(out, field);
    out.end_array();
    write_json_optional_string_field(out, "icon", record.icon);
    write_json_bool_field(out, "expanded", record.expanded);
    out.end_object();
  }
  out.end_array();
}

}  // namespace tamberlyn::vault
