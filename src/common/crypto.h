// Thin wrappers over the cryptographic libraries: Argon2id, XChaCha20-Poly1305, HKDF-SHA-256,
// HMAC-SHA-256, SHA-256, the OS random source and constant-time comparison. No library type
// appears here; every function initialises the library on first use and is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tamberlyn::crypto {

struct [[nodiscard]] CryptoError {
  std::string message;
};

// Initialises libsodium once; safe to call from any thread, any number of times. Aborts the
// process if the library cannot start, since nothing secure can be done without it.
void ensure_initialized();

struct Argon2idParams {
  std::uint32_t memory_kib;
  std::uint32_t iterations;
  std::uint32_t parallelism;
};

// Argon2id version 0x13 into `out` (its size is the tag length). libsodium serves
// parallelism 1, libargon2 any other; both give the same bytes. `out` is wiped on failure.
[[nodiscard]] std::expected<void, CryptoError> argon2id(std::span<const std::uint8_t> password,
                                                        std::span<const std::uint8_t> salt,
                                                        Argon2idParams params,
                                                        std::span<std::uint8_t> out);

inline constexpr std::size_t kXChaChaNonceBytes = 24;
inline constexpr std::size_t kAeadTagBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;

// XChaCha20-Poly1305 (IETF). `out` must be plaintext.size() + 16 bytes: the ciphertext, then
// the tag.
[[nodiscard]] std::expected<void, CryptoError> xchacha20poly1305_encrypt(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
    std::span<std::uint8_t> out);

// `out` must be ciphertext_and_tag.size() - 16 bytes. Fails when the tag does not verify;
// `out` is then wiped.
[[nodiscard]] std::expected<void, CryptoError> xchacha20poly1305_decrypt(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<std::uint8_t> out);

// HKDF-SHA-256 (RFC 5869), extract then expand into `out` (at most 255 * 32 bytes). An empty
// salt means 32 zero bytes.
[[nodiscard]] std::expected<void, CryptoError> hkdf_sha256(std::span<const std::uint8_t> ikm,
                                                           std::span<const std::uint8_t> salt,
                                                           std::span<const std::uint8_t> info,
                                                           std::span<std::uint8_t> out);

// HMAC-SHA-256 with a key of any length.
[[nodiscard]] Digest32 hmac_sha256(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> data);

// Incremental HMAC-SHA-256. Move-only; the state is wiped on destruction. `finish` may be
// called once; the object is then spent (later calls do nothing, and finish returns zeroes).
class HmacSha256 {
 public:
  explicit HmacSha256(std::span<const std::uint8_t> key);
  HmacSha256(HmacSha256&&) noexcept;
  HmacSha256& operator=(HmacSha256&&) noexcept;
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;
  ~HmacSha256();

  HmacSha256& update(std::span<const std::uint8_t> data);
  HmacSha256& update(std::string_view data);
  // Eight bytes, least significant first.
  HmacSha256& update_u64_le(std::uint64_t v);
  [[nodiscard]] Digest32 finish();

 private:
  struct State;
  struct StateDeleter {
    void operator()(State* s) const noexcept;
  };
  std::unique_ptr<State, StateDeleter> state_;
};

[[nodiscard]] Digest32 sha256(std::span<const std::uint8_t> data);

// Incremental SHA-256. Move-only; the state is wiped on destruction. `finish` may be called
// once; the object is then spent (later calls do nothing, and finish returns zeroes).
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  Sha256& update(std::span<const std::uint8_t> data);
  Sha256& update(std::string_view data);
  [[nodiscard]] Digest32 finish();

 private:
  struct State;
  struct StateDeleter {
    void operator()(State* s) const noexcept;
  };
  std::unique_ptr<State, StateDeleter> state_;
};

// Fills `out` from the OS CSPRNG, asking for at most 256 bytes at a time.
void random_bytes(std::span<std::uint8_t> out);

// Constant time in the contents; false when the lengths differ.
[[nodiscard]] bool constant_time_equal(std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b);
[[nodiscard]] inline bool constant_time_equal(const Digest32& a, const Digest32& b) {
  return constant_time_equal(std::span<const std::uint8_t>(a), std::span<const std::uint8_t>(b));
}
// Equal when both are empty, or both hold equal digests.
[[nodiscard]] inline bool constant_time_equal(const std::optional<Digest32>& a,
                                              const std::optional<Digest32>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || constant_time_equal(*a, *b);
}

[[nodiscard]] std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace tamberlyn::crypto
