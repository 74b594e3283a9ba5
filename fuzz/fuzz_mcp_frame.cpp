// An assistant host's frame, whatever its bytes: it decodes as a message, is skipped, or ends
// the input; a request is answered by a result, an error or a tool body, and a body that the
// readers let through answers one receipt (against an application that cannot be reached).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "mcp/broker_calls.h"
#include "mcp/messages.h"
#include "mcp/requests.h"

using namespace tamberlyn;
using namespace tamberlyn::mcp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  DecodedFrame decoded = decode_client_frame(frame);
  if (decoded.verdict != FrameVerdict::Message) return 0;
  if (decoded.message.kind != MessageKind::Request) return 0;
  static const auto broker = absent_broker();
  McpSession session(Uuid{}, broker);
  McpAnswer answer = handle_mcp_request(session, decoded.message);
  if (auto* call = std::get_if<PendingToolCall>(&answer)) {
    const std::string text = call->body(ToolCallContext{Uuid{}, broker, CancelToken(), nullptr});
    if (text.empty() || text.front() != '{') std::abort();
    (void)tool_result_json(text, call->result_type_complete);
  } else if (const auto* error = std::get_if<RpcError>(&answer)) {
    if (error->message.empty() && decoded.message.method.size() > 0) std::abort();
  }
  return 0;
}
