// Buffers for secret material: every byte is overwritten with zeroes before the memory is
// returned to the allocator, including when a growing container moves to a larger block.
//
// Thread safety: none of these types locks. One object is used from one thread at a time, or
// only read from several; the free functions keep no state.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/locked_pages.h"

namespace tamberlyn {

// True when `flag` (1 for a byte that matches, else 0; branch-free) is 0 for every byte. Works
// in blocks of a fixed size so the compiler turns the loop into vector code at -O2: texts of
// megabytes pass through these checks.
template <std::size_t Block, class Flag>
bool no_byte_flagged(std::span<const std::uint8_t> bytes, Flag flag) noexcept {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + Block <= n; i += Block) {
    std::uint8_t bad = 0;
    for (std::size_t j = 0; j < Block; ++j) bad |= flag(p[i + j]);
    if (bad != 0) return false;
  }
  std::uint8_t bad = 0;
  for (; i < n; ++i) bad |= flag(p[i]);
  return bad == 0;
}

// Overwrites n bytes at p with zeroes in a way the compiler may not drop.
void secure_wipe(void* p, std::size_t n) noexcept;

// g++ names the address sanitizer by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define TAMBERLYN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMBERLYN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TAMBERLYN_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

namespace detail {

// Blocks of this size and more are mapped on their own, in transparent huge pages where the
// system offers them: a vault body passes through several buffers of megabytes, and filling
// them one 4 KiB page fault at a time can cost more than the work done on them. Under the
// address sanitizer every block stays on the heap, where overruns are caught.
inline constexpr bool kLargeBlocks = !kAddressSanitizer;
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Throws std::bad_alloc when the system has no memory to map.
void* allocate_large_block(std::size_t bytes);
void release_large_block(void* p, std::size_t bytes) noexcept;

}  // namespace detail

// Allocator that wipes each block on release. Stateless, so containers stay cheap to move.
template <class T>
struct ZeroizingAllocator {
  using value_type = T;
  ZeroizingAllocator() noexcept = default;
  template <class U>
  ZeroizingAllocator(const ZeroizingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (detail::kLargeBlocks && n >= detail::kLargeBlockBytes / sizeof(T)) {
      return static_cast<T*>(detail::allocate_large_block(n * sizeof(T)));
    }
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    if (detail::kLargeBlocks && n >= detail::kLargeBlockBytes / sizeof(T)) {
      detail::release_large_block(p, n * sizeof(T));
      return;
    }
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const ZeroizingAllocator<U>&) const noexcept {
    return true;
  }
};

// Text and byte containers whose storage is wiped on release. Note: short strings live inside
// the object itself (SSO); SecretString's destructor does not wipe those, so prefer
// SecretBytes for anything that is a key or a password.
using SecretString = std::basic_string<char, std::char_traits<char>, ZeroizingAllocator<char>>;
using ZeroizingVector = std::vector<std::uint8_t, ZeroizingAllocator<std::uint8_t>>;

// ZeroizingAllocator whose small blocks (keys, passwords, short values) come from locked pages
// that are never swapped out or dumped (locked_pages.h), and from the heap when none are left.
template <class T>
struct LockingAllocator {
  using value_type = T;
  LockingAllocator() noexcept = default;
  template <class U>
  LockingAllocator(const LockingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n <= locked_pages::kMaxBlockBytes / sizeof(T)) {
      if (void* p = locked_pages::allocate(n * sizeof(T), locked_pages::Claim::Buffer)) {
        return static_cast<T*>(p);
      }
    }
    return ZeroizingAllocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n <= locked_pages::kMaxBlockBytes / sizeof(T) &&
        locked_pages::release(p, n * sizeof(T), locked_pages::Claim::Buffer)) {
      return;
    }
    ZeroizingAllocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const LockingAllocator<U>&) const noexcept {
    return true;
  }
};
using LockedVector = std::vector<std::uint8_t, LockingAllocator<std::uint8_t>>;

// A move-only buffer of secret bytes, wiped over its whole capacity when released. Passwords and
// keys live here: up to 2 KiB it sits in locked pages while any are left.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(std::span<const std::uint8_t> data) : bytes_(data.begin(), data.end()) {}
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&&) noexcept = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() = default;

  // An explicit copy, for the few places that must hold the same secret twice.
  [[nodiscard]] SecretBytes clone() const { return SecretBytes(span()); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::span<std::uint8_t> span() noexcept { return bytes_; }
  std::span<const std::uint8_t> span() const noexcept { return bytes_; }
  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  void resize(std::size_t n) { bytes_.resize(n); }
  void append(std::span<const std::uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  // Wipes and releases the storage now rather than at destruction.
  void clear() noexcept {
    secure_wipe(bytes_.data(), bytes_.size());
    LockedVector().swap(bytes_);
  }
  LockedVector& vector() noexcept { return bytes_; }
  const LockedVector& vector() const noexcept { return bytes_; }

 private:
  LockedVector bytes_;
};

namespace detail {
// 32 zeroed bytes in locked pages, or on the heap when none are left.
std::uint8_t* take_key_storage() noexcept;
void give_back_key_storage(std::uint8_t* p) noexcept;
}  // namespace detail

// A fixed 32-byte key, wiped when destroyed, its bytes in locked pages (locked_pages.h) while
// any are left. Copyable because documents that carry a key are cloned for staged changes;
// each copy has storage of its own and wipes it. A move copies too: a moved-from key stays a
// valid key.
class Key32 {
 public:
  Key32() noexcept : bytes_(detail::take_key_storage()) {}
  explicit Key32(std::span<const std::uint8_t, 32> bytes) noexcept : Key32() {
    std::copy(bytes.begin(), bytes.end(), bytes_);
  }
  Key32(const Key32& other) noexcept : Key32(other.span()) {}
  Key32& operator=(const Key32& other) noexcept {
    std::copy_n(other.bytes_, 32, bytes_);
    return *this;
  }
  ~Key32() { detail::give_back_key_storage(bytes_); }

  std::span<std::uint8_t, 32> span() noexcept { return std::span<std::uint8_t, 32>(bytes_, 32); }
  std::span<const std::uint8_t, 32> span() const noexcept {
    return std::span<const std::uint8_t, 32>(bytes_, 32);
  }
  std::uint8_t* data() noexcept { return bytes_; }
  const std::uint8_t* data() const noexcept { return bytes_; }
  static constexpr std::size_t size() noexcept { return 32; }
  bool is_zero() const noexcept;
  void wipe() noexcept { secure_wipe(bytes_, 32); }

 private:
  std::uint8_t* bytes_;
};

// A digest, MAC, chain head or fingerprint: not secret, but an early-exit compare of a MAC
// tells an attacker how much of a guess was right. `==`, `!=` and ordering do not compile;
// compare with crypto::constant_time_equal.
struct Digest32 : std::array<std::uint8_t, 32> {
  bool operator==(const Digest32&) const = delete;
  auto operator<=>(const Digest32&) const = delete;
};

// Overwrites a byte buffer with zeroes over its whole capacity, then releases it.
void drop_zeroizing_bytes(std::vector<std::uint8_t>& bytes) noexcept;
void drop_zeroizing_bytes(std::string& text) noexcept;

// Wipes a local buffer of secret bytes (an array, or a string over its whole capacity, which
// for a short string lies in the object itself) when the scope ends, whichever way it ends.
template <class Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& buffer) noexcept : buffer_(buffer) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() {
    if constexpr (std::is_same_v<Buffer, std::string>) {
      secure_wipe(buffer_.data(), buffer_.capacity() + 1);
    } else {
      secure_wipe(buffer_.data(), buffer_.size() * sizeof(*buffer_.data()));
    }
  }

 private:
  Buffer& buffer_;
};

inline std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(std::span<const std::uint8_t> b) noexcept {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace tamberlyn
