#include "relay/proxy/request_head.h"

#include <algorithm>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/unicode.h"

namespace tamberlyn::relay::proxy {

namespace {

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks_of(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Rust-style white space trimming of the ASCII range (blank, tab, CR, LF, FF, VT).
std::string_view trim_white(std::string_view s) {
  const auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const HeadHeader* RequestHead::find(std::string_view name) const noexcept {
  for (const HeadHeader& h : headers) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower_ascii(x) == lower_ascii(y);
         });
}

std::optional<std::size_t> find_head_end(std::span<const std::uint8_t> buffer) {
  const std::string_view text = as_text(buffer);
  const std::size_t at = text.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at + 4;
}

std::optional<RequestHead> parse_proxy_request_head(std::span<const std::uint8_t> bytes) {
  std::string_view rest = as_text(bytes);
  const auto next_line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    return line;
  };

  const auto request_line = next_line();
  if (!request_line) return std::nullopt;
  const std::size_t first = request_line->find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const std::size_t second = request_line->find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return std::nullopt;
  const std::string_view method = request_line->substr(0, first);
  const std::string_view target = request_line->substr(first + 1, second - first - 1);
  const std::string_view version = request_line->substr(second + 1);
  if (!std::all_of(method.begin(), method.end(),
                   [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // Visible characters only (bytes of 0x80 and above among them), and UTF-8 as a whole.
  if (!std::all_of(target.begin(), target.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7f;
      }) ||
      !unicode::is_valid_utf8(target)) {
    return std::nullopt;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;

  RequestHead head;
  head.method = std::string(method);
  head.target = std::string(target);
  while (true) {
    const auto line = next_line();
    if (!line) return std::nullopt;
    if (line->empty()) break;
    const std::size_t colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line->substr(0, colon);
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    const std::string_view value = trim_blanks_of(line->substr(colon + 1));
    if (!std::all_of(value.begin(), value.end(), [](char c) {
          const auto u = static_cast<unsigned char>(c);
          return u == '\t' || (u >= 0x20 && u != 0x7f);
        })) {
      return std::nullopt;
    }
    if (head.headers.size() == kMaxHeadHeaders) return std::nullopt;
    HeadHeader header;
    header.name.reserve(name.size());
    for (char c : name) header.name.push_back(lower_ascii(c));
    header.value.reserve(32);  // on the heap, where it is wiped, even when short
    header.value.append(value);
    head.headers.push_back(std::move(header));
  }
  if (!rest.empty()) return std::nullopt;
  return head;
}

bool proxy_credentials_match(const RequestHead& head, std::string_view password) {
  const HeadHeader* given = head.find("proxy-authorization");
  if (given == nullptr) return false;
  SecretString plain("tmbl:");
  plain.reserve(64);
  plain.append(password);
  std::string encoded = base64_encode(as_bytes(std::string_view(plain)), Base64Variant::Standard);
  SecretString expected("Basic ");
  expected.reserve(96);
  expected.append(encoded);
  secure_wipe(encoded.data(), encoded.size());
  return crypto::constant_time_equal(as_bytes(std::string_view(given->value)),
                                     as_bytes(std::string_view(expected)));
}

std::optional<std::string> connect_target_host(std::string_view target) {
  std::string_view host = target;
  const std::size_t colon = target.rfind(':');
  if (colon != std::string_view::npos) {
    host = target.substr(0, colon);
    std::string_view port = target.substr(colon + 1);
    if (port.starts_with('+')) port.remove_prefix(1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (number != 443) return std::nullopt;
  }
  if (host.empty() || host.front() == '[') return std::nullopt;
  std::string lower;
  lower.reserve(host.size());
  for (char c : host) lower.push_back(lower_ascii(c));
  return lower;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!unicode::is_valid_utf8(value)) return std::nullopt;
  const std::string_view digits = trim_white(value);
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > kMaxRequestBodyBytes) return std::nullopt;
  }
  return n;
}

std::optional<std::uint64_t> parse_chunk_size_line(std::string_view line) {
  std::string_view size = trim_white(line);
  size = size.substr(0, size.find(';'));
  if (size.empty() || size.size() > 16) {
    // Leading zeroes may make a valid number longer than 16 digits.
    while (size.size() > 1 && size.front() == '0') size.remove_prefix(1);
    if (size.empty() || size.size() > 16) return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : size) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    n = (n << 4) | digit;
  }
  return n;
}

}  // namespace tamberlyn::relay::proxy
