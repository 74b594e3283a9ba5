#include "common/bytes.h"

#include <malloc.h>
#include <sodium.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

// Defined by the tests' freed-memory probe (tests/support/free_probe.cpp), which looks at every
// block as it is kept here as it does at every block that is unmapped.
extern "C" void tamberlyn_inspect_kept_block(void* p, std::size_t n) noexcept
    __attribute__((weak));

namespace tamberlyn {

namespace detail {

namespace {

std::size_t mapped_size(std::size_t bytes) {
  return (bytes + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
}

// glibc raises its mapping and trimming thresholds when it frees a block it mapped itself, up to
// 32 MiB and twice that, so that a program that keeps allocating large buffers reuses heap
// memory instead of returning it to the system and faulting it in again. Blocks mapped here
// never reach it, so it would stay at its starting thresholds of 128 KiB; set what it would
// have reached.
void keep_heap_for_reuse() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

// A few released blocks are kept, already wiped, for the next block of the same size: an unlock
// or a save passes the same few buffers of megabytes each time, and a fresh mapping is faulted
// in again page by page (in 4 KiB pages where no huge page is free), which can cost more than
// the work done in it.
constexpr std::size_t kKeptBlocks = 4;
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

struct KeptBlocks {
  std::mutex mutex;
  std::array<std::pair<void*, std::size_t>, kKeptBlocks> blocks{};
  std::size_t bytes = 0;
};

KeptBlocks& kept_blocks() {
  static KeptBlocks* kept = new KeptBlocks;  // never destroyed: blocks may go after exit starts
  return *kept;
}

void* take_kept_block(std::size_t size) {
  KeptBlocks& kept = kept_blocks();
  const std::lock_guard lock(kept.mutex);
  for (auto& [p, n] : kept.blocks) {
    if (p != nullptr && n == size) {
      void* block = p;
      p = nullptr;
      kept.bytes -= n;
      return block;
    }
  }
  return nullptr;
}

bool keep_block(void* block, std::size_t size) {
  KeptBlocks& kept = kept_blocks();
  const std::lock_guard lock(kept.mutex);
  if (kept.bytes + size > kKeptBytes) return false;
  for (auto& [p, n] : kept.blocks) {
    if (p == nullptr) {
      if (tamberlyn_inspect_kept_block != nullptr) tamberlyn_inspect_kept_block(block, size);
      p = block;
      n = size;
      kept.bytes += size;
      return true;
    }
  }
  return false;
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
  keep_heap_for_reuse();
  const std::size_t size = mapped_size(bytes);
  if (size < bytes) throw std::bad_alloc();
  if (void* block = take_kept_block(size)) return block;
  // Map one huge page more than needed and cut it down to an aligned range, so the kernel can
  // back the range with whole huge pages.
  const std::size_t padded = size + kLargeBlockBytes;
  void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~(kLargeBlockBytes - 1);
  if (aligned != start) munmap(raw, aligned - start);
  const std::size_t tail = start + padded - (aligned + size);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  (void)madvise(block, size, MADV_HUGEPAGE);  // advice only; ordinary pages work too
  return block;
}

void release_large_block(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  // The caller has wiped the bytes it used; the rest of the mapping was never handed out.
  const std::size_t size = mapped_size(bytes);
  if (!keep_block(p, size)) munmap(p, size);
}

}  // namespace detail

void secure_wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr && n != 0) sodium_memzero(p, n);
}

namespace detail {

std::uint8_t* take_key_storage() noexcept {
  if (void* p = locked_pages::allocate(32, locked_pages::Claim::Key)) {
    return static_cast<std::uint8_t*>(p);
  }
  return new std::uint8_t[32]();  // out of memory ends the process, as anywhere else
}

void give_back_key_storage(std::uint8_t* p) noexcept {
  if (locked_pages::release(p, 32, locked_pages::Claim::Key)) return;
  secure_wipe(p, 32);
  delete[] p;
}

}  // namespace detail

bool Key32::is_zero() const noexcept { return sodium_is_zero(bytes_, 32) == 1; }

void drop_zeroizing_bytes(std::vector<std::uint8_t>& bytes) noexcept {
  // Wipe the whole capacity: bytes past size() may still hold an earlier, longer content.
  secure_wipe(bytes.data(), bytes.capacity());
  std::vector<std::uint8_t>().swap(bytes);
}

void drop_zeroizing_bytes(std::string& text) noexcept {
  // capacity() excludes the terminator; short strings sit in the object and are wiped too.
  secure_wipe(text.data(), text.capacity() + 1);
  std::string().swap(text);
}

}  // namespace tamberlyn
