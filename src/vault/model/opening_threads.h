// How many threads the opening of a vault shares its large steps among (the body's decryption,
// the reading of its records, the record checks): the caller's thread has nothing else to do
// meanwhile, so they take the cores there are, up to a few.
#pragma once

#include <algorithm>
#include <cstddef>

#include "common/threads.h"

namespace tamberlyn::vault {

// Kept small: each further part saves less than the one before, and the machine may be busy
// with other work.
inline constexpr std::size_t kMaxOpeningThreads = 4;

// Two on one or two cores (as the opening always used), more where the process may run on more.
inline std::size_t opening_threads() {
  return std::clamp<std::size_t>(usable_cores(), 2, kMaxOpeningThreads);
}

}  // namespace tamberlyn::vault
