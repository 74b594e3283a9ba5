#include "ai/views.h"

#include "ai/views_json.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::broker {

namespace {

using json::Presence;
using json::ReadError;
using json::ReadResult;

void write_field_kind(json::Writer& out, vault::FieldKind kind) {
  out.string(vault::field_kind_name(kind));
}

ReadResult<vault::OperationScope> read_scope(const json::Value& value) {
  auto scope = vault::read_operation_scope(value);
  if (!scope) return std::unexpected(ReadError{std::move(scope).error().message});
  return std::move(*scope);
}

constexpr auto kFieldKind = json::custom<write_field_kind, read_field_kind>;

}  // namespace

constexpr json::Member<AiOperationView> kOperationViewMembers[] = {
    json::field<&AiOperationView::grant_id>("grant_id", json::uuid),
    json::field<&AiOperationView::field_id>("field_id", json::uuid),
    json::field<&AiOperationView::name>("name", json::text),
    json::field<&AiOperationView::description>("description", json::text),
    json::field<&AiOperationView::record>("record", json::text),
    json::field<&AiOperationView::scope>(
        "scope", json::custom<vault::write_operation_scope_json, read_scope>)};
constexpr json::Record<AiOperationView> kOperationViewRecord{"struct AiOperationView",
                                                             kOperationViewMembers};

constexpr json::Member<AgentFieldView> kAgentFieldViewMembers[] = {
    json::field<&AgentFieldView::id>("id", json::uuid),
    json::field<&AgentFieldView::name>("name", json::text),
    json::field<&AgentFieldView::description>("description", json::text),
    json::field<&AgentFieldView::kind>("kind", kFieldKind),
    json::field<&AgentFieldView::record>("record", json::text),
    json::field<&AgentFieldView::record_id>("record_id", json::nullable(json::uuid),
                                            Presence::Defaulted)};
constexpr json::Record<AgentFieldView> kAgentFieldViewRecord{"struct AgentFieldView",
                                                             kAgentFieldViewMembers};

constexpr json::Member<SharedField> kSharedFieldMembers[] = {
    json::field<&SharedField::id>("id", json::uuid),
    json::field<&SharedField::revision>("revision", json::uuid),
    json::field<&SharedField::name>("name", json::text),
    json::field<&SharedField::record>("record", json::text),
    json::field<&SharedField::kind>("kind", kFieldKind)};
constexpr json::Record<SharedField> kSharedFieldRecord{"struct SharedField", kSharedFieldMembers};

constexpr json::Member<SharedValue> kSharedValueMembers[] = {
    json::field<&SharedValue::field_id>("field_id", json::uuid),
    json::field<&SharedValue::revision>("revision", json::uuid),
    json::field<&SharedValue::offset>("offset", json::u64),
    json::field<&SharedValue::next_offset>("next_offset", json::nullable(json::u64),
                                           Presence::Defaulted),
    json::field<&SharedValue::total_bytes>("total_bytes", json::u64),
    json::field<&SharedValue::encoding>("encoding", json::text),
    json::field<&SharedValue::media_type>("media_type", json::nullable(json::text),
                                          Presence::Defaulted),
    // The secret goes from the parsed value into the record with no copy between.
    json::field<&SharedValue::value>("value", json::secret_text)};
constexpr json::Record<SharedValue> kSharedValueRecord{"struct SharedValue", kSharedValueMembers};

constexpr json::Member<ToolResult> kToolResultMembers[] = {
    json::field<&ToolResult::exit_code>("exit_code", json::nullable(json::i32),
                                        Presence::Defaulted),
    json::field<&ToolResult::log>("log", json::text),
    json::field<&ToolResult::truncated>("truncated", json::boolean),
    json::field<&ToolResult::timed_out>("timed_out", json::boolean),
    json::field<&ToolResult::log_withheld>("log_withheld", json::boolean, Presence::Defaulted),
    // Written only when present, never as null.
    json::field<&ToolResult::withheld_reason>("withheld_reason", json::present(json::text),
                                              Presence::WrittenWhenSet),
    json::field<&ToolResult::duration_ms>("duration_ms", json::u64, Presence::Defaulted),
    json::field<&ToolResult::log_bytes>("log_bytes", json::u64, Presence::Defaulted),
    json::field<&ToolResult::value_in_output>("value_in_output", json::boolean,
                                              Presence::Defaulted),
    json::field<&ToolResult::running>("running", json::boolean, Presence::Defaulted)};
constexpr json::Record<ToolResult> kToolResultRecord{"struct ToolResult", kToolResultMembers};

constexpr json::Member<SendResult> kSendResultMembers[] = {
    json::field<&SendResult::status>("status", json::u16),
    json::field<&SendResult::content_type>("content_type", json::nullable(json::text),
                                           Presence::Defaulted),
    json::field<&SendResult::body>("body", json::text),
    json::field<&SendResult::truncated>("truncated", json::boolean),
    json::field<&SendResult::duration_ms>("duration_ms", json::u64),
    json::field<&SendResult::value_in_response>("value_in_response", json::boolean,
                                                Presence::Defaulted)};
constexpr json::Record<SendResult> kSendResultRecord{"struct SendResult", kSendResultMembers};

constexpr json::EnumWords kConnectionStateWords{kConnectionStateNames, "enum ConnectionState"};

constexpr json::Member<ConnectionInfo> kConnectionInfoMembers[] = {
    json::field<&ConnectionInfo::registration_id>("registration_id", json::uuid),
    json::field<&ConnectionInfo::state>("state", json::words<kConnectionStateWords>)};
constexpr json::Record<ConnectionInfo> kConnectionInfoRecord{"struct ConnectionInfo",
                                                             kConnectionInfoMembers};

std::string_view connection_state_name(ConnectionState state) noexcept {
  return kConnectionStateNames[static_cast<std::size_t>(state)];
}

SharedValue::~SharedValue() {
  // Short texts sit inside the string object, where the allocator's wipe does not reach.
  secure_wipe(value.data(), value.capacity() + 1);
}

// ---- writers ----

void write_operation_view(json::Writer& out, const AiOperationView& view) {
  json::write_record(out, view, kOperationViewRecord);
}

void write_agent_field_view(json::Writer& out, const AgentFieldView& view) {
  json::write_record(out, view, kAgentFieldViewRecord);
}

void write_shared_field(json::Writer& out, const SharedField& field) {
  json::write_record(out, field, kSharedFieldRecord);
}

void write_shared_value(json::Writer& out, const SharedValue& value) {
  json::write_record(out, value, kSharedValueRecord);
}

void write_tool_result(json::Writer& out, const ToolResult& result) {
  json::write_record(out, result, kToolResultRecord);
}

void write_send_result(json::Writer& out, const SendResult& result) {
  json::write_record(out, result, kSendResultRecord);
}

// ---- readers ----

ReadResult<vault::FieldKind> read_field_kind(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type_error(value, "enum FieldKind"));
  const auto& s = value.get_ref<const json::Value::string_t&>();
  return vault::match_field_kind_name(std::string_view(s.data(), s.size()));
}

ReadResult<AiOperationView> read_operation_view(const json::Value& value) {
  return json::read_declared(value, kOperationViewRecord);
}

ReadResult<AgentFieldView> read_agent_field_view(const json::Value& value) {
  return json::read_declared(value, kAgentFieldViewRecord);
}

ReadResult<SharedField> read_shared_field(const json::Value& value) {
  return json::read_declared(value, kSharedFieldRecord);
}

ReadResult<SharedValue> read_shared_value(const json::Value& value) {
  return json::read_declared(value, kSharedValueRecord);
}

ReadResult<ToolResult> read_tool_result(const json::Value& value) {
  return json::read_declared(value, kToolResultRecord);
}

ReadResult<SendResult> read_send_result(const json::Value& value) {
  return json::read_declared(value, kSendResultRecord);
}

ReadResult<ConnectionInfo> read_connection_info(const json::Value& value) {
  return json::read_declared(value, kConnectionInfoRecord);
}

}  // namespace tamberlyn::broker
