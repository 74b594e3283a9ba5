// The freed-memory probe: replaces the global operator new/delete with plain malloc/free
// wrappers that can inspect a block just before it is freed. Replacement is allowed by the language and keeps ASan's
// malloc/free checks intact. Outside the sanitizers, large zeroizing blocks are mapped on their
// own, so munmap is wrapped too and inspects what it is about to unmap, and so are the blocks
// kept for reuse.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "support/free_probe.h"

namespace {

std::atomic<bool> g_active{false};
std::atomic<int> g_hits{0};
char g_needle[64];
std::size_t g_needle_size = 0;

void inspect(void* p) noexcept {
  if (p == nullptr || !g_active.load(std::memory_order_acquire)) return;
  const std::size_t n = malloc_usable_size(p);
  if (memmem(p, n, g_needle, g_needle_size) != nullptr) g_hits.fetch_add(1);
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  inspect(p);
  std::free(p);
}

#ifndef TAMBERLYN_ADDRESS_SANITIZER
namespace {

void inspect_range(void* p, std::size_t n) noexcept {
  if (p == nullptr || !g_active.load(std::memory_order_acquire)) return;
  if (memmem(p, n, g_needle, g_needle_size) != nullptr) g_hits.fetch_add(1);
}

}  // namespace

// Only whole large blocks are inspected: other mappings may include unreadable guard pages.
// Not defined under the sanitizer, whose own munmap must see every call.
extern "C" int munmap(void* p, std::size_t n) noexcept {
  if (n % tamberlyn::detail::kLargeBlockBytes == 0) inspect_range(p, n);
  return static_cast<int>(syscall(SYS_munmap, p, n));
}

// Large blocks kept for reuse instead of unmapped.
extern "C" void tamberlyn_inspect_kept_block(void* p, std::size_t n) noexcept {
  inspect_range(p, n);
}
#endif

namespace tamberlyn::test {

FreeProbe::FreeProbe(std::string_view needle) {
  if (needle.empty() || needle.size() > sizeof(g_needle)) std::abort();
  std::memcpy(g_needle, needle.data(), needle.size());
  g_needle_size = needle.size();
  g_hits.store(0);
  g_active.store(true, std::memory_order_release);
}

FreeProbe::~FreeProbe() { g_active.store(false, std::memory_order_release); }

int FreeProbe::hits() const { return g_hits.load(); }

}  // namespace tamberlyn::test
