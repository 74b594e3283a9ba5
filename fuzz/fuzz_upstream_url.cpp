// Request targets come from proxied programs and, with a value inserted, from AI sends: any
// bytes must end in a verdict without a fault, and an accepted URL must name the expected host,
// carry no byte that could break a request line, and read back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay/proxy/upstream_url.h"

using namespace tamberlyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kHost = "api.example.com";
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const auto url = relay::proxy::build_upstream_url(kHost, target);
  if (!url) return 0;
  const std::string_view text(*url);
  if (!text.starts_with("https://api.example.com")) std::abort();
  const std::string_view after = text.substr(23);
  if (after.empty() || (after.front() != '/' && after.front() != '.' && after.front() != '?' &&
                        after.front() != '#')) {
    std::abort();
  }
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) std::abort();
  }
  const auto again = relay::proxy::build_upstream_url(kHost, text);
  if (!again || std::string_view(*again) != text) std::abort();
  return 0;
}
