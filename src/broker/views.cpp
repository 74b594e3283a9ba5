#include "broker/views.h"

#include "broker/views_json.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::broker {

namespace {

using json::MemberSpec;
using json::ReadError;
using json::ReadResult;
using json::RecordShape;
using json::UnknownKeys;

constexpr MemberSpec kOperationViewMembers[] = {
    {"grant_id", true, true},    {"field_id", true, true}, {"name", true, true},
    {"description", true, true}, {"record", true, true},   {"scope", true, true}};
constexpr RecordShape kOperationViewShape{"struct AiOperationView", kOperationViewMembers,
                                          UnknownKeys::Refuse};

constexpr MemberSpec kAgentFieldViewMembers[] = {{"id", true, true},          {"name", true, true},
                                                 {"description", true, true}, {"kind", true, true},
                                                 {"record", true, true},      {"record_id"}};
constexpr RecordShape kAgentFieldViewShape{"struct AgentFieldView", kAgentFieldViewMembers,
                                           UnknownKeys::Refuse};

constexpr MemberSpec kSharedFieldMembers[] = {{"id", true, true},
                                              {"revision", true, true},
                                              {"name", true, true},
                                              {"record", true, true},
                                              {"kind", true, true}};
constexpr RecordShape kSharedFieldShape{"struct SharedField", kSharedFieldMembers,
                                        UnknownKeys::Refuse};

constexpr MemberSpec kSharedValueMembers[] = {
    {"field_id", true, true}, {"revision", true, true},    {"offset", true, true},
    {"next_offset"},          {"total_bytes", true, true}, {"encoding", true, true},
    {"media_type"},           {"value", true, true}};
constexpr RecordShape kSharedValueShape{"struct SharedValue", kSharedValueMembers,
                                        UnknownKeys::Refuse};

constexpr MemberSpec kToolResultMembers[] = {
    {"exit_code"},       {"log", true, true}, {"truncated", true, true}, {"timed_out", true, true},
    {"log_withheld"},    {"withheld_reason"}, {"duration_ms"},           {"log_bytes"},
    {"value_in_output"}, {"running"}};
constexpr RecordShape kToolResultShape{"struct ToolResult", kToolResultMembers,
                                       UnknownKeys::Refuse};

constexpr MemberSpec kSendResultMembers[] = {{"status", true, true},      {"content_type"},
                                             {"body", true, true},        {"truncated", true, true},
                                             {"duration_ms", true, true}, {"value_in_response"}};
constexpr RecordShape kSendResultShape{"struct SendResult", kSendResultMembers,
                                       UnknownKeys::Refuse};

constexpr MemberSpec kConnectionInfoMembers[] = {{"registration_id", true, true},
                                                 {"state", true, true}};
constexpr RecordShape kConnectionInfoShape{"struct ConnectionInfo", kConnectionInfoMembers,
                                           UnknownKeys::Refuse};

// Null reads as none, anything else with `read`.
template <class Read>
auto read_nullable(const json::Value& v, Read read)
    -> ReadResult<std::optional<typename decltype(read(v))::value_type>> {
  using T = typename decltype(read(v))::value_type;
  if (v.is_null()) return std::optional<T>{};
  auto one = read(v);
  if (!one) return std::unexpected(std::move(one).error());
  return std::optional<T>(std::move(*one));
}

}  // namespace

std::string_view connection_state_name(ConnectionState state) noexcept {
  return kConnectionStateNames[static_cast<std::size_t>(state)];
}

SharedValue::~SharedValue() {
  // Short texts sit inside the string object, where the allocator's wipe does not reach.
  secure_wipe(value.data(), value.capacity() + 1);
}

// ---- writers ----

void write_operation_view(json::Writer& out, const AiOperationView& view) {
  out.begin_object();
  json::write_json_uuid_field(out, "grant_id", view.grant_id);
  json::write_json_uuid_field(out, "field_id", view.field_id);
  json::write_json_string_field(out, "name", view.name);
  json::write_json_string_field(out, "description", view.description);
  json::write_json_string_field(out, "record", view.record);
  vault::write_operation_scope_field(out, view.scope);
  out.end_object();
}

void write_agent_field_view(json::Writer& out, const AgentFieldView& view) {
  out.begin_object();
  json::write_json_uuid_field(out, "id", view.id);
  json::write_json_string_field(out, "name", view.name);
  json::write_json_string_field(out, "description", view.description);
  vault::write_field_kind_field(out, view.kind);
  json::write_json_string_field(out, "record", view.record);
  json::write_json_optional_uuid_field(out, "record_id", view.record_id);
  out.end_object();
}

void write_agent_fields(json::Writer& out, std::span<const AgentFieldView> fields) {
  out.key("fields");
  out.begin_array();
  for (const AgentFieldView& view : fields) write_agent_field_view(out, view);
  out.end_array();
}

void write_shared_field(json::Writer& out, const SharedField& field) {
  out.begin_object();
  json::write_json_uuid_field(out, "id", field.id);
  json::write_json_uuid_field(out, "revision", field.revision);
  json::write_json_string_field(out, "name", field.name);
  json::write_json_string_field(out, "record", field.record);
  vault::write_field_kind_field(out, field.kind);
  out.end_object();
}

void write_shared_value(json::Writer& out, const SharedValue& value) {
  out.begin_object();
  json::write_json_uuid_field(out, "field_id", value.field_id);
  json::write_json_uuid_field(out, "revision", value.revision);
  json::write_json_u64_field(out, "offset", value.offset);
  json::write_json_optional_u64_field(out, "next_offset", value.next_offset);
  json::write_json_u64_field(out, "total_bytes", value.total_bytes);
  json::write_json_string_field(out, "encoding", value.encoding);
  json::write_json_optional_string_field(out, "media_type", value.media_type);
  json::write_json_string_field(out, "value", value.value);
  out.end_object();
}

void write_tool_result(json::Writer& out, const ToolResult& result) {
  out.begin_object();
  out.key("exit_code");
  if (result.exit_code) {
    out.i64(*result.exit_code);
  } else {
    out.null();
  }
  json::write_json_string_field(out, "log", result.log);
  json::write_json_bool_field(out, "truncated", result.truncated);
  json::write_json_bool_field(out, "timed_out", result.timed_out);
  json::write_json_bool_field(out, "log_withheld", result.log_withheld);
  if (result.withheld_reason) {
    json::write_json_string_field(out, "withheld_reason", *result.withheld_reason);
  }
  json::write_json_u64_field(out, "duration_ms", result.duration_ms);
  json::write_json_u64_field(out, "log_bytes", result.log_bytes);
  json::write_json_bool_field(out, "value_in_output", result.value_in_output);
  json::write_json_bool_field(out, "running", result.running);
  out.end_object();
}

void write_send_result(json::Writer& out, const SendResult& result) {
  out.begin_object();
  json::write_json_u64_field(out, "status", result.status);
  json::write_json_optional_string_field(out, "content_type", result.content_type);
  json::write_json_string_field(out, "body", result.body);
  json::write_json_bool_field(out, "truncated", result.truncated);
  json::write_json_u64_field(out, "duration_ms", result.duration_ms);
  json::write_json_bool_field(out, "value_in_response", result.value_in_response);
  out.end_object();
}

void write_connection_info(json::Writer& out, const ConnectionInfo& info) {
  out.key("connection");
  out.begin_object();
  json::write_json_uuid_field(out, "registration_id", info.registration_id);
  json::write_json_string_field(out, "state", connection_state_name(info.state));
  out.end_object();
}

// ---- readers ----

ReadResult<vault::FieldKind> read_field_kind(const json::Value& value) {
  if (!value.is_string())
    return std::unexpected(json::invalid_type_error(value, "enum FieldKind"));
  const auto& s = value.get_ref<const json::Value::string_t&>();
  return vault::match_field_kind_name(std::string_view(s.data(), s.size()));
}

ReadResult<AiOperationView> read_operation_view(const json::Value& value) {
  AiOperationView view;
  TMBL_TRY_VOID(json::read_record(
      value, kOperationViewShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            view.grant_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 1:
            view.field_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 2:
            view.name = TMBL_TRY(json::read_text(v));
            break;
          case 3:
            view.description = TMBL_TRY(json::read_text(v));
            break;
          case 4:
            view.record = TMBL_TRY(json::read_text(v));
            break;
          default: {
            auto scope = vault::read_operation_scope(v);
            if (!scope) return std::unexpected(ReadError{std::move(scope).error().message});
            view.scope = std::move(*scope);
            break;
          }
        }
        return {};
      }));
  return view;
}

ReadResult<AgentFieldView> read_agent_field_view(const json::Value& value) {
  AgentFieldView view;
  TMBL_TRY_VOID(json::read_record(value, kAgentFieldViewShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         view.id = TMBL_TRY(json::read_uuid(v));
                                         break;
                                       case 1:
                                         view.name = TMBL_TRY(json::read_text(v));
                                         break;
                                       case 2:
                                         view.description = TMBL_TRY(json::read_text(v));
                                         break;
                                       case 3:
                                         view.kind = TMBL_TRY(read_field_kind(v));
                                         break;
                                       case 4:
                                         view.record = TMBL_TRY(json::read_text(v));
                                         break;
                                       default:
                                         view.record_id = TMBL_TRY(json::read_optional_uuid(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return view;
}

ReadResult<SharedField> read_shared_field(const json::Value& value) {
  SharedField field;
  TMBL_TRY_VOID(json::read_record(value, kSharedFieldShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         field.id = TMBL_TRY(json::read_uuid(v));
                                         break;
                                       case 1:
                                         field.revision = TMBL_TRY(json::read_uuid(v));
                                         break;
                                       case 2:
                                         field.name = TMBL_TRY(json::read_text(v));
                                         break;
                                       case 3:
                                         field.record = TMBL_TRY(json::read_text(v));
                                         break;
                                       default:
                                         field.kind = TMBL_TRY(read_field_kind(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return field;
}

ReadResult<SharedValue> read_shared_value(const json::Value& value) {
  SharedValue shared;
  TMBL_TRY_VOID(json::read_record(
      value, kSharedValueShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            shared.field_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 1:
            shared.revision = TMBL_TRY(json::read_uuid(v));
            break;
          case 2:
            shared.offset = TMBL_TRY(json::read_u64(v));
            break;
          case 3:
            shared.next_offset = TMBL_TRY(json::read_optional_u64(v));
            break;
          case 4:
            shared.total_bytes = TMBL_TRY(json::read_u64(v));
            break;
          case 5:
            shared.encoding = TMBL_TRY(json::read_text(v));
            break;
          case 6:
            shared.media_type = TMBL_TRY(json::read_optional_text(v));
            break;
          default: {
            // The secret goes from the parsed value into the record with no copy between.
            if (!v.is_string()) return std::unexpected(json::invalid_type_error(v, "a string"));
            const auto& s = v.get_ref<const json::Value::string_t&>();
            shared.value.assign(s.data(), s.size());
            break;
          }
        }
        return {};
      }));
  return shared;
}

ReadResult<ToolResult> read_tool_result(const json::Value& value) {
  ToolResult result;
  TMBL_TRY_VOID(json::read_record(value, kToolResultShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         result.exit_code = TMBL_TRY(read_nullable(v, json::read_i32));
                                         break;
                                       case 1:
                                         result.log = TMBL_TRY(json::read_text(v));
                                         break;
                                       case 2:
                                         result.truncated = TMBL_TRY(json::read_bool(v));
                                         break;
                                       case 3:
                                         result.timed_out = TMBL_TRY(json::read_bool(v));
                                         break;
                                       case 4:
                                         result.log_withheld = TMBL_TRY(json::read_bool(v));
                                         break;
                                       case 5:
                                         // Written only when present, never as null.
                                         result.withheld_reason = TMBL_TRY(json::read_text(v));
                                         break;
                                       case 6:
                                         result.duration_ms = TMBL_TRY(json::read_u64(v));
                                         break;
                                       case 7:
                                         result.log_bytes = TMBL_TRY(json::read_u64(v));
                                         break;
                                       case 8:
                                         result.value_in_output = TMBL_TRY(json::read_bool(v));
                                         break;
                                       default:
                                         result.running = TMBL_TRY(json::read_bool(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return result;
}

ReadResult<SendResult> read_send_result(const json::Value& value) {
  SendResult result;
  TMBL_TRY_VOID(json::read_record(
      value, kSendResultShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            result.status = TMBL_TRY(json::read_u16(v));
            break;
          case 1:
            result.content_type = TMBL_TRY(json::read_optional_text(v));
            break;
          case 2:
            result.body = TMBL_TRY(json::read_text(v));
            break;
          case 3:
            result.truncated = TMBL_TRY(json::read_bool(v));
            break;
          case 4:
            result.duration_ms = TMBL_TRY(json::read_u64(v));
            break;
          default:
            result.value_in_response = TMBL_TRY(json::read_bool(v));
            break;
        }
        return {};
      }));
  return result;
}

ReadResult<ConnectionInfo> read_connection_info(const json::Value& value) {
  ConnectionInfo info;
  TMBL_TRY_VOID(json::read_record(
      value, kConnectionInfoShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 0) {
          info.registration_id = TMBL_TRY(json::read_uuid(v));
        } else {
          info.state = static_cast<ConnectionState>(
              TMBL_TRY(json::read_unit_enum(v, kConnectionStateNames, "enum ConnectionState")));
        }
        return {};
      }));
  return info;
}

ReadResult<std::vector<AiOperationView>> read_operation_views(const json::Value& value) {
  return json::read_vector<AiOperationView>(value, read_operation_view);
}

ReadResult<std::vector<AgentFieldView>> read_agent_field_views(const json::Value& value) {
  return json::read_vector<AgentFieldView>(value, read_agent_field_view);
}

ReadResult<std::vector<SharedField>> read_shared_fields(const json::Value& value) {
  return json::read_vector<SharedField>(value, read_shared_field);
}

ReadResult<std::optional<SharedValue>> read_optional_shared_value(const json::Value& value) {
  return read_nullable(value, read_shared_value);
}

ReadResult<std::optional<ToolResult>> read_optional_tool_result(const json::Value& value) {
  return read_nullable(value, read_tool_result);
}

ReadResult<std::optional<SendResult>> read_optional_send_result(const json::Value& value) {
  return read_nullable(value, read_send_result);
}

ReadResult<std::optional<ConnectionInfo>> read_optional_connection_info(const json::Value& value) {
  return read_nullable(value, read_connection_info);
}

ReadResult<std::optional<ai::DenialReason>> read_optional_denial_reason(const json::Value& value) {
  return read_nullable(value, [](const json::Value& v) -> ReadResult<ai::DenialReason> {
    const std::size_t i =
        TMBL_TRY(json::read_unit_enum(v, ai::kDenialReasonNames, "enum DenialReason"));
    return static_cast<ai::DenialReason>(i);
  });
}

}  // namespace tamberlyn::broker
