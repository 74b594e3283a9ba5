// The JSON-RPC 2.0 messages of an MCP client as the server reads them, and the replies it
// writes. A frame reads as a request (any method; the client methods' parameters must have
// their shape), a client notification, a response or an error; a frame that does not is either
// skipped (a notification nobody knows) or answered as a parse error.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/json.h"

namespace tamberlyn::mcp {

enum class MessageKind { Request, Notification, Response, Error };

struct ClientMessage {
  MessageKind kind = MessageKind::Request;
  json::Value id;      // a string or an integer, as sent; null for notifications
  std::string method;  // requests and notifications
  json::Value params;  // null when absent
  // JSON Pointers of the keys that the frame repeats (the later value was kept).
  std::vector<std::string> repeated_keys;
};

enum class FrameVerdict {
  Message,  // `message` holds the message
  Skip,     // well-formed but nobody's: no answer, the session goes on
  Invalid,  // not a message: answered as a parse error
};

struct DecodedFrame {
  FrameVerdict verdict = FrameVerdict::Invalid;
  ClientMessage message;
};

// One frame without its line feed; a leading UTF-8 byte-order mark is skipped.
[[nodiscard]] DecodedFrame decode_client_frame(std::string_view frame);

// The id of a line too long to read, from the bytes kept of it (its first and last few KB):
// a top-level "id" member that is a JSON string or integer, complete within those bytes. Found
// at the start (the member written before the parameters) or as the object's last member (the
// TypeScript SDK writes it after them). None when neither holds one, when the value is anything
// else, or when the two disagree.
[[nodiscard]] std::optional<json::Value> find_oversized_line_id(std::string_view head,
                                                                std::string_view tail);

[[nodiscard]] bool is_known_request_method(std::string_view method) noexcept;
[[nodiscard]] bool is_known_notification(std::string_view method) noexcept;

// The `_meta` object of a request's params, or null when there is none.
[[nodiscard]] const json::Value* request_meta(const ClientMessage& request);

// A JSON-RPC error as the server answers it.
struct RpcError {
  std::int64_t code = 0;
  std::string message;
  std::optional<std::string> data;  // compact JSON

  bool operator==(const RpcError&) const = default;
};

inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kUnsupportedProtocolVersion = -32022;

// The answers to a line that is not a message and to one over the frame limit.
inline constexpr std::string_view kParseErrorMessage =
    "Parse error: the line is not a JSON-RPC message";
inline constexpr std::string_view kLineTooLongMessage =
    "Invalid Request: the line is longer than 65536 bytes";

// {"jsonrpc":"2.0","id":...,"result":<result_json>}, compact.
[[nodiscard]] SecretString write_result_message(const json::Value& id,
                                                std::string_view result_json);
// {"jsonrpc":"2.0","id":...,"error":{"code":...,"message":...,"data":...}}, compact.
[[nodiscard]] SecretString write_error_message(const json::Value& id, const RpcError& error);

}  // namespace tamberlyn::mcp
