#include "broker/agent.h"

#include "broker/record_json.h"
#include "broker/views_json.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/result.h"

namespace tamberlyn::broker {

namespace {

using json::MemberSpec;
using json::RecordShape;
using json::UnknownKeys;

constexpr MemberSpec kRequestMembers[] = {{"diagnostics"},
                                          {"protocol", true, true},
                                          {"request_id", true, true},
                                          {"action", true, true},
                                          {"session_token", true, true},
                                          {"lock_epoch", true, true}};
constexpr RecordShape kRequestShape{"struct BrokerRequest", kRequestMembers,
                                    UnknownKeys::Refuse};

constexpr MemberSpec kReceiptMembers[] = {{"protocol", true, true}, {"request_id", true, true},
                                          {"action", true, true},   {"code", true, true},
                                          {"fields"},               {"reason"},
                                          {"detail"},               {"connection"}};
constexpr RecordShape kReceiptShape{"struct AgentReceipt", kReceiptMembers, UnknownKeys::Refuse};

ReadResult<AgentAction> read_action(const json::Value& v) {
  const std::size_t i = TMBL_TRY(json::read_unit_enum(v, kAgentActionNames, "enum AgentAction"));
  return static_cast<AgentAction>(i);
}

}  // namespace

std::string_view agent_action_name(AgentAction action) noexcept {
  return kAgentActionNames[static_cast<std::size_t>(action)];
}

std::string_view agent_status_code_name(AgentStatusCode code) noexcept {
  return kAgentStatusCodeNames[static_cast<std::size_t>(code)];
}

ai::BrokerStatusCode to_broker_status_code(AgentStatusCode code) noexcept {
  if (code == AgentStatusCode::Ok) return ai::BrokerStatusCode::Ok;
  return static_cast<ai::BrokerStatusCode>(static_cast<std::uint8_t>(code) + 1);
}

BrokerRequest::~BrokerRequest() {
  // Short texts sit inside the string object, where the allocator's wipe does not reach.
  secure_wipe(session_token.data(), session_token.capacity() + 1);
}

AgentReceipt make_agent_error_receipt(const Uuid& request_id, AgentAction action,
                                      AgentStatusCode code) {
  AgentReceipt receipt;
  receipt.request_id = request_id;
  receipt.action = action;
  receipt.code = code;
  if (code == AgentStatusCode::Denied) {
    receipt.reason = ai::DenialReason::AccessDenied;
    receipt.detail = std::string(kAgentDeniedDetail);
  }
  return receipt;
}

void write_broker_request(json::Writer& out, const BrokerRequest& request) {
  out.begin_object();
  json::write_json_bool_field(out, "diagnostics", request.diagnostics);
  json::write_json_u32_field(out, "protocol", request.protocol);
  json::write_json_uuid_field(out, "request_id", request.request_id);
  json::write_json_string_field(out, "action", agent_action_name(request.action));
  json::write_json_string_field(
      out, "session_token",
      std::string_view(request.session_token.data(), request.session_token.size()));
  json::write_json_u64_field(out, "lock_epoch", request.lock_epoch);
  out.end_object();
}

void write_agent_receipt(json::Writer& out, const AgentReceipt& receipt) {
  out.begin_object();
  json::write_json_u32_field(out, "protocol", receipt.protocol);
  json::write_json_uuid_field(out, "request_id", receipt.request_id);
  json::write_json_string_field(out, "action", agent_action_name(receipt.action));
  json::write_json_string_field(out, "code", agent_status_code_name(receipt.code));
  if (!receipt.fields.empty()) write_agent_fields(out, receipt.fields);
  if (receipt.reason) ai::write_json_denial_reason(out, receipt.reason);
  if (receipt.detail) json::write_json_string_field(out, "detail", *receipt.detail);
  if (receipt.connection) write_connection_info(out, *receipt.connection);
  out.end_object();
}

ReadResult<BrokerRequest> read_broker_request(const json::Value& value) {
  BrokerRequest r;
  TMBL_TRY_VOID(json::read_record(
      value, kRequestShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            r.diagnostics = TMBL_TRY(json::read_bool(v));
            break;
          case 1:
            r.protocol = TMBL_TRY(json::read_u32(v));
            break;
          case 2:
            r.request_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 3:
            r.action = TMBL_TRY(read_action(v));
            break;
          case 4:
            TMBL_TRY_VOID(read_token_text(v, r.session_token));
            break;
          default:
            r.lock_epoch = TMBL_TRY(json::read_u64(v));
            break;
        }
        return {};
      }));
  return r;
}

ReadResult<BrokerRequest> parse_broker_request(std::string_view line) {
  return parse_record(line, read_broker_request);
}

ReadResult<AgentReceipt> read_agent_receipt(const json::Value& value) {
  AgentReceipt r;
  TMBL_TRY_VOID(json::read_record(
      value, kReceiptShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            r.protocol = TMBL_TRY(json::read_u32(v));
            break;
          case 1:
            r.request_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 2:
            r.action = TMBL_TRY(read_action(v));
            break;
          case 3: {
            const std::size_t i = TMBL_TRY(
                json::read_unit_enum(v, kAgentStatusCodeNames, "enum AgentStatusCode"));
            r.code = static_cast<AgentStatusCode>(i);
            break;
          }
          case 4:
            r.fields = TMBL_TRY(read_agent_field_views(v));
            break;
          case 5:
            r.reason = TMBL_TRY(read_optional_denial_reason(v));
            break;
          case 6:
            r.detail = TMBL_TRY(json::read_optional_text(v));
            break;
          default:
            r.connection = TMBL_TRY(read_optional_connection_info(v));
            break;
        }
        return {};
      }));
  return r;
}

ReadResult<AgentReceipt> parse_agent_receipt(std::string_view text) {
  return parse_record(text, read_agent_receipt);
}

}  // namespace tamberlyn::broker
