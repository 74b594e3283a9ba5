// Memory for keys and passwords that is never swapped out and never written into a core dump:
// small blocks carved from pages locked in RAM (mlock) and marked MADV_DONTDUMP.
//
// The pages come out of one region reserved at first use, sized to half the process's
// RLIMIT_MEMLOCK (at most 1 MiB), so the process never asks to lock more than it may and other
// libraries keep room for their own locks. Pages are locked one at a time as blocks are needed
// and stay locked for the life of the process; a released block is wiped and kept for the next
// block of its size. When the region is spent or the system refuses to lock another page, the
// caller is told to fall back to ordinary memory; nothing is reported.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>

namespace tamberlyn::locked_pages {

// Blocks are 32 bytes to this many, each size a power of two.
inline constexpr std::size_t kMaxBlockBytes = 2048;

// Keys may use the whole region; other secret buffers at most half of it, so that a burst of
// buffered values never leaves the keys of the open vault without locked pages.
enum class Claim { Key, Buffer };

// A block of at least `bytes` (1 to kMaxBlockBytes) bytes, zeroed, in locked pages; nullptr
// when the budget for `claim` is spent or the system refuses to lock another page.
[[nodiscard]] void* allocate(std::size_t bytes, Claim claim) noexcept;

// Wipes and takes back a block that `allocate` gave for `bytes` and `claim`; false, and nothing
// done, for memory that did not come from here.
bool release(void* p, std::size_t bytes, Claim claim) noexcept;

struct Usage {
  std::size_t locked_bytes = 0;  // pages locked so far
  std::size_t budget_bytes = 0;  // what may be locked at most (0: nothing will be)
};
[[nodiscard]] Usage usage() noexcept;

}  // namespace tamberlyn::locked_pages
