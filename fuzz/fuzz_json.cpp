// The strict reader is checked against nlohmann's own parser: both must agree on what is JSON
// and on the value read, except where ours is stricter on purpose (a leading byte order mark,
// a NUL byte, nesting past the limit, repeated keys in strict mode).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json.h"

using namespace tamberlyn;

namespace {

std::size_t depth_of(const nlohmann::json& v) {
  if (!v.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& element : v) deepest = std::max(deepest, depth_of(element));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = json::parse(text, {.duplicates = json::DuplicateKeys::KeepLast});
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    if (ours) std::abort();
    return 0;
  }
  const auto theirs = nlohmann::json::parse(text, nullptr, false);
  if (theirs.is_discarded()) {
    if (ours) std::abort();
    return 0;
  }
  if (depth_of(theirs) > 127) {
    if (ours) std::abort();
    return 0;
  }
  if (!ours) std::abort();
  const SecretString written = json::write_compact(*ours);
  if (std::string_view(written.data(), written.size()) != theirs.dump()) std::abort();
  // Strict mode differs only by refusing repeated keys.
  if (auto strict = json::parse(text)) {
    if (json::write_compact(*strict) != written) std::abort();
  }
  return 0;
}
