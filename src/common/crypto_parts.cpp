#include "common/crypto_parts.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/openssl_checks.h"

namespace tamberlyn::crypto {

// The parts of libsodium's XChaCha20-Poly1305 (IETF): HChaCha20 of the key and the nonce's first
// 16 bytes is the ChaCha20 key, the nonce's last 8 bytes after four zero bytes its nonce; block 0
// of the key stream is the Poly1305 key, the message starts at block 1. The bulk (the key stream
// and Poly1305 over the message) is OpenSSL's, whose vector code is about three times as fast
// here as libsodium's; the bytes are the same.
struct XChaCha20Poly1305Parts::State {
  std::array<std::uint8_t, crypto_core_hchacha20_OUTPUTBYTES> key;
  std::array<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> nonce;
  EVP_MAC_CTX* mac = nullptr;  // OpenSSL wipes it when it is freed
  std::uint64_t aad_bytes = 0;
  std::uint64_t ciphertext_bytes = 0;
  bool spent = false;
};

void XChaCha20Poly1305Parts::StateDeleter::operator()(State* s) const noexcept {
  EVP_MAC_CTX_free(s->mac);
  secure_wipe(s, sizeof(*s));
  delete s;
}

namespace {

constexpr std::array<std::uint8_t, 16> kPoly1305Padding{};

// Fetched once.
EVP_MAC* poly1305_mac() {
  static EVP_MAC* const mac = require_openssl(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
  return mac;
}

void poly1305_update(EVP_MAC_CTX* mac, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) require_openssl(EVP_MAC_update(mac, bytes.data(), bytes.size()));
}

void poly1305_pad(EVP_MAC_CTX* mac, std::uint64_t bytes) {
  const std::size_t pad = (16 - bytes % 16) % 16;
  poly1305_update(mac, std::span(kPoly1305Padding).first(pad));
}

void poly1305_u64_le(EVP_MAC_CTX* mac, std::uint64_t v) {
  std::array<std::uint8_t, 8> le{};
  for (std::size_t i = 0; i < le.size(); ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
  poly1305_update(mac, le);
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
  s.mac = require_openssl(EVP_MAC_CTX_new(poly1305_mac()));
  require_openssl(
      EVP_MAC_init(s.mac, block0.data(), crypto_onetimeauth_poly1305_KEYBYTES, nullptr));
  secure_wipe(block0.data(), block0.size());
  poly1305_update(s.mac, aad);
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
  // OpenSSL's ChaCha20 takes the 32-bit block counter (little-endian) and the nonce as one IV.
  std::array<std::uint8_t, 16> iv{};
  for (std::size_t i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(first >> (8 * i));
  std::copy(state_->nonce.begin(), state_->nonce.end(), iv.begin() + 4);
  EVP_CIPHER_CTX* ctx = require_openssl(EVP_CIPHER_CTX_new());  // freed (and wiped) below
  require_openssl(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, state_->key.data(), iv.data()));
  // Whole blocks per call, so each call goes on where the last one ended.
  constexpr std::size_t kMaxCall = std::size_t{INT_MAX} / kBlockBytes * kBlockBytes;
  for (std::size_t at = 0; at < in.size();) {
    const std::size_t n = std::min(kMaxCall, in.size() - at);
    int written = 0;
    require_openssl(
        EVP_EncryptUpdate(ctx, out.data() + at, &written, in.data() + at, static_cast<int>(n)));
    if (static_cast<std::size_t>(written) != n) std::abort();
    at += n;
  }
  EVP_CIPHER_CTX_free(ctx);
  return true;
}

void XChaCha20Poly1305Parts::authenticate(std::span<const std::uint8_t> ciphertext) {
  if (!state_ || state_->spent || ciphertext.empty()) return;
  poly1305_update(state_->mac, ciphertext);
  state_->ciphertext_bytes += ciphertext.size();
}

std::array<std::uint8_t, 16> XChaCha20Poly1305Parts::finish_tag() {
  std::array<std::uint8_t, 16> tag{};
  if (!state_ || state_->spent) return tag;
  State& s = *state_;
  poly1305_pad(s.mac, s.ciphertext_bytes);
  poly1305_u64_le(s.mac, s.aad_bytes);
  poly1305_u64_le(s.mac, s.ciphertext_bytes);
  std::size_t written = 0;
  require_openssl(EVP_MAC_final(s.mac, tag.data(), &written, tag.size()));
  if (written != tag.size()) std::abort();
  EVP_MAC_CTX_free(s.mac);
  s.mac = nullptr;
  s.spent = true;
  return tag;
}

bool XChaCha20Poly1305Parts::verify_tag(std::span<const std::uint8_t, 16> tag) {
  if (!state_ || state_->spent) return false;
  const std::array<std::uint8_t, 16> computed = finish_tag();
  return crypto_verify_16(computed.data(), tag.data()) == 0;
}

}  // namespace tamberlyn::crypto
