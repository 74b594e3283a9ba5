// The agent channel (protocol 5): the request BrokerRequest that a bridge or the `agent` role
// sends with nothing but the current session token, its two actions, the reply AgentReceipt
// with its status code, the refusal receipt, and their writers and strict readers.
//
// Plain values and pure functions; thread-safe. A request's session token is wiped when the
// request (or any copy) is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/status.h"
#include "ai/views.h"
#include "broker/request.h"
#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::broker {

inline constexpr std::uint32_t kAgentProtocol = 5;

enum class AgentAction : std::uint8_t { Status = 0, List = 1 };
inline constexpr std::string_view kAgentActionNames[] = {"status", "list"};
[[nodiscard]] std::string_view agent_action_name(AgentAction action) noexcept;

// The broker status words without ACCEPTED; the order is the wire numbering (0 to 7). The
// session check answers in these numbers, and an execution receipt's code is this number + 1
// for every code from LOCKED on.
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
inline constexpr std::string_view kAgentStatusCodeNames[] = {
    "OK",     "LOCKED",       "UNAVAILABLE",     "EXPIRED",
    "DENIED", "RATE_LIMITED", "INVALID_REQUEST", "APPROVAL_REQUIRED"};
[[nodiscard]] std::string_view agent_status_code_name(AgentStatusCode code) noexcept;

// The execution channel's word for the same outcome: OK stays OK, every other code moves one
// up past ACCEPTED.
[[nodiscard]] ai::BrokerStatusCode to_broker_status_code(AgentStatusCode code) noexcept;

// The fixed text of a DENIED agent receipt (141 bytes).
inline constexpr std::string_view kAgentDeniedDetail =
    "This action is not allowed. Check this registration and the requested permission in "
    "Tamberlyn Settings > AI. Do not retry unchanged requests.";

struct BrokerRequest {
  bool diagnostics = false;
  std::uint32_t protocol = kAgentProtocol;
  Uuid request_id;
  AgentAction action = AgentAction::Status;
  SecretString session_token;
  std::uint64_t lock_epoch = 0;

  BrokerRequest() = default;
  BrokerRequest(const BrokerRequest&) = default;
  BrokerRequest(BrokerRequest&&) noexcept = default;
  BrokerRequest& operator=(const BrokerRequest&) = default;
  BrokerRequest& operator=(BrokerRequest&&) noexcept = default;
  ~BrokerRequest();
};

struct AgentReceipt {
  std::uint32_t protocol = kAgentProtocol;
  Uuid request_id;
  AgentAction action = AgentAction::Status;
  AgentStatusCode code = AgentStatusCode::Ok;
  std::vector<AgentFieldView> fields;
  std::optional<ai::DenialReason> reason;
  std::optional<std::string> detail;
  std::optional<ConnectionInfo> connection;

  bool operator==(const AgentReceipt&) const = default;
};

// Protocol 5, the id, the action and the code, no fields; for DENIED also the reason
// access_denied with kAgentDeniedDetail.
[[nodiscard]] AgentReceipt make_agent_error_receipt(const Uuid& request_id, AgentAction action,
                                                    AgentStatusCode code);

// All six members, in declaration order. The text holds the session token: the caller's buffer
// (a SecretString) wipes it.
void write_broker_request(json::Writer& out, const BrokerRequest& request);

// protocol, request_id, action, code, then fields when not empty and reason, detail and
// connection when present (never null).
void write_agent_receipt(json::Writer& out, const AgentReceipt& receipt);

// From a parsed value: an object (unknown or repeated keys refused; protocol, request_id,
// action, session_token and lock_epoch required) or an array in member order.
[[nodiscard]] ReadResult<BrokerRequest> read_broker_request(const json::Value& value);
// One request from a line; only white space may follow the value.
[[nodiscard]] ReadResult<BrokerRequest> parse_broker_request(std::string_view line);

// protocol, request_id, action and code required; fields absent is empty; reason, detail and
// connection absent or null are none. Does not check the protocol number or the request id.
[[nodiscard]] ReadResult<AgentReceipt> read_agent_receipt(const json::Value& value);
[[nodiscard]] ReadResult<AgentReceipt> parse_agent_receipt(std::string_view text);

}  // namespace tamberlyn::broker
