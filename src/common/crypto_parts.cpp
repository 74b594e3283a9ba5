#include "common/crypto_parts.h"

#include <sodium.h>

#include <algorithm>

#include "common/bytes.h"
#include "common/crypto.h"

namespace tamberlyn::crypto {

// The parts of libsodium's XChaCha20-Poly1305 (IETF): HChaCha20 of the key and the nonce's first
// 16 bytes is the ChaCha20 key, the nonce's last 8 bytes after four zero bytes its nonce; block 0
// of the key stream is the Poly1305 key, the message starts at block 1.
struct XChaCha20Poly1305Parts::State {
  std::array<std::uint8_t, crypto_core_hchacha20_OUTPUTBYTES> key;
  std::array<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> nonce;
  crypto_onetimeauth_poly1305_state mac;
  std::uint64_t aad_bytes = 0;
  std::uint64_t ciphertext_bytes = 0;
  bool spent = false;
};

void XChaCha20Poly1305Parts::StateDeleter::operator()(State* s) const noexcept {
  secure_wipe(s, sizeof(*s));
  delete s;
}

namespace {

constexpr std::array<std::uint8_t, 16> kPoly1305Padding{};

// libsodium marks its pointers non-null even where the length is zero.
const std::uint8_t* aad_or_empty(std::span<const std::uint8_t> s) {
  static const std::uint8_t kNone = 0;
  return s.empty() ? &kNone : s.data();
}

void poly1305_pad(crypto_onetimeauth_poly1305_state& mac, std::uint64_t bytes) {
  const std::size_t pad = (16 - bytes % 16) % 16;
  if (pad != 0) crypto_onetimeauth_poly1305_update(&mac, kPoly1305Padding.data(), pad);
}

void poly1305_u64_le(crypto_onetimeauth_poly1305_state& mac, std::uint64_t v) {
  std::array<std::uint8_t, 8> le{};
  for (std::size_t i = 0; i < le.size(); ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
  crypto_onetimeauth_poly1305_update(&mac, le.data(), le.size());
}

}  // namespace

XChaCha20Poly1305Parts::XChaCha20Poly1305Parts(std::span<const std::uint8_t, 32> key,
                                               std::span<const std::uint8_t, 24> nonce,
                                               std::span<const std::uint8_t> aad)
    : state_(new State) {
  ensure_initialized();
  State& s = *state_;
  crypto_core_hchacha20(s.key.data(), nonce.data(), key.data(), nullptr);
  s.nonce.fill(0);
  std::copy(nonce.begin() + crypto_core_hchacha20_INPUTBYTES, nonce.end(), s.nonce.begin() + 4);
  std::array<std::uint8_t, 64> block0{};
  crypto_stream_chacha20_ietf(block0.data(), block0.size(), s.nonce.data(), s.key.data());
  crypto_onetimeauth_poly1305_init(&s.mac, block0.data());
  secure_wipe(block0.data(), block0.size());
  crypto_onetimeauth_poly1305_update(&s.mac, aad_or_empty(aad), aad.size());
  poly1305_pad(s.mac, aad.size());
  s.aad_bytes = aad.size();
}

XChaCha20Poly1305Parts::XChaCha20Poly1305Parts(XChaCha20Poly1305Parts&&) noexcept = default;
XChaCha20Poly1305Parts& XChaCha20Poly1305Parts::operator=(XChaCha20Poly1305Parts&&) noexcept =
    default;
XChaCha20Poly1305Parts::~XChaCha20Poly1305Parts() = default;

bool XChaCha20Poly1305Parts::apply_key_stream(std::uint64_t offset,
                                              std::span<const std::uint8_t> in,
                                              std::span<std::uint8_t> out) const {
  if (!state_ || offset % kBlockBytes != 0 || in.size() != out.size()) return false;
  // Block counters are 32 bits, and block 0 is the MAC key.
  constexpr std::uint64_t kBlocks = std::uint64_t{1} << 32;
  const std::uint64_t first = offset / kBlockBytes + 1;
  const std::uint64_t blocks = (in.size() + kBlockBytes - 1) / kBlockBytes;
  if (first >= kBlocks || blocks > kBlocks - first) return false;
  if (in.empty()) return true;
  crypto_stream_chacha20_ietf_xor_ic(out.data(), in.data(), in.size(), state_->nonce.data(),
                                     static_cast<std::uint32_t>(first), state_->key.data());
  return true;
}

void XChaCha20Poly1305Parts::authenticate(std::span<const std::uint8_t> ciphertext) {
  if (!state_ || state_->spent || ciphertext.empty()) return;
  crypto_onetimeauth_poly1305_update(&state_->mac, ciphertext.data(), ciphertext.size());
  state_->ciphertext_bytes += ciphertext.size();
}

std::array<std::uint8_t, 16> XChaCha20Poly1305Parts::finish_tag() {
  std::array<std::uint8_t, 16> tag{};
  if (!state_ || state_->spent) return tag;
  State& s = *state_;
  poly1305_pad(s.mac, s.ciphertext_bytes);
  poly1305_u64_le(s.mac, s.aad_bytes);
  poly1305_u64_le(s.mac, s.ciphertext_bytes);
  crypto_onetimeauth_poly1305_final(&s.mac, tag.data());
  secure_wipe(&s.mac, sizeof(s.mac));
  s.spent = true;
  return tag;
}

bool XChaCha20Poly1305Parts::verify_tag(std::span<const std::uint8_t, 16> tag) {
  if (!state_ || state_->spent) return false;
  const std::array<std::uint8_t, 16> computed = finish_tag();
  return crypto_verify_16(computed.data(), tag.data()) == 0;
}

}  // namespace tamberlyn::crypto
