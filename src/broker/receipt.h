// The one reply to every request of the execution channel (protocol 6): ExecutionReceipt with
// its outcome words, the fixed English texts that explain each denial reason to an AI client,
// the receipts of refusals, the writer of the reply line and the bridge's reader of it.
//
// Plain values and pure functions; thread-safe. A receipt owns everything it holds; the value
// of a shared chunk is wiped when the receipt is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/status.h"
#include "ai/views.h"
#include "broker/request.h"
#include "common/uuid.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::broker {

// Check required: the outcome is uncertain and a fresh request could repeat an external action.
enum class ExecutionOutcome : std::uint8_t {
  Pending = 0,
  Completed = 1,
  Failed = 2,
  CheckRequired = 3,
};

inline constexpr std::string_view kExecutionOutcomeNames[] = {"PENDING", "COMPLETED", "FAILED",
                                                              "CHECK_REQUIRED"};
std::string_view execution_outcome_name(ExecutionOutcome outcome) noexcept;

struct ExecutionReceipt {
  std::uint32_t protocol = kExecutionProtocol;
  Uuid request_id;
  ai::BrokerStatusCode code = ai::BrokerStatusCode::Ok;
  std::vector<SharedField> shared_fields;
  std::vector<AgentFieldView> fields;
  // The answer to a project request as compact JSON text (a value other than null).
  std::optional<std::string> project;
  std::optional<SharedValue> shared_value;
  std::vector<AiOperationView> operations;
  std::optional<Uuid> next_after;
  std::optional<std::uint64_t> server_time_ms;
  std::optional<ExecutionOutcome> outcome;
  std::optional<ai::ApprovalStatus> approval;
  std::optional<ToolResult> tool_result;
  std::optional<SendResult> send_result;
  std::optional<std::string> detail;  // an English sentence for the AI client
  std::optional<ai::DenialReason> reason;
  std::optional<ConnectionInfo> connection;

  bool operator==(const ExecutionReceipt&) const = default;
};

// The fixed detail text of each reason, byte for byte.
[[nodiscard]] std::string_view denial_detail(ai::DenialReason reason) noexcept;

// Protocol 6, the id and the code, nothing else; for DENIED also the reason access_denied with
// its detail text.
[[nodiscard]] ExecutionReceipt make_execution_error_receipt(const Uuid& request_id,
                                                            ai::BrokerStatusCode code);
// The reason set and the detail replaced by the reason's text.
[[nodiscard]] ExecutionReceipt set_receipt_reason(ExecutionReceipt receipt,
                                                  ai::DenialReason reason);
// Only the detail replaced.
[[nodiscard]] ExecutionReceipt set_receipt_detail(ExecutionReceipt receipt, std::string detail);

// One compact object: protocol, request_id, code, then each further member in declaration
// order, lists only when not empty and the others only when present (never as null). The
// reply line of the broker and the tool result text of the MCP server.
void write_execution_receipt(json::Writer& out, const ExecutionReceipt& receipt);

// One receipt from a reply line: a JSON object optionally followed by white space (the
// newline included). Unknown, repeated or ill-typed members fail the whole read. Does not check
// the protocol number or the request id.
[[nodiscard]] ReadResult<ExecutionReceipt> parse_execution_receipt(std::string_view line);

}  // namespace tamberlyn::broker
