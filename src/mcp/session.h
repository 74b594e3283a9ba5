// One MCP session over a pair of line streams (standard input and output in the `mcp` role):
// the opening handshake (`ping` answered, `initialize` or a request with complete protocol
// metadata opens it, anything else fails it), then the service loop, in which every request
// is a task of its own whose reply is written when ready, out of order if need be, and
// `notifications/cancelled` drops the reply of a request in progress. The session ends with
// the end of its input. A line that does not decode, or one over 65,536 bytes, is answered with
// a JSON-RPC error (-32700 or -32600, id null) and one line on standard error, and the session
// goes on, in the opening phase too.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/uuid.h"
#include "mcp/broker_calls.h"
#include "mcp/runtime.h"

namespace tamberlyn::mcp {

struct McpServeOptions {
  std::optional<Uuid> connection_id = {};
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  std::shared_ptr<BrokerCalls> broker = {};  // none: the application cannot be reached
  // How long the end of the input waits for replies still being worked on.
  std::chrono::milliseconds drain = std::chrono::milliseconds(1000);
};

// Runs one session to its end on the calling thread, with request tasks on `runtime`. True
// when the session was opened and later ended with its input; false when it never opened or
// the loop itself failed.
[[nodiscard]] bool serve_mcp_stdio(Runtime& runtime, const McpServeOptions& options);

}  // namespace tamberlyn::mcp
