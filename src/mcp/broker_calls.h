// The MCP tools' way to the running application: one execution command exchanged for one
// receipt, and the connection check behind tamberlyn_status and tamberlyn_fields. Every
// failure on the way is a receipt, never an error, so a tool body always has something to
// return. The exchanges block; the server calls them on its pool for blocking work.
//
// `absent_broker` answers as the application does when it cannot be reached (no broker.json):
// the stand-in until the broker client is plugged in here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "broker/receipt.h"
#include "broker/request.h"
#include "common/uuid.h"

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

// No application to reach: a connection's commands get UNAVAILABLE, its checks UNAVAILABLE with
// the connection unknown; without a connection id they are DENIED as the broker would deny them.
[[nodiscard]] std::shared_ptr<BrokerCalls> absent_broker();

// The receipt as a tool's result text (compact JSON, absent members omitted).
[[nodiscard]] std::string format_receipt_text(const broker::ExecutionReceipt& receipt);

// A tool's own refusal, made without contacting the broker: protocol 6, INVALID_REQUEST, the
// given id (a fresh version 4 one when none), and the detail when given.
[[nodiscard]] broker::ExecutionReceipt refusal_receipt(
    const std::optional<Uuid>& request_id = std::nullopt,
    const std::optional<std::string>& detail = std::nullopt);

}  // namespace tamberlyn::mcp
