#include "broker/receipt.h"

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

// Indexed by DenialReason. The texts reach AI assistants: each says what to do next.
constexpr std::string_view kDenialDetails[] = {
    "This action is not allowed. Check this registration and the requested permission in "
    "Tamberlyn Settings > AI. Do not retry unchanged requests.",
    "The bridge cannot load this registration's OS credential. In Tamberlyn Settings > AI, "
    "compare the registration ID. If this is the intended connection, the person must disconnect "
    "it and create a new connection with human approval. Repair registration only restores host "
    "configuration, not a missing credential.",
    "This registration is not present in the current vault. Compare its ID in Tamberlyn Settings "
    "> AI and select the intended approved registration in your host. Do not probe other "
    "accounts or automatically approve this ID.",
    "This registration does not belong to the current device and vault. Ask the user to check the "
    "intended connection in Tamberlyn Settings > AI. Do not switch registrations automatically.",
    "This registration's credential does not match its approval. Check its ID in Tamberlyn "
    "Settings > AI. The person must disconnect and recreate the intended connection with human "
    "approval. Do not reuse another registration's token.",
    "The vault session changed. Check Tamberlyn's current lock and connection status before "
    "sending a new request.",
    "This connection is not enabled. Ask the user to turn on this AI in Tamberlyn Settings > AI. "
    "That action grants connection permission; metadata calls do not show a connection card. Do "
    "not retry until the user enables it.",
    "This connection was denied. Do not retry it automatically. The user can enable the intended "
    "AI in Tamberlyn Settings > AI.",
    "The bridge cannot reach the OS keychain (the Secret Service of the person's desktop "
    "session), so it cannot load this registration's credential. The connection itself is not "
    "lost: do not disconnect or recreate it. Ask the person to check that they are logged in to "
    "the desktop session with its keyring unlocked, then retry.",
    "The OS keychain that holds this registration's credential is locked (the desktop keyring "
    "was not unlocked at login, as happens with automatic login). The connection itself is not "
    "lost: do not disconnect or recreate it. Ask the person to unlock the keyring (for example "
    "in Passwords and Keys, or with the unlock prompt their desktop shows), then retry.",
};

constexpr json::EnumWords kOutcomeWords{kExecutionOutcomeNames, "enum ExecutionOutcome"};

// Past the first three, each member only when present (lists: when not empty), never as null.
constexpr json::Member<ExecutionReceipt> kReceiptMembers[] = {
    json::field<&ExecutionReceipt::protocol>("protocol", json::u32),
    json::field<&ExecutionReceipt::request_id>("request_id", json::uuid),
    json::field<&ExecutionReceipt::code>("code", json::words<ai::kBrokerStatusCodeWords>),
    json::field<&ExecutionReceipt::shared_fields>(
        "shared_fields", json::list(json::record<kSharedFieldRecord>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::fields>(
        "fields", json::list(json::record<kAgentFieldViewRecord>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::project>("project", json::nullable(json::raw_json),
                                            Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::shared_value>(
        "shared_value", json::nullable(json::record<kSharedValueRecord>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::operations>(
        "operations", json::list(json::record<kOperationViewRecord>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::next_after>("next_after", json::nullable(json::uuid),
                                               Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::server_time_ms>("server_time_ms", json::nullable(json::u64),
                                                   Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::outcome>("outcome", json::nullable(json::words<kOutcomeWords>),
                                            Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::approval>("approval",
                                             json::nullable(json::words<ai::kApprovalStatusWords>),
                                             Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::tool_result>(
        "tool_result", json::nullable(json::record<kToolResultRecord>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::send_result>(
        "send_result", json::nullable(json::record<kSendResultRecord>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::detail>("detail", json::nullable(json::text),
                                           Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::reason>(
        "reason", json::nullable(json::words<ai::kDenialReasonWords>), Presence::WrittenWhenSet),
    json::field<&ExecutionReceipt::connection>("connection",
                                               json::nullable(json::record<kConnectionInfoRecord>),
                                               Presence::WrittenWhenSet)};
constexpr json::Record<ExecutionReceipt> kReceiptRecord{"struct ExecutionReceipt", kReceiptMembers};

}  // namespace

std::string_view execution_outcome_name(ExecutionOutcome outcome) noexcept {
  return kExecutionOutcomeNames[static_cast<std::size_t>(outcome)];
}

std::string_view denial_detail(ai::DenialReason reason) noexcept {
  return kDenialDetails[static_cast<std::size_t>(reason)];
}

ExecutionReceipt make_execution_error_receipt(const Uuid& request_id, ai::BrokerStatusCode code) {
  ExecutionReceipt receipt;
  receipt.request_id = request_id;
  receipt.code = code;
  if (code == ai::BrokerStatusCode::Denied) {
    receipt = set_receipt_reason(std::move(receipt), ai::DenialReason::AccessDenied);
  }
  return receipt;
}

ExecutionReceipt set_receipt_reason(ExecutionReceipt receipt, ai::DenialReason reason) {
  receipt.reason = reason;
  receipt.detail = std::string(denial_detail(reason));
  return receipt;
}

ExecutionReceipt set_receipt_detail(ExecutionReceipt receipt, std::string detail) {
  receipt.detail = std::move(detail);
  return receipt;
}

void write_execution_receipt(json::Writer& out, const ExecutionReceipt& receipt) {
  json::write_record(out, receipt, kReceiptRecord);
}

ReadResult<ExecutionReceipt> parse_execution_receipt(std::string_view line) {
  return parse_record(
      line, +[](const json::Value& value) -> ReadResult<ExecutionReceipt> {
        return json::read_declared(value, kReceiptRecord);
      });
}

}  // namespace tamberlyn::broker
