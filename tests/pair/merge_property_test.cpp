// The pairing rounds of merge_rounds.h over seeds from 1 (or TAMBERLYN_MERGE_FROM) for
// TAMBERLYN_MERGE_SECONDS (3 by default), at most TAMBERLYN_MERGE_COUNT seeds;
// TAMBERLYN_MERGE_SEED runs one seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "pair/merge_rounds.h"

namespace tamberlyn::pair::merge_rounds {
namespace {

TEST(MergeProperty, RandomEditsOnTwoDevicesKeepWhatBothKeptAndForgetWhatEitherDeleted) {
  std::uint64_t first = 1;
  std::uint64_t last = ~std::uint64_t{0};
  if (const char* from = std::getenv("TAMBERLYN_MERGE_FROM")) {
    first = std::strtoull(from, nullptr, 10);
  }
  if (const char* count = std::getenv("TAMBERLYN_MERGE_COUNT")) {
    last = first + std::strtoull(count, nullptr, 10) - 1;
  }
  if (const char* one = std::getenv("TAMBERLYN_MERGE_SEED")) {
    first = last = std::strtoull(one, nullptr, 10);
  }
  double seconds = 3;
  if (const char* text = std::getenv("TAMBERLYN_MERGE_SECONDS")) seconds = std::atof(text);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t ran = 0;
  for (std::uint64_t seed = first; seed <= last; ++seed) {
    if (auto broken = run_seed(seed)) FAIL() << "seed " << seed << ": " << *broken;
    ++ran;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  RecordProperty("seeds", std::to_string(ran));
  std::printf("%llu seeds\n", static_cast<unsigned long long>(ran));
}

}  // namespace
}  // namespace tamberlyn::pair::merge_rounds
