// The pairing rounds of tests/pair/merge_rounds.h, one seed per input: two devices edited at
// random through the record commands, paired both ways through the merge with conflicts
// answered either way. Aborts, with what broke, when a field neither side deleted is lost, a
// deleted one is back, the devices end apart, or a further pairing changes something.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pair/merge_rounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // FNV-1a: each input its own seed.
  std::uint64_t seed = 14'695'981'039'346'656'037ULL;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1'099'511'628'211ULL;
  if (auto broken = tamberlyn::pair::merge_rounds::run_seed(seed)) {
    std::fprintf(stderr, "pairing rounds broken, seed %llu: %s\n",
                 static_cast<unsigned long long>(seed), broken->c_str());
    std::abort();
  }
  return 0;
}
