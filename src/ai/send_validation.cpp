#include "ai/send_validation.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/bytes.h"
#include "common/unicode.h"

namespace tamberlyn::ai {

namespace {

constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE"};
constexpr std::string_view kBannedHeaderNames[] = {
    "host", "expect", "connection", "content-length", "transfer-encoding", "proxy-authorization"};

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_valid_url_text(std::string_view url) {
  if (url.size() < kMinUrlBytes || url.size() > kMaxUrlBytes || !url.starts_with("https://") ||
      !unicode::is_valid_utf8(url)) {
    return false;
  }
  for (const char32_t c : unicode::to_scalars(url)) {
    if (is_control(c) || unicode::is_white_space(c)) return false;
  }
  return true;
}

bool is_header_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_valid_header(std::string_view name, std::string_view value) {
  if (name.empty() || name.size() > kMaxHeaderNameChars ||
      !std::all_of(name.begin(), name.end(), is_header_name_char)) {
    return false;
  }
  if (value.size() > kMaxHeaderValueBytes || !unicode::is_valid_utf8(value) ||
      value.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
    return false;
  }
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(std::begin(kBannedHeaderNames), std::end(kBannedHeaderNames), lower) ==
         std::end(kBannedHeaderNames);
}

bool is_valid_body(std::string_view body) {
  if (body.size() > kMaxSendBodyBytes || !unicode::is_valid_utf8(body)) return false;
  for (const char32_t c : unicode::to_scalars(body)) {
    if (is_control(c) && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool is_ipv4_address(const std::string& text) {
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

std::optional<std::string_view> validate_send_request(const SendRequest& request) {
  if (std::find(std::begin(kMethods), std::end(kMethods), request.method) == std::end(kMethods)) {
    return kMethodMessage;
  }
  if (!is_valid_url_text(request.url)) return kUrlMessage;
  if (!https_url_host(request.url)) return kUrlHostMessage;
  if (request.headers.size() > kMaxSendHeaders) return kHeaderCountMessage;
  std::size_t total = request.url.size();
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header(name, value)) return kHeaderMessage;
    total += name.size() + value.size();
  }
  if (request.body) {
    if (!is_valid_body(*request.body)) return kBodyMessage;
    total += request.body->size();
  }
  if (total > kMaxSendTotalBytes) return kSendTotalMessage;
  return std::nullopt;
}

std::optional<std::string> https_url_host(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kMinUrlBytes || !url.starts_with(kScheme)) return std::nullopt;
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (std::count(authority.begin(), authority.end(), ':') == 1) {
    const std::size_t colon = authority.find(':');
    if (authority.substr(colon + 1) != "443") return std::nullopt;
    authority = authority.substr(0, colon);
  }
  while (!authority.empty() && authority.back() == '.') authority.remove_suffix(1);
  if (authority.empty() || authority.size() > kMaxUrlHostBytes || authority.front() == '[') {
    return std::nullopt;
  }
  std::string host(authority);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool charset_ok = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  if (!charset_ok || host.find('.') == std::string::npos || is_ipv4_address(host)) {
    return std::nullopt;
  }
  return host;
}

std::expected<OperationWireInput, std::string_view> validate_send_input(OperationWireInput input) {
  if (input.is_run()) return input;
  if (auto message = validate_send_request(input.send_input().request)) {
    wipe_send_request(std::get<SendInput>(input.value).request);
    return std::unexpected(*message);
  }
  return input;
}

void wipe_send_request(SendRequest& request) noexcept {
  drop_zeroizing_bytes(request.method);
  drop_zeroizing_bytes(request.url);
  for (auto& [name, value] : request.headers) {
    drop_zeroizing_bytes(name);
    drop_zeroizing_bytes(value);
  }
  request.headers.clear();
  if (request.body) drop_zeroizing_bytes(*request.body);
  request.body.reset();
}

}  // namespace tamberlyn::ai
