#include "common/locked_pages.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/bytes.h"

#ifdef TAMBERLYN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace tamberlyn::locked_pages {

namespace {

constexpr std::size_t kMinBlockBytes = 32;
constexpr std::size_t kClasses = 7;  // 32, 64, ..., 2048
constexpr std::size_t kMaxRegionBytes = std::size_t{1} << 20;
static_assert(kMinBlockBytes << (kClasses - 1) == kMaxBlockBytes);

// Free blocks are unreachable under the address sanitizer, as freed heap blocks are.
void mark_free(void* p, std::size_t n) noexcept {
#ifdef TAMBERLYN_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}
void mark_used(void* p, std::size_t n) noexcept {
#ifdef TAMBERLYN_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

std::size_t class_of(std::size_t bytes) noexcept {
  std::size_t c = 0;
  while ((kMinBlockBytes << c) < bytes) ++c;
  return c;
}

struct Pool {
  std::mutex mutex;
  bool started = false;
  bool refused = false;  // the system locked no more pages
  std::uint8_t* region = nullptr;
  std::size_t region_bytes = 0;
  std::size_t page_bytes = 0;
  std::size_t locked_bytes = 0;  // the region's first bytes, locked and carved
  std::size_t buffer_bytes = 0;  // blocks held by Claim::Buffer
  // Capacity for every block of a class is reserved when a page is carved, so taking a block
  // back never allocates.
  std::array<std::vector<void*>, kClasses> free;
  // Read without the mutex to tell the pool's blocks from others; set once.
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: blocks may go back after exit starts
  return *p;
}

void start(Pool& p) noexcept {
  p.started = true;
  const long page = ::sysconf(_SC_PAGESIZE);
  struct rlimit limit{};
  if (page <= 0 || ::getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return;
  const auto page_bytes = static_cast<std::size_t>(page);
  std::size_t budget = kMaxRegionBytes;
  if (limit.rlim_cur != RLIM_INFINITY) {
    budget = std::min<std::size_t>(budget, static_cast<std::size_t>(limit.rlim_cur / 2));
  }
  budget = budget / page_bytes * page_bytes;
  if (budget == 0) return;
  // Reserved, not committed: a page takes memory only once it is locked.
  void* region = ::mmap(nullptr, budget, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) return;
  if (::madvise(region, budget, MADV_DONTDUMP) != 0) {
    ::munmap(region, budget);
    return;
  }
  mark_free(region, budget);
  p.region = static_cast<std::uint8_t*>(region);
  p.region_bytes = budget;
  p.page_bytes = page_bytes;
  p.begin.store(reinterpret_cast<std::uintptr_t>(region), std::memory_order_release);
  p.end.store(reinterpret_cast<std::uintptr_t>(region) + budget, std::memory_order_release);
}

// Locks the next page of the region and makes blocks of class c of it.
bool carve(Pool& p, std::size_t c) noexcept {
  if (p.region == nullptr || p.refused) return false;
  if (p.region_bytes - p.locked_bytes < p.page_bytes) return false;
  std::uint8_t* page = p.region + p.locked_bytes;
  const std::size_t block = kMinBlockBytes << c;
  const std::size_t count = std::max<std::size_t>(p.page_bytes / block, 1);
  try {
    p.free[c].reserve(p.free[c].size() + count);
  } catch (...) {
    return false;
  }
  // The call itself, not the libc name: the sanitizers' runtime answers mlock with success and
  // locks nothing.
  if (::syscall(SYS_mlock, page, p.page_bytes) != 0) {
    p.refused = true;
    return false;
  }
  p.locked_bytes += p.page_bytes;
  // Lowest address first, so blocks in use crowd together.
  for (std::size_t i = count; i-- > 0;) p.free[c].push_back(page + i * block);
  return true;
}

}  // namespace

void* allocate(std::size_t bytes, Claim claim) noexcept {
  if (bytes == 0 || bytes > kMaxBlockBytes) return nullptr;
  const std::size_t c = class_of(bytes);
  const std::size_t block = kMinBlockBytes << c;
  Pool& p = pool();
  const std::lock_guard lock(p.mutex);
  if (!p.started) start(p);
  if (claim == Claim::Buffer && p.buffer_bytes + block > p.region_bytes / 2) return nullptr;
  if (p.free[c].empty() && !carve(p, c)) return nullptr;
  void* out = p.free[c].back();
  p.free[c].pop_back();
  if (claim == Claim::Buffer) p.buffer_bytes += block;
  mark_used(out, bytes);  // the rest of the block stays out of reach, as past a heap block
  return out;
}

bool release(void* ptr, std::size_t bytes, Claim claim) noexcept {
  Pool& p = pool();
  const auto at = reinterpret_cast<std::uintptr_t>(ptr);
  if (at < p.begin.load(std::memory_order_acquire) || at >= p.end.load(std::memory_order_acquire)) {
    return false;
  }
  const std::size_t block = kMinBlockBytes << class_of(bytes);
  mark_used(ptr, block);
  secure_wipe(ptr, block);
  const std::lock_guard lock(p.mutex);
  mark_free(ptr, block);
  p.free[class_of(bytes)].push_back(ptr);
  if (claim == Claim::Buffer) p.buffer_bytes -= block;
  return true;
}

Usage usage() noexcept {
  Pool& p = pool();
  const std::lock_guard lock(p.mutex);
  if (!p.started) start(p);
  return {p.locked_bytes, p.region_bytes};
}

}  // namespace tamberlyn::locked_pages
