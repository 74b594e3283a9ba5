// XChaCha20-Poly1305 in parts, beside the whole-message functions of common/crypto.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tamberlyn::crypto {

// XChaCha20-Poly1305 (IETF) taken apart, for messages worked on in pieces: the key stream
// applied to any stretch that starts at a multiple of 64 bytes of the message, the tag over the
// AAD and the ciphertext fed in order. Used whole, it gives the bytes of
// xchacha20poly1305_encrypt and the verdict of xchacha20poly1305_decrypt; a decryption must not
// use what it decrypted before verify_tag says yes. apply_key_stream is const and may run on
// several threads at once over disjoint stretches, while one thread authenticates. Move-only;
// keys and state are wiped on destruction.
class XChaCha20Poly1305Parts {
 public:
  // The message stretch one key-stream call may start at: a multiple of this.
  static constexpr std::size_t kBlockBytes = 64;

  XChaCha20Poly1305Parts(std::span<const std::uint8_t, 32> key,
                         std::span<const std::uint8_t, 24> nonce,
                         std::span<const std::uint8_t> aad);
  XChaCha20Poly1305Parts(XChaCha20Poly1305Parts&&) noexcept;
  XChaCha20Poly1305Parts& operator=(XChaCha20Poly1305Parts&&) noexcept;
  XChaCha20Poly1305Parts(const XChaCha20Poly1305Parts&) = delete;
  XChaCha20Poly1305Parts& operator=(const XChaCha20Poly1305Parts&) = delete;
  ~XChaCha20Poly1305Parts();

  // Encrypts or decrypts `in` into `out` (same size; the same memory is fine), `offset` bytes
  // into the message. False, with `out` untouched, when `offset` is no multiple of 64, the sizes
  // differ or the stretch passes the cipher's 256 GiB.
  [[nodiscard]] bool apply_key_stream(std::uint64_t offset, std::span<const std::uint8_t> in,
                                      std::span<std::uint8_t> out) const;
  // The next ciphertext bytes, in any pieces.
  void authenticate(std::span<const std::uint8_t> ciphertext);
  // The tag over the AAD and everything authenticated; the tag state is then spent (later calls
  // give zeroes, and verify_tag false).
  [[nodiscard]] std::array<std::uint8_t, 16> finish_tag();
  // finish_tag compared with `tag` in constant time.
  [[nodiscard]] bool verify_tag(std::span<const std::uint8_t, 16> tag);

 private:
  struct State;
  struct StateDeleter {
    void operator()(State* s) const noexcept;
  };
  std::unique_ptr<State, StateDeleter> state_;
};

}  // namespace tamberlyn::crypto
