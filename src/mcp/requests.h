// The answer of the MCP server to each client request: the server information and the agreed
// protocol version at `initialize`, the protocol-metadata checks, the tool list and the routing
// of tool calls into the tool table, and the answers to the methods this server does not offer.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/uuid.h"
#include "mcp/messages.h"
#include "mcp/tool_table.h"

namespace tamberlyn::mcp {

inline constexpr std::string_view kMetaProtocolVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaClientCapabilities =
    "io.modelcontextprotocol/clientCapabilities";

// What the client said about itself: its `initialize` parameters, or the protocol metadata of
// the request that opened the session without one.
struct PeerInfo {
  std::optional<std::string> protocol_version;
  json::Value capabilities;
  json::Value client_info;
};

// The state the requests of one session share. Thread-safe.
class McpSession {
 public:
  McpSession(std::optional<Uuid> connection_id, std::shared_ptr<BrokerCalls> broker);

  const std::optional<Uuid>& connection_id() const noexcept { return connection_id_; }
  const std::shared_ptr<BrokerCalls>& broker() const noexcept { return broker_; }

  void record_peer(PeerInfo peer);
  [[nodiscard]] std::optional<std::string> peer_protocol_version() const;

  void mark_opened_without_initialize();
  [[nodiscard]] bool opened_without_initialize() const;

 private:
  const std::optional<Uuid> connection_id_;
  const std::shared_ptr<BrokerCalls> broker_;
  mutable std::mutex mutex_;
  PeerInfo peer_;
  bool opened_without_initialize_ = false;
};

// A tool call whose arguments have been read: the body still to run, and whether its result
// carries resultType.
struct PendingToolCall {
  ToolBody body;
  bool result_type_complete = false;
};

// A result (compact JSON), an error, or a tool body to run on the pool for blocking work.
using McpAnswer = std::variant<std::string, RpcError, PendingToolCall>;

[[nodiscard]] McpAnswer handle_mcp_request(McpSession& session, const ClientMessage& request);

// {"content":[{"type":"text","text":...}],"isError":false}, and "resultType":"complete" when
// asked.
[[nodiscard]] std::string tool_result_json(std::string_view text, bool result_type_complete);

// The protocol metadata members of `meta` (null: none) that are missing or do not read, the
// protocol version first; empty when both are fine.
[[nodiscard]] std::vector<std::string_view> failing_protocol_metadata(const json::Value* meta);

// The -32602 error that names them.
[[nodiscard]] RpcError protocol_metadata_error(const std::vector<std::string_view>& failing);

// The peer information carried by a request's protocol metadata.
[[nodiscard]] PeerInfo peer_from_metadata(const json::Value& meta);

}  // namespace tamberlyn::mcp
