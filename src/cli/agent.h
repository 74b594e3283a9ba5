// The `agent` role: one `status` or `list` request over the broker's agent channel, printed as
// one receipt line for scripts, with an exit code from the receipt's code. The `run` role is
// the same command with no arguments, always refused.
//
// The exchange itself (reading broker.json, one request, one reply) sits behind AgentExchange,
// so the role is tested against a stand-in application; broker_agent_exchange is the real one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "broker/agent.h"
#include "common/uuid.h"

namespace tamberlyn::cli {

// The agent channel's action and codes are the broker's own records.
using broker::AgentAction;
using broker::AgentStatusCode;
using broker::agent_action_name;
using broker::agent_status_code_name;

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

// Every exchange fails, as without a running application.
[[nodiscard]] std::unique_ptr<AgentExchange> unreachable_agent_exchange();

// The running application's broker: broker.json of this user's runtime directory, then one
// request on the agent channel without a time limit.
[[nodiscard]] std::unique_ptr<AgentExchange> broker_agent_exchange();

// `args` are those after `agent` (empty for `run`). Writes the receipt and a newline to
// `out_fd` and returns the exit code.
[[nodiscard]] int agent_command(std::span<const std::string> args, AgentExchange& exchange,
                                int out_fd = 1);

}  // namespace tamberlyn::cli
