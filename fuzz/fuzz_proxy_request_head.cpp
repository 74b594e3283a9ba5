// Request heads, CONNECT targets, body lengths and chunk-size lines come from proxied programs:
// any bytes must end in a verdict without a fault, and what is accepted must keep the limits
// the proxy relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "relay/proxy/request_head.h"

using namespace tamberlyn;
using namespace tamberlyn::relay::proxy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto end = find_head_end(bytes)) {
    if (*end > size || text.substr(*end - 4, 4) != "\r\n\r\n") std::abort();
    if (const auto head = parse_proxy_request_head(bytes.first(*end))) {
      if (head->headers.size() > kMaxHeadHeaders || head->method.empty()) std::abort();
      for (const HeadHeader& h : head->headers) {
        if (h.name.empty()) std::abort();
        for (char c : h.name) {
          if (c >= 'A' && c <= 'Z') std::abort();
        }
      }
      (void)proxy_credentials_match(*head, "0123456789abcdef");
      if (const auto host = connect_target_host(head->target)) {
        if (host->empty() || host->front() == '[') std::abort();
      }
    }
  }
  (void)parse_proxy_request_head(bytes);
  if (const auto n = parse_content_length(text); n && *n > kMaxRequestBodyBytes) std::abort();
  (void)parse_chunk_size_line(text);
  return 0;
}
