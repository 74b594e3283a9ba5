#include "broker/receipt.h"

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

constexpr MemberSpec kReceiptMembers[] = {{"protocol", true, true},
                                          {"request_id", true, true},
                                          {"code", true, true},
                                          {"shared_fields"},
                                          {"fields"},
                                          {"project"},
                                          {"shared_value"},
                                          {"operations"},
                                          {"next_after"},
                                          {"server_time_ms"},
                                          {"outcome"},
                                          {"approval"},
                                          {"tool_result"},
                                          {"send_result"},
                                          {"detail"},
                                          {"reason"},
                                          {"connection"}};
constexpr RecordShape kReceiptShape{"struct ExecutionReceipt", kReceiptMembers,
                                    UnknownKeys::Refuse};

// A word of `names` or null.
template <class E>
ReadResult<std::optional<E>> read_optional_word(const json::Value& v,
                                                std::span<const std::string_view> names,
                                                std::string_view expectation) {
  if (v.is_null()) return std::optional<E>{};
  const std::size_t i = TMBL_TRY(json::read_unit_enum(v, names, expectation));
  return std::optional<E>(static_cast<E>(i));
}

ReadResult<ExecutionReceipt> read_execution_receipt(const json::Value& value) {
  ExecutionReceipt r;
  TMBL_TRY_VOID(json::read_record(
      value, kReceiptShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            r.protocol = TMBL_TRY(json::read_u32(v));
            break;
          case 1:
            r.request_id = TMBL_TRY(json::read_uuid(v));
            break;
          case 2:
            r.code = static_cast<ai::BrokerStatusCode>(TMBL_TRY(
                json::read_unit_enum(v, ai::kBrokerStatusCodeNames, "enum BrokerStatusCode")));
            break;
          case 3:
            r.shared_fields = TMBL_TRY(read_shared_fields(v));
            break;
          case 4:
            r.fields = TMBL_TRY(read_agent_field_views(v));
            break;
          case 5:
            if (v.is_null()) {
              r.project.reset();
            } else {
              const SecretString text = json::write_compact(v);
              r.project.emplace(text.data(), text.size());
            }
            break;
          case 6:
            r.shared_value = TMBL_TRY(read_optional_shared_value(v));
            break;
          case 7:
            r.operations = TMBL_TRY(read_operation_views(v));
            break;
          case 8:
            r.next_after = TMBL_TRY(json::read_optional_uuid(v));
            break;
          case 9:
            r.server_time_ms = TMBL_TRY(json::read_optional_u64(v));
            break;
          case 10:
            r.outcome = TMBL_TRY(read_optional_word<ExecutionOutcome>(v, kExecutionOutcomeNames,
                                                                      "enum ExecutionOutcome"));
            break;
          case 11:
            r.approval = TMBL_TRY(read_optional_word<ai::ApprovalStatus>(
                v, ai::kApprovalStatusNames, "enum ApprovalStatus"));
            break;
          case 12:
            r.tool_result = TMBL_TRY(read_optional_tool_result(v));
            break;
          case 13:
            r.send_result = TMBL_TRY(read_optional_send_result(v));
            break;
          case 14:
            r.detail = TMBL_TRY(json::read_optional_text(v));
            break;
          case 15:
            r.reason = TMBL_TRY(read_optional_denial_reason(v));
            break;
          default:
            r.connection = TMBL_TRY(read_optional_connection_info(v));
            break;
        }
        return {};
      }));
  return r;
}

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
  out.begin_object();
  json::write_json_u32_field(out, "protocol", receipt.protocol);
  json::write_json_uuid_field(out, "request_id", receipt.request_id);
  ai::write_json_status_code(out, receipt.code);
  if (!receipt.shared_fields.empty()) {
    out.key("shared_fields");
    out.begin_array();
    for (const SharedField& field : receipt.shared_fields) write_shared_field(out, field);
    out.end_array();
  }
  if (!receipt.fields.empty()) write_agent_fields(out, receipt.fields);
  if (receipt.project) {
    out.key("project");
    out.raw(*receipt.project);
  }
  if (receipt.shared_value) {
    out.key("shared_value");
    write_shared_value(out, *receipt.shared_value);
  }
  if (!receipt.operations.empty()) {
    out.key("operations");
    out.begin_array();
    for (const AiOperationView& view : receipt.operations) write_operation_view(out, view);
    out.end_array();
  }
  if (receipt.next_after) json::write_json_uuid_field(out, "next_after", *receipt.next_after);
  if (receipt.server_time_ms) {
    json::write_json_u64_field(out, "server_time_ms", *receipt.server_time_ms);
  }
  if (receipt.outcome) {
    json::write_json_string_field(out, "outcome", execution_outcome_name(*receipt.outcome));
  }
  if (receipt.approval) {
    out.key("approval");
    ai::write_approval_status(out, *receipt.approval);
  }
  if (receipt.tool_result) {
    out.key("tool_result");
    write_tool_result(out, *receipt.tool_result);
  }
  if (receipt.send_result) {
    out.key("send_result");
    write_send_result(out, *receipt.send_result);
  }
  if (receipt.detail) json::write_json_string_field(out, "detail", *receipt.detail);
  if (receipt.reason) ai::write_json_denial_reason(out, receipt.reason);
  if (receipt.connection) write_connection_info(out, *receipt.connection);
  out.end_object();
}

ReadResult<ExecutionReceipt> parse_execution_receipt(std::string_view line) {
  return parse_record(line, read_execution_receipt);
}

}  // namespace tamberlyn::broker
