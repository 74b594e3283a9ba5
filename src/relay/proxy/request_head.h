// What the run proxy reads from a proxied program before anything goes upstream: the request
// head, the CONNECT target, the proxy credentials, a body's length and a chunk's size line.
// Everything here is outside input from the program and is read strictly.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn::relay::proxy {

inline constexpr std::size_t kMaxHeadBytes = 65'536;
inline constexpr std::size_t kMaxHeadHeaders = 128;
inline constexpr std::uint64_t kMaxRequestBodyBytes = 67'108'864;
inline constexpr std::size_t kMaxChunkLineBytes = 65'534;
inline constexpr std::size_t kMaxTrailerBytes = 65'536;

struct HeadHeader {
  std::string name;    // ASCII letters lower-cased
  SecretString value;  // bytes as received, surrounding blanks removed
};

struct RequestHead {
  std::string method;
  std::string target;  // valid UTF-8
  std::vector<HeadHeader> headers;

  // The first header of that (lower-case) name.
  [[nodiscard]] const HeadHeader* find(std::string_view name) const noexcept;
};

// One HTTP/1.0 or HTTP/1.1 request head up to and including its empty line. None for anything
// else, more than 128 headers among it.
[[nodiscard]] std::optional<RequestHead> parse_proxy_request_head(
    std::span<const std::uint8_t> head);

// Where the first CR LF CR LF ends (the head's length), or none.
[[nodiscard]] std::optional<std::size_t> find_head_end(std::span<const std::uint8_t> buffer);

// "Basic " + base64("tmbl:" + password), compared byte for byte (scheme word included).
[[nodiscard]] bool proxy_credentials_match(const RequestHead& head, std::string_view password);

// The lower-case host of a CONNECT target to port 443 ("host" or "host:443", a leading "+" on
// the port allowed); none for another port, an empty host or a bracketed literal.
[[nodiscard]] std::optional<std::string> connect_target_host(std::string_view target);

// A content-length value: blanks around ASCII digits, at most 64 MiB.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// A chunk-size line without its CR LF: hexadecimal digits, blanks around, extensions after ";".
[[nodiscard]] std::optional<std::uint64_t> parse_chunk_size_line(std::string_view line);

// ASCII case-insensitive equality.
[[nodiscard]] bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept;

}  // namespace tamberlyn::relay::proxy
