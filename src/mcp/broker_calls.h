// The MCP tools' way to the running application: one execution command exchanged for one
// receipt, and the connection check behind tamberlyn_status and tamberlyn_fields. Every
// failure on the way is a receipt, never an error, so a tool body always has something to
// return. The exchanges block; the server calls them on its pool for blocking work.
//
// `client_broker` is the real one, over broker.sock; `absent_broker` answers as the application
// does when it cannot be reached (no broker.json).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "broker/agent.h"
#include "broker/client/client.h"
#include "broker/descriptor.h"
#include "broker/receipt.h"
#include "broker/request.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "platform/keychain.h"

namespace tamberlyn::mcp {

class BrokerCalls {
 public:
  virtual ~BrokerCalls() = default;

  // One command for the connection (none: refused as DENIED without being sent), under
  // `request_id` or, without one, an id of the exchange's own. Thread-safe; may block.
  [[nodiscard]] virtual broker::ExecutionReceipt call(const broker::ExecutionCommand& command,
                                                      const std::optional<Uuid>& connection_id,
                                                      const std::optional<Uuid>& request_id) = 0;

  // The connection check: the tool's result text, one AgentReceipt in JSON with `action`
  // "list" when `request_approval` (then carrying the field labels on success) and "status"
  // otherwise. Thread-safe; may block.
  [[nodiscard]] virtual std::string connection_check(const std::optional<Uuid>& connection_id,
                                                     const std::optional<Uuid>& request_id,
                                                     bool request_approval) = 0;
};

// Where the real calls find what they need. broker.json is read afresh for every exchange, so a
// lock (new token and epoch) counts from the next one. The connection's credential is read once
// and kept for the life of the calls (in a buffer that wipes itself); when the application
// refuses it as not matching or not registered (the connection was renewed or removed), it is
// read once more, and the exchange sent again when it changed, before the call answers.
struct BrokerClientOptions {
  // The connections' credentials; none: every read fails.
  std::shared_ptr<platform::Keychain> keychain;
  // broker.json; empty: the process's runtime directory at the system clock.
  std::function<std::expected<broker::RuntimeDescriptor, broker::IoError>()> load_descriptor;
  broker::ExchangeLimits limits = {};
  // The agent channel's label list.
  std::chrono::milliseconds list_timeout{750};
};

// The calls over the broker client. Each exchange opens a connection of its own; nothing is
// shared between calls but the options.
[[nodiscard]] std::shared_ptr<BrokerCalls> client_broker(BrokerClientOptions options);

enum class CredentialError {
  Missing,              // no such item, an item of another length, or the keychain refused
  KeychainUnavailable,  // no keychain answered (no session bus, no Secret Service, no answer)
  KeychainLocked,       // the collection is locked: the item may well be there
};

// The connection's 32-byte credential from its keychain item. Bytes read are wiped.
[[nodiscard]] std::expected<Key32, CredentialError> load_connection_key(
    platform::Keychain& keychain, const Uuid& connection_id);

// The agent channel's view of an execution receipt: the code mapped (ACCEPTED has no agent
// word and becomes INVALID_REQUEST), reason, detail and connection carried over, no fields.
[[nodiscard]] broker::AgentReceipt convert_to_agent_receipt(broker::AgentAction action,
                                                            const broker::ExecutionReceipt& receipt);

// No application to reach: a connection's commands get UNAVAILABLE, its checks UNAVAILABLE with
// the connection unknown; without a connection id they are DENIED as the broker would deny them.
[[nodiscard]] std::shared_ptr<BrokerCalls> absent_broker();

// The receipt as a tool's result text (compact JSON, absent members omitted).
[[nodiscard]] std::string format_receipt_text(const broker::ExecutionReceipt& receipt);
// The same for an agent receipt.
[[nodiscard]] std::string format_agent_receipt_text(const broker::AgentReceipt& receipt);

// A tool's own refusal, made without contacting the broker: protocol 6, INVALID_REQUEST, the
// given id (a fresh version 4 one when none), and the detail when given.
[[nodiscard]] broker::ExecutionReceipt refusal_receipt(
    const std::optional<Uuid>& request_id = std::nullopt,
    const std::optional<std::string>& detail = std::nullopt);

}  // namespace tamberlyn::mcp
