#include "mcp/requests.h"

#include <utility>

#include "mcp/json_access.h"
#include "mcp/server_info.h"

namespace tamberlyn::mcp {

namespace {

constexpr std::string_view kArgumentsPointer = "/params/arguments";

using json_access::absent_or_object;
using json_access::member;
using json_access::text;

// Client capabilities as the client's reader takes them: an object whose known members have
// their kinds.
bool capabilities_read(const json::Value* v) {
  if (v == nullptr || !v->is_object()) return false;
  for (std::string_view key : {"experimental", "sampling", "elicitation", "roots"}) {
    if (!absent_or_object(member(*v, key))) return false;
  }
  if (const json::Value* roots = member(*v, "roots"); roots != nullptr && roots->is_object()) {
    const json::Value* changed = member(*roots, "listChanged");
    if (changed != nullptr && !changed->is_null() && !changed->is_boolean()) return false;
  }
  return true;
}

std::string copy(std::string_view s) { return std::string(s); }

std::string unsupported_version_data(std::string_view requested) {
  json::Writer w;
  w.begin_object();
  w.key("requested");
  w.string(requested);
  w.key("supported");
  w.begin_array();
  for (std::string_view v : kProtocolVersions) w.string(v);
  w.end_array();
  w.end_object();
  const SecretString t = w.take();
  return std::string(t.data(), t.size());
}

std::string with_result_type(std::string_view member_name, std::string_view value_json,
                             bool result_type_complete) {
  std::string out = "{\"";
  out.append(member_name).append("\":").append(value_json);
  if (result_type_complete) out.append(",\"resultType\":\"complete\"");
  out.append("}");
  return out;
}

McpAnswer call_tool(McpSession& /*session*/, const ClientMessage& request, bool complete) {
  const std::string_view name = text(*member(request.params, "name"));
  const ToolRouter table = build_tool_router();
  const auto entry = table.find(name);
  if (entry == table.end()) return RpcError{kInvalidParams, "tool not found", std::nullopt};

  static const json::Value kNoArguments = json::Value::object();
  const json::Value* arguments = member(request.params, "arguments");
  if (arguments == nullptr || arguments->is_null()) arguments = &kNoArguments;
  // The repeats inside the arguments, as pointers relative to them.
  std::vector<std::string> repeated;
  for (const std::string& p : request.repeated_keys) {
    if (p.size() > kArgumentsPointer.size() && p.starts_with(kArgumentsPointer) &&
        p[kArgumentsPointer.size()] == '/') {
      repeated.push_back(p.substr(kArgumentsPointer.size()));
    }
  }
  auto body = entry->second.handler(*arguments, repeated);
  if (!body) {
    return RpcError{kInvalidParams, "failed to deserialize parameters: " + body.error(),
                    std::nullopt};
  }
  return PendingToolCall{std::move(*body), complete};
}

}  // namespace

McpSession::McpSession(std::optional<Uuid> connection_id, std::shared_ptr<BrokerCalls> broker)
    : connection_id_(connection_id), broker_(std::move(broker)) {}

void McpSession::record_peer(PeerInfo peer) {
  std::lock_guard lock(mutex_);
  peer_ = std::move(peer);
}

std::optional<std::string> McpSession::peer_protocol_version() const {
  std::lock_guard lock(mutex_);
  return peer_.protocol_version;
}

void McpSession::mark_opened_without_initialize() {
  std::lock_guard lock(mutex_);
  opened_without_initialize_ = true;
}

bool McpSession::opened_without_initialize() const {
  std::lock_guard lock(mutex_);
  return opened_without_initialize_;
}

std::vector<std::string_view> failing_protocol_metadata(const json::Value* meta) {
  std::vector<std::string_view> failing;
  const json::Value* version = meta != nullptr ? member(*meta, kMetaProtocolVersion) : nullptr;
  if (version == nullptr || !version->is_string()) failing.push_back(kMetaProtocolVersion);
  if (!capabilities_read(meta != nullptr ? member(*meta, kMetaClientCapabilities) : nullptr)) {
    failing.push_back(kMetaClientCapabilities);
  }
  return failing;
}

RpcError protocol_metadata_error(const std::vector<std::string_view>& failing) {
  std::string message = "request _meta is missing or has malformed required fields: ";
  for (std::size_t i = 0; i < failing.size(); ++i) {
    if (i > 0) message += ", ";
    message += failing[i];
  }
  return RpcError{kInvalidParams, std::move(message), std::nullopt};
}

PeerInfo peer_from_metadata(const json::Value& meta) {
  PeerInfo peer;
  if (const json::Value* v = member(meta, kMetaProtocolVersion); v != nullptr && v->is_string()) {
    peer.protocol_version = copy(text(*v));
  }
  if (const json::Value* c = member(meta, kMetaClientCapabilities)) peer.capabilities = *c;
  return peer;
}

std::string tool_result_json(std::string_view text_value, bool result_type_complete) {
  json::Writer w;
  w.begin_object();
  w.key("content");
  w.begin_array();
  w.begin_object();
  w.key("type");
  w.string("text");
  w.key("text");
  w.string(text_value);
  w.end_object();
  w.end_array();
  w.key("isError");
  w.boolean(false);
  if (result_type_complete) {
    w.key("resultType");
    w.string("complete");
  }
  w.end_object();
  const SecretString t = w.take();
  return std::string(t.data(), t.size());
}

McpAnswer handle_mcp_request(McpSession& session, const ClientMessage& request) {
  const std::string_view method = request.method;
  if (method == "initialize") {
    PeerInfo peer;
    const json::Value* version = member(request.params, "protocolVersion");
    peer.protocol_version = copy(text(*version));
    if (const json::Value* c = member(request.params, "capabilities")) peer.capabilities = *c;
    if (const json::Value* i = member(request.params, "clientInfo")) peer.client_info = *i;
    const std::string_view agreed = agree_protocol_version(*peer.protocol_version);
    session.record_peer(std::move(peer));
    return build_server_info(agreed);
  }

  const json::Value* meta = request_meta(request);
  const json::Value* meta_version = meta != nullptr ? member(*meta, kMetaProtocolVersion) : nullptr;
  std::optional<std::string_view> named_version;
  if (meta_version != nullptr && meta_version->is_string()) named_version = text(*meta_version);
  if (named_version && !is_known_protocol_version(*named_version)) {
    return RpcError{kUnsupportedProtocolVersion, "Unsupported protocol version",
                    unsupported_version_data(*named_version)};
  }
  if (method == "server/discover" ||
      (named_version && *named_version >= kMetadataProtocolVersion) ||
      session.opened_without_initialize()) {
    const std::vector<std::string_view> failing = failing_protocol_metadata(meta);
    if (!failing.empty()) return protocol_metadata_error(failing);
  }
  const std::optional<std::string> effective =
      named_version ? std::optional<std::string>(copy(*named_version))
                    : session.peer_protocol_version();
  const bool complete = effective && *effective >= kMetadataProtocolVersion;

  if (method == "ping") return std::string("{}");
  if (method == "tools/list") return write_tools_list_result(complete);
  if (method == "tools/call") return call_tool(session, request, complete);
  if (method == "server/discover") return build_discover_result();
  if (method == "completion/complete") {
    return with_result_type("completion", R"({"values":[]})", complete);
  }
  if (method == "prompts/list") return with_result_type("prompts", "[]", complete);
  if (method == "resources/list") return with_result_type("resources", "[]", complete);
  if (method == "resources/templates/list") {
    return with_result_type("resourceTemplates", "[]", complete);
  }
  return RpcError{kMethodNotFound, std::string(method), std::nullopt};
}

}  // namespace tamberlyn::mcp
