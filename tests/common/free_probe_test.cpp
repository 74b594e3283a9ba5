// The probe must see what an ordinary container leaves behind, or the wipe tests prove nothing.
#include "support/free_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn::test {
namespace {

constexpr std::string_view kNeedle = "probe-needle-5d1c";

TEST(FreeProbe, SeesUnwipedBlocks) {
  FreeProbe probe(kNeedle);
  { std::vector<char> plain(kNeedle.begin(), kNeedle.end()); }
  {
    std::string plain;
    plain.reserve(100);
    plain.append(kNeedle);
  }
  EXPECT_EQ(probe.hits(), 2);
}

TEST(FreeProbe, SeesUnwipedLargeBlocks) {
  if (!detail::kLargeBlocks) GTEST_SKIP() << "large blocks stay on the heap in this build";
  FreeProbe probe(kNeedle);
  void* block = detail::allocate_large_block(detail::kLargeBlockBytes + 1);
  std::memcpy(static_cast<char*>(block) + detail::kLargeBlockBytes - 3, kNeedle.data(),
              kNeedle.size());
  detail::release_large_block(block, detail::kLargeBlockBytes + 1);
  EXPECT_EQ(probe.hits(), 1);
}

}  // namespace
}  // namespace tamberlyn::test
