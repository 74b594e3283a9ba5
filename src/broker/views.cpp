#include "broker/views.h"

#include <limits>

#include "broker/views_json.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/model/json_io.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::broker {

namespace {

using vault::MemberSpec;
using vault::ReadError;
using vault::ReadResult;
using vault::RecordShape;
using vault::UnknownKeys;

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

ReadResult<std::int32_t> read_i32(const json::Value& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(n);
    }
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(n);
  } else {
    return std::unexpected(vault::invalid_type_error(v, "i32"));
  }
  return std::unexpected(
      ReadError{"invalid value: " + vault::describe_found(v) + ", expected i32"});
}

ReadResult<std::uint16_t> read_u16(const json::Value& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(n);
  } else if (!v.is_number_integer()) {
    return std::unexpected(vault::invalid_type_error(v, "u16"));
  }
  return std::unexpected(
      ReadError{"invalid value: " + vault::describe_found(v) + ", expected u16"});
}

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
  vault::write_json_uuid_field(out, "grant_id", view.grant_id);
  vault::write_json_uuid_field(out, "field_id", view.field_id);
  vault::write_json_string_field(out, "name", view.name);
  vault::write_json_string_field(out, "description", view.description);
  vault::write_json_string_field(out, "record", view.record);
  vault::write_operation_scope_field(out, view.scope);
  out.end_object();
}

void write_agent_field_view(json::Writer& out, const AgentFieldView& view) {
  out.begin_object();
  vault::write_json_uuid_field(out, "id", view.id);
  vault::write_json_string_field(out, "name", view.name);
  vault::write_json_string_field(out, "description", view.description);
  vault::write_field_kind_field(out, view.kind);
  vault::write_json_string_field(out, "record", view.record);
  vault::write_json_optional_uuid_field(out, "record_id", view.record_id);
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
  vault::write_json_uuid_field(out, "id", field.id);
  vault::write_json_uuid_field(out, "revision", field.revision);
  vault::write_json_string_field(out, "name", field.name);
  vault::write_json_string_field(out, "record", field.record);
  vault::write_field_kind_field(out, field.kind);
  out.end_object();
}

void write_shared_value(json::Writer& out, const SharedValue& value) {
  out.begin_object();
  vault::write_json_uuid_field(out, "field_id", value.field_id);
  vault::write_json_uuid_field(out, "revision", value.revision);
  vault::write_json_u64_field(out, "offset", value.offset);
  vault::write_json_optional_u64_field(out, "next_offset", value.next_offset);
  vault::write_json_u64_field(out, "total_bytes", value.total_bytes);
  vault::write_json_string_field(out, "encoding", value.encoding);
  vault::write_json_optional_string_field(out, "media_type", value.media_type);
  vault::write_json_string_field(out, "value", value.value);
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
  vault::write_json_string_field(out, "log", result.log);
  vault::write_json_bool_field(out, "truncated", result.truncated);
  vault::write_json_bool_field(out, "timed_out", result.timed_out);
  vault::write_json_bool_field(out, "log_withheld", result.log_withheld);
  if (result.withheld_reason) {
    vault::write_json_string_field(out, "withheld_reason", *result.withheld_reason);
  }
  vault::write_json_u64_field(out, "duration_ms", result.duration_ms);
  vault::write_json_u64_field(out, "log_bytes", result.log_bytes);
  vault::write_json_bool_field(out, "value_in_output", result.value_in_output);
  vault::write_json_bool_field(out, "running", result.running);
  out.end_object();
}

void write_send_result(json::Writer& out, const SendResult& result) {
  out.begin_object();
  vault::write_json_u64_field(out, "status", result.status);
  vault::write_json_optional_string_field(out, "content_type", result.content_type);
  vault::write_json_string_field(out, "body", result.body);
  vault::write_json_bool_field(out, "truncated", result.truncated);
  vault::write_json_u64_field(out, "duration_ms", result.duration_ms);
  vault::write_json_bool_field(out, "value_in_response", result.value_in_response);
  out.end_object();
}

void write_connection_info(json::Writer& out, const ConnectionInfo& info) {
  out.key("connection");
  out.begin_object();
  vault::write_json_uuid_field(out, "registration_id", info.registration_id);
  vault::write_json_string_field(out, "state", connection_state_name(info.state));
  out.end_object();
}

// ---- readers ----

ReadResult<vault::FieldKind> read_field_kind(const json::Value& value) {
  if (!value.is_string())
    return std::unexpected(vault::invalid_type_error(value, "enum FieldKind"));
  const auto& s = value.get_ref<const json::Value::string_t&>();
  return vault::match_field_kind_name(std::string_view(s.data(), s.size()));
}

ReadResult<AiOperationView> read_operation_view(const json::Value& value) {
  AiOperationView view;
  TMBL_TRY_VOID(vault::read_record(
      value, kOperationViewShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            view.grant_id = TMBL_TRY(vault::read_uuid(v));
            break;
          case 1:
            view.field_id = TMBL_TRY(vault::read_uuid(v));
            break;
          case 2:
            view.name = TMBL_TRY(vault::read_text(v));
            break;
          case 3:
            view.description = TMBL_TRY(vault::read_text(v));
            break;
          case 4:
            view.record = TMBL_TRY(vault::read_text(v));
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
  TMBL_TRY_VOID(vault::read_record(value, kAgentFieldViewShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         view.id = TMBL_TRY(vault::read_uuid(v));
                                         break;
                                       case 1:
                                         view.name = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 2:
                                         view.description = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 3:
                                         view.kind = TMBL_TRY(read_field_kind(v));
                                         break;
                                       case 4:
                                         view.record = TMBL_TRY(vault::read_text(v));
                                         break;
                                       default:
                                         view.record_id = TMBL_TRY(vault::read_optional_uuid(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return view;
}

ReadResult<SharedField> read_shared_field(const json::Value& value) {
  SharedField field;
  TMBL_TRY_VOID(vault::read_record(value, kSharedFieldShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         field.id = TMBL_TRY(vault::read_uuid(v));
                                         break;
                                       case 1:
                                         field.revision = TMBL_TRY(vault::read_uuid(v));
                                         break;
                                       case 2:
                                         field.name = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 3:
                                         field.record = TMBL_TRY(vault::read_text(v));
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
  TMBL_TRY_VOID(vault::read_record(
      value, kSharedValueShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            shared.field_id = TMBL_TRY(vault::read_uuid(v));
            break;
          case 1:
            shared.revision = TMBL_TRY(vault::read_uuid(v));
            break;
          case 2:
            shared.offset = TMBL_TRY(vault::read_u64(v));
            break;
          case 3:
            shared.next_offset = TMBL_TRY(vault::read_optional_u64(v));
            break;
          case 4:
            shared.total_bytes = TMBL_TRY(vault::read_u64(v));
            break;
          case 5:
            shared.encoding = TMBL_TRY(vault::read_text(v));
            break;
          case 6:
            shared.media_type = TMBL_TRY(vault::read_optional_text(v));
            break;
          default: {
            // The secret goes from the parsed value into the record with no copy between.
            if (!v.is_string()) return std::unexpected(vault::invalid_type_error(v, "a string"));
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
  TMBL_TRY_VOID(vault::read_record(value, kToolResultShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         result.exit_code = TMBL_TRY(read_nullable(v, read_i32));
                                         break;
                                       case 1:
                                         result.log = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 2:
                                         result.truncated = TMBL_TRY(vault::read_bool(v));
                                         break;
                                       case 3:
                                         result.timed_out = TMBL_TRY(vault::read_bool(v));
                                         break;
                                       case 4:
                                         result.log_withheld = TMBL_TRY(vault::read_bool(v));
                                         break;
                                       case 5:
                                         // Written only when present, never as null.
                                         result.withheld_reason = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 6:
                                         result.duration_ms = TMBL_TRY(vault::read_u64(v));
                                         break;
                                       case 7:
                                         result.log_bytes = TMBL_TRY(vault::read_u64(v));
                                         break;
                                       case 8:
                                         result.value_in_output = TMBL_TRY(vault::read_bool(v));
                                         break;
                                       default:
                                         result.running = TMBL_TRY(vault::read_bool(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return result;
}

ReadResult<SendResult> read_send_result(const json::Value& value) {
  SendResult result;
  TMBL_TRY_VOID(vault::read_record(
      value, kSendResultShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            result.status = TMBL_TRY(read_u16(v));
            break;
          case 1:
            result.content_type = TMBL_TRY(vault::read_optional_text(v));
            break;
          case 2:
            result.body = TMBL_TRY(vault::read_text(v));
            break;
          case 3:
            result.truncated = TMBL_TRY(vault::read_bool(v));
            break;
          case 4:
            result.duration_ms = TMBL_TRY(vault::read_u64(v));
            break;
          default:
            result.value_in_response = TMBL_TRY(vault::read_bool(v));
            break;
        }
        return {};
      }));
  return result;
}

ReadResult<ConnectionInfo> read_connection_info(const json::Value& value) {
  ConnectionInfo info;
  TMBL_TRY_VOID(vault::read_record(
      value, kConnectionInfoShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 0) {
          info.registration_id = TMBL_TRY(vault::read_uuid(v));
        } else {
          info.state = static_cast<ConnectionState>(
              TMBL_TRY(vault::read_unit_enum(v, kConnectionStateNames, "enum ConnectionState")));
        }
        return {};
      }));
  return info;
}

ReadResult<std::vector<AiOperationView>> read_operation_views(const json::Value& value) {
  return vault::read_vector<AiOperationView>(value, read_operation_view);
}

ReadResult<std::vector<AgentFieldView>> read_agent_field_views(const json::Value& value) {
  return vault::read_vector<AgentFieldView>(value, read_agent_field_view);
}

ReadResult<std::vector<SharedField>> read_shared_fields(const json::Value& value) {
  return vault::read_vector<SharedField>(value, read_shared_field);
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
        TMBL_TRY(vault::read_unit_enum(v, ai::kDenialReasonNames, "enum DenialReason"));
    return static_cast<ai::DenialReason>(i);
  });
}

}  // namespace tamberlyn::broker
