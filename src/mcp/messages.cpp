#include "mcp/messages.h"

#include <algorithm>
#include <array>

#include "mcp/json_access.h"

namespace tamberlyn::mcp {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 17> kKnownRequestMethods = {
    "ping",
    "initialize",
    "tools/call",
    "tools/list",
    "prompts/get",
    "prompts/list",
    "resources/list",
    "resources/read",
    "resources/templates/list",
    "resources/subscribe",
    "resources/unsubscribe",
    "server/discover",
    "logging/setLevel",
    "completion/complete",
    "subscriptions/listen",
    "elicitation/create",
    "sampling/createMessage",
};

constexpr std::array<std::string_view, 10> kKnownNotifications = {
    "notifications/message",
    "notifications/progress",
    "notifications/cancelled",
    "notifications/initialized",
    "notifications/resources/updated",
    "notifications/roots/list_changed",
    "notifications/tools/list_changed",
    "notifications/prompts/list_changed",
    "notifications/resources/list_changed",
    "notifications/subscriptions/acknowledged",
};

constexpr std::array<std::string_view, 8> kLogLevels = {
    "debug", "info", "notice", "warning", "error", "critical", "alert", "emergency"};

using json_access::absent_or_object;
using json_access::member;
using json_access::text;

bool is_absent(const json::Value* v) { return v == nullptr || v->is_null(); }
bool is_string(const json::Value* v) { return v != nullptr && v->is_string(); }
bool is_object(const json::Value* v) { return v != nullptr && v->is_object(); }
bool absent_or_string(const json::Value* v) { return is_absent(v) || v->is_string(); }
bool is_integer(const json::Value* v) {
  return v != nullptr && (v->is_number_unsigned() || v->is_number_integer());
}
bool is_id(const json::Value* v) { return is_string(v) || is_integer(v); }

bool one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The parameters of the requests a client may send, checked for the members their readers
// need; an unknown method takes any parameters.
bool request_params_fit(std::string_view method, const json::Value& params) {
  const bool known = one_of(method, kKnownRequestMethods) && method != "elicitation/create" &&
                     method != "sampling/createMessage";
  if (!known) return true;
  if (params.is_null()) {
    return method != "initialize" && method != "tools/call" && method != "prompts/get" &&
           method != "resources/read" && method != "resources/subscribe" &&
           method != "resources/unsubscribe" && method != "logging/setLevel" &&
           method != "completion/complete";
  }
  if (!params.is_object() || !absent_or_object(member(params, "_meta"))) return false;
  auto field = [&](std::string_view key) { return member(params, key); };
  if (method == "initialize") {
    const json::Value* info = field("clientInfo");
    return is_string(field("protocolVersion")) && is_object(field("capabilities")) &&
           is_object(info) && is_string(member(*info, "name")) &&
           is_string(member(*info, "version"));
  }
  if (method == "tools/call" || method == "prompts/get") {
    return is_string(field("name")) && absent_or_object(field("arguments"));
  }
  if (method == "tools/list" || method == "prompts/list" || method == "resources/list" ||
      method == "resources/templates/list") {
    return absent_or_string(field("cursor"));
  }
  if (method == "resources/read" || method == "resources/subscribe" ||
      method == "resources/unsubscribe") {
    return is_string(field("uri"));
  }
  if (method == "logging/setLevel") {
    const json::Value* level = field("level");
    return is_string(level) && one_of(text(*level), kLogLevels);
  }
  if (method == "completion/complete") {
    const json::Value* argument = field("argument");
    return is_object(field("ref")) && is_object(argument) &&
           is_string(member(*argument, "name")) && is_string(member(*argument, "value"));
  }
  return true;  // ping, server/discover, subscriptions/listen
}

// The notifications a client sends; the others (the server's own) do not read.
bool notification_fits(std::string_view method, const json::Value& params) {
  if (method == "notifications/initialized" || method == "notifications/roots/list_changed") {
    return params.is_null() || params.is_object();
  }
  if (!params.is_object() || !absent_or_object(member(params, "_meta"))) return false;
  if (method == "notifications/cancelled") {
    return is_id(member(params, "requestId")) && absent_or_string(member(params, "reason"));
  }
  if (method == "notifications/progress") {
    const json::Value* progress = member(params, "progress");
    const json::Value* total = member(params, "total");
    return is_id(member(params, "progressToken")) && progress != nullptr &&
           progress->is_number() && (is_absent(total) || total->is_number()) &&
           absent_or_string(member(params, "message"));
  }
  return false;
}

std::optional<ClientMessage> read_message(json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::Value* version = member(value, "jsonrpc");
  if (!is_string(version) || text(*version) != "2.0") return std::nullopt;
  const json::Value* id = member(value, "id");
  const json::Value* method = member(value, "method");
  const json::Value* params_member = member(value, "params");
  json::Value params = params_member != nullptr ? *params_member : json::Value();
  ClientMessage out;
  if (method != nullptr) {
    if (!method->is_string()) return std::nullopt;
    out.method = std::string(text(*method));
    out.params = std::move(params);
    if (id != nullptr) {
      if (!is_id(id) || !request_params_fit(out.method, out.params)) return std::nullopt;
      out.kind = MessageKind::Request;
      out.id = *id;
      return out;
    }
    if (!notification_fits(out.method, out.params)) return std::nullopt;
    out.kind = MessageKind::Notification;
    return out;
  }
  if (!is_id(id)) return std::nullopt;
  out.id = *id;
  if (member(value, "result") != nullptr) {
    out.kind = MessageKind::Response;
    return out;
  }
  const json::Value* error = member(value, "error");
  if (is_object(error) && is_integer(member(*error, "code")) &&
      is_string(member(*error, "message"))) {
    out.kind = MessageKind::Error;
    return out;
  }
  return std::nullopt;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A request id token read on its own: a JSON string or integer, nothing else.
std::optional<json::Value> id_token(std::string_view token) {
  auto value = json::parse(token);
  if (!value || !is_id(&*value)) return std::nullopt;
  return std::move(*value);
}

// A forward walk over the first bytes of an object, never past them.
class HeadScan {
 public:
  explicit HeadScan(std::string_view text) : text_(text) {}

  std::optional<json::Value> id() {
    if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    space();
    if (!take('{')) return std::nullopt;
    std::optional<json::Value> found;
    for (;;) {
      space();
      auto key = string_token();
      if (!key) return found;
      space();
      if (!take(':')) return found;
      space();
      auto name = json::parse(*key);
      if (!name || !name->is_string()) return std::nullopt;
      if (text(*name) == "id") {
        // A second id: which one counts would depend on what follows.
        if (found) return std::nullopt;
        const std::size_t start = at_;
        if (!value()) return std::nullopt;
        const std::string_view token = text_.substr(start, at_ - start);
        space();
        // The value must be whole: something after it within the bytes kept.
        if (at_ >= text_.size()) return std::nullopt;
        found = id_token(token);
        if (!found) return std::nullopt;
      } else if (!value()) {
        return found;
      } else {
        space();
      }
      if (take(',')) continue;
      return found;
    }
  }

 private:
  void space() {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // A string from its opening quote; none when it does not end within the bytes.
  std::optional<std::string_view> string_token() {
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    for (std::size_t i = at_ + 1; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '"') {
        const std::string_view token = text_.substr(at_, i + 1 - at_);
        at_ = i + 1;
        return token;
      }
    }
    return std::nullopt;
  }
  // Passes over one value; false when it does not end within the bytes.
  bool value() {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') return string_token().has_value();
    if (c == '{' || c == '[') {
      std::size_t depth = 0;
      while (at_ < text_.size()) {
        const char d = text_[at_];
        if (d == '"') {
          if (!string_token()) return false;
          continue;
        }
        ++at_;
        if (d == '{' || d == '[') ++depth;
        if ((d == '}' || d == ']') && --depth == 0) return true;
      }
      return false;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && (is_number_char(text_[at_]) ||
                                  (text_[at_] >= 'a' && text_[at_] <= 'z'))) {
      ++at_;
    }
    return at_ > start && at_ < text_.size();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The opening quote of the string whose closing quote is at `close`: the nearest quote before
// it that no backslash escapes.
std::optional<std::size_t> opening_quote(std::string_view text, std::size_t close) {
  for (std::size_t i = close; i-- > 0;) {
    if (text[i] != '"') continue;
    std::size_t slashes = 0;
    while (slashes < i && text[i - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) return i;
  }
  return std::nullopt;
}

// The object's last member read backwards from its closing brace, when it is "id".
std::optional<json::Value> trailing_id(std::string_view text) {
  std::size_t end = text.size();
  auto space = [&] {
    while (end > 0 && is_json_space(text[end - 1])) --end;
  };
  space();
  if (end == 0 || text[end - 1] != '}') return std::nullopt;
  --end;
  space();
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  if (text[end - 1] == '"') {
    auto open = opening_quote(text, end - 1);
    if (!open) return std::nullopt;
    start = *open;
  } else {
    while (start > 0 && is_number_char(text[start - 1])) --start;
  }
  if (start == end) return std::nullopt;
  const std::string_view token = text.substr(start, end - start);
  end = start;
  space();
  if (end == 0 || text[end - 1] != ':') return std::nullopt;
  --end;
  space();
  if (end == 0 || text[end - 1] != '"') return std::nullopt;
  auto key_open = opening_quote(text, end - 1);
  if (!key_open) return std::nullopt;
  auto key = json::parse(text.substr(*key_open, end - *key_open));
  if (!key || !key->is_string() || json_access::text(*key) != "id") return std::nullopt;
  end = *key_open;
  space();
  if (end == 0 || (text[end - 1] != ',' && text[end - 1] != '{')) return std::nullopt;
  return id_token(token);
}

}  // namespace

std::optional<json::Value> find_oversized_line_id(std::string_view head, std::string_view tail) {
  std::optional<json::Value> first = HeadScan(head).id();
  std::optional<json::Value> last = trailing_id(tail);
  if (first && last && json::write_compact(*first) != json::write_compact(*last)) {
    return std::nullopt;
  }
  return first ? std::move(first) : std::move(last);
}

bool is_known_request_method(std::string_view method) noexcept {
  return one_of(method, kKnownRequestMethods);
}

bool is_known_notification(std::string_view method) noexcept {
  return one_of(method, kKnownNotifications);
}

DecodedFrame decode_client_frame(std::string_view frame) {
  if (frame.starts_with(kByteOrderMark)) frame.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> repeated;
  auto parsed = json::parse(
      frame, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast,
                                .repeated_keys = &repeated});
  if (!parsed) return {};
  if (auto message = read_message(*parsed)) {
    message->repeated_keys = std::move(repeated);
    return {FrameVerdict::Message, std::move(*message)};
  }
  // Not a message: a notification nobody knows is passed over, anything else is a parse error.
  const json::Value* method = member(*parsed, "method");
  if (!is_string(method)) return {};
  const std::string_view name = text(*method);
  const bool has_id = member(*parsed, "id") != nullptr;
  if (!has_id && !is_known_request_method(name) && !is_known_notification(name)) {
    return {FrameVerdict::Skip, {}};
  }
  if (name.starts_with("notifications/") && !is_known_notification(name)) {
    return {FrameVerdict::Skip, {}};
  }
  return {};
}

const json::Value* request_meta(const ClientMessage& request) {
  const json::Value* meta = member(request.params, "_meta");
  return is_object(meta) ? meta : nullptr;
}

SecretString write_result_message(const json::Value& id, std::string_view result_json) {
  json::Writer w;
  w.begin_object();
  w.key("jsonrpc");
  w.string("2.0");
  w.key("id");
  w.value(id);
  w.key("result");
  w.raw(result_json);
  w.end_object();
  return w.take();
}

SecretString write_error_message(const json::Value& id, const RpcError& error) {
  json::Writer w;
  w.begin_object();
  w.key("jsonrpc");
  w.string("2.0");
  w.key("id");
  w.value(id);
  w.key("error");
  w.begin_object();
  w.key("code");
  w.i64(error.code);
  w.key("message");
  w.string(error.message);
  if (error.data) {
    w.key("data");
    w.raw(*error.data);
  }
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace tamberlyn::mcp
