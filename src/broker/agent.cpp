#include "broker/agent.h"

#include "ai/operation_json.h"
#include "ai/views_json.h"
#include "broker/record_json.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"

namespace tamberlyn::broker {

namespace {

using json::Presence;

constexpr json::EnumWords kAgentActionWords{kAgentActionNames, "enum AgentAction"};
constexpr json::EnumWords kAgentStatusWords{kAgentStatusCodeNames, "enum AgentStatusCode"};

constexpr json::Member<BrokerRequest> kRequestMembers[] = {
    json::field<&BrokerRequest::diagnostics>("diagnostics", json::boolean, Presence::Defaulted),
    json::field<&BrokerRequest::protocol>("protocol", json::u32),
    json::field<&BrokerRequest::request_id>("request_id", json::uuid),
    json::field<&BrokerRequest::action>("action", json::words<kAgentActionWords>),
    json::field<&BrokerRequest::session_token>("session_token", json::secret_text),
    json::field<&BrokerRequest::lock_epoch>("lock_epoch", json::u64)};
constexpr json::Record<BrokerRequest> kRequestRecord{"struct BrokerRequest", kRequestMembers};

constexpr json::Member<AgentReceipt> kReceiptMembers[] = {
    json::field<&AgentReceipt::protocol>("protocol", json::u32),
    json::field<&AgentReceipt::request_id>("request_id", json::uuid),
    json::field<&AgentReceipt::action>("action", json::words<kAgentActionWords>),
    json::field<&AgentReceipt::code>("code", json::words<kAgentStatusWords>),
    json::field<&AgentReceipt::fields>("fields", json::list(json::record<kAgentFieldViewRecord>),
                                       Presence::WrittenWhenSet),
    json::field<&AgentReceipt::reason>("reason", json::nullable(json::words<ai::kDenialReasonWords>),
                                       Presence::WrittenWhenSet),
    json::field<&AgentReceipt::detail>("detail", json::nullable(json::text),
                                       Presence::WrittenWhenSet),
    json::field<&AgentReceipt::connection>(
        "connection", json::nullable(json::record<kConnectionInfoRecord>),
        Presence::WrittenWhenSet)};
constexpr json::Record<AgentReceipt> kReceiptRecord{"struct AgentReceipt", kReceiptMembers};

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
  json::write_record(out, request, kRequestRecord);
}

void write_agent_receipt(json::Writer& out, const AgentReceipt& receipt) {
  json::write_record(out, receipt, kReceiptRecord);
}

ReadResult<BrokerRequest> read_broker_request(const json::Value& value) {
  return json::read_declared(value, kRequestRecord);
}

ReadResult<BrokerRequest> parse_broker_request(std::string_view line) {
  return parse_record(line, read_broker_request);
}

ReadResult<AgentReceipt> read_agent_receipt(const json::Value& value) {
  return json::read_declared(value, kReceiptRecord);
}

ReadResult<AgentReceipt> parse_agent_receipt(std::string_view text) {
  return parse_record(text, read_agent_receipt);
}

}  // namespace tamberlyn::broker
