// The `agent` role: one `status` or `list` request over the broker's agent channel, printed as
// one receipt line for scripts, with an exit code from the receipt's code. The `run` role is
// the same command with no arguments, always refused.
//
// The exchange itself (reading broker.json, one request, one reply) sits behind AgentExchange,
// so the role is tested against a stand-in application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/uuid.h"

namespace tamberlyn::cli {

enum class AgentAction : std::uint8_t { Status = 0, List = 1 };

// The agent channel's codes, in their wire order.
enum class AgentStatusCode : std::uint8_t {
  Ok = 0,
  Locked = 1,
  Unavailable = 2,
  Expired = 3,
  Denied = 4,
  RateLimited = 5,
  InvalidRequest = 6,
  ApprovalRequired = 7,
};

[[nodiscard]] std::string_view agent_action_name(AgentAction action) noexcept;
[[nodiscard]] std::string_view agent_status_code_name(AgentStatusCode code) noexcept;

// OK 0; LOCKED and APPROVAL_REQUIRED 75; UNAVAILABLE and EXPIRED 69; DENIED and RATE_LIMITED 77;
// INVALID_REQUEST 64.
[[nodiscard]] int agent_exit_code(AgentStatusCode code) noexcept;

// The application's answer: its code, and the receipt as the agent channel's writer gives it
// (one compact JSON object, no newline; empty when it could not be written).
struct AgentReply {
  AgentStatusCode code = AgentStatusCode::Unavailable;
  std::string receipt_json;
};

class AgentExchange {
 public:
  virtual ~AgentExchange() = default;
  // Reads the runtime descriptor and exchanges one request (protocol 5, `request_id`, `action`,
  // the descriptor's session token and lock epoch, diagnostics on) with no time limit,
  // wiping its copy of the token afterwards. None when the descriptor or the exchange failed.
  [[nodiscard]] virtual std::optional<AgentReply> exchange(AgentAction action,
                                                           const Uuid& request_id) = 0;
};

// No broker client in this build: every exchange fails, as without a running application.
[[nodiscard]] std::unique_ptr<AgentExchange> unreachable_agent_exchange();

// `args` are those after `agent` (empty for `run`). Writes the receipt and a newline to
// `out_fd` and returns the exit code.
[[nodiscard]] int agent_command(std::span<const std::string> args, AgentExchange& exchange,
                                int out_fd = 1);

}  // namespace tamberlyn::cli
