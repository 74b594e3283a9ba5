// A launched program's output is whatever the program writes: any bytes, with any values bound
// into the run, must give well-formed UTF-8 logs within their bounds in which no encoding of a
// value is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "relay/tool/redaction.h"

using namespace tamberlyn;
using namespace tamberlyn::relay::tool;

namespace {

void check(const ToolRunResult& r, const std::vector<SecretBytes>& values) {
  if (!unicode::is_valid_utf8(r.result.log) || !unicode::is_valid_utf8(r.full_log)) std::abort();
  if (r.result.log_bytes != r.full_log.size()) std::abort();
  const std::size_t marker = kOmittedMarker.size() + 2;
  if (r.result.log.size() > kLogHeadBytes + kLogTailBytes + marker) std::abort();
  // Replacing inserts only "***", so an encoding without '*' can never be formed anew.
  for (const SecretBytes& value : values) {
    for (const SecretBytes& variant : value_encoding_variants(value.span())) {
      const std::string_view v = variant.view();
      if (v.find('*') != std::string_view::npos || !unicode::is_valid_utf8(v)) continue;
      if (r.full_log.find(v) != std::string::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  if (in.empty()) return 0;
  const std::uint8_t head = in[0];
  in = in.subspan(1);
  std::vector<SecretBytes> values;
  for (int i = 0; i < (head & 3) && !in.empty(); ++i) {
    const std::size_t n = std::min<std::size_t>(in[0] % 24, in.size() - 1);
    values.emplace_back(in.subspan(1, n));
    in = in.subspan(1 + n);
  }
  const bool truncated = (head & 4) != 0;
  const OutputEnd end = (head & 8) != 0 ? OutputEnd::Cut : OutputEnd::Complete;
  const MonoTime now{};
  check(build_tool_result(RunRedaction{values, now, truncated}, in, std::nullopt, false, end, now),
        values);
  return 0;
}
