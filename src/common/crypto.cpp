#include "common/crypto.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "common/openssl_checks.h"

namespace tamberlyn::crypto {

namespace {

constexpr std::size_t kRandomChunk = 256;
constexpr std::size_t kSha256Bytes = 32;

// libsodium marks its pointer parameters non-null even where the length may be zero.
const std::uint8_t* nonnull(std::span<const std::uint8_t> s) {
  static const std::uint8_t kEmpty = 0;
  return s.empty() ? &kEmpty : s.data();
}

std::unexpected<CryptoError> fail(std::string message) {
  return std::unexpected(CryptoError{std::move(message)});
}

// libsodium reads exactly 16 salt bytes and has its own parameter floor; anything else goes
// to libargon2, which computes the same function.
bool sodium_serves(std::span<const std::uint8_t> salt, const Argon2idParams& p, std::size_t out) {
  return p.parallelism == 1 && salt.size() == crypto_pwhash_SALTBYTES &&
         p.iterations >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
         std::uint64_t{p.memory_kib} * 1024u >= crypto_pwhash_argon2id_MEMLIMIT_MIN &&
         out >= crypto_pwhash_argon2id_BYTES_MIN;
}

// SHA-256 is OpenSSL's, which uses the processor's SHA instructions (several times faster than
// libsodium's portable code); the algorithm is fetched once. A context that cannot be made or
// run means the process is out of memory (openssl_checks.h).
const EVP_MD* sha256_md() {
  static const EVP_MD* const md = require_openssl(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  return md;
}

}  // namespace

void ensure_initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
}

std::expected<void, CryptoError> argon2id(std::span<const std::uint8_t> password,
                                          std::span<const std::uint8_t> salt, Argon2idParams params,
                                          std::span<std::uint8_t> out) {
  ensure_initialized();
  if (params.parallelism == 0 || params.iterations == 0 || out.empty()) {
    return fail("argon2id: invalid parameters");
  }
  if (sodium_serves(salt, params, out.size())) {
    if (crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(nonnull(password)),
                      password.size(), salt.data(), params.iterations,
                      static_cast<std::size_t>(params.memory_kib) * 1024u,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
      secure_wipe(out.data(), out.size());
      return fail("argon2id: out of memory or invalid parameters");
    }
    return {};
  }
  if (password.size() > std::numeric_limits<std::uint32_t>::max() ||
      salt.size() > std::numeric_limits<std::uint32_t>::max() ||
      out.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("argon2id: input too long");
  }
  const int rc =
      argon2id_hash_raw(params.iterations, params.memory_kib, params.parallelism, password.data(),
                        password.size(), salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) {
    secure_wipe(out.data(), out.size());
    return fail(std::string("argon2id: ") + argon2_error_message(rc));
  }
  return {};
}

std::expected<void, CryptoError> xchacha20poly1305_encrypt(std::span<const std::uint8_t, 32> key,
                                                           std::span<const std::uint8_t, 24> nonce,
                                                           std::span<const std::uint8_t> aad,
                                                           std::span<const std::uint8_t> plaintext,
                                                           std::span<std::uint8_t> out) {
  ensure_initialized();
  if (out.size() != plaintext.size() + kAeadTagBytes) {
    return fail("xchacha20poly1305: output size mismatch");
  }
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, nonnull(plaintext),
                                                 plaintext.size(), nonnull(aad), aad.size(),
                                                 nullptr, nonce.data(), key.data()) != 0) {
    secure_wipe(out.data(), out.size());
    return fail("xchacha20poly1305: encryption failed");
  }
  return {};
}

std::expected<void, CryptoError> xchacha20poly1305_decrypt(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<std::uint8_t> out) {
  ensure_initialized();
  if (ciphertext_and_tag.size() < kAeadTagBytes ||
      out.size() != ciphertext_and_tag.size() - kAeadTagBytes) {
    return fail("xchacha20poly1305: input or output size mismatch");
  }
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          out.data(), &written, nullptr, ciphertext_and_tag.data(), ciphertext_and_tag.size(),
          nonnull(aad), aad.size(), nonce.data(), key.data()) != 0) {
    secure_wipe(out.data(), out.size());
    return fail("xchacha20poly1305: authentication failed");
  }
  return {};
}

std::expected<void, CryptoError> hkdf_sha256(std::span<const std::uint8_t> ikm,
                                             std::span<const std::uint8_t> salt,
                                             std::span<const std::uint8_t> info,
                                             std::span<std::uint8_t> out) {
  ensure_initialized();
  if (out.size() > 255 * kSha256Bytes) return fail("hkdf_sha256: output too long");
  // Extract. An empty salt stands for HashLen zero bytes; HMAC pads a short key with zeroes, so
  // the empty key gives the same result.
  Digest32 prk = hmac_sha256(salt, ikm);
  // Expand: T(i) = HMAC(PRK, T(i-1) | info | i).
  Digest32 block{};
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    HmacSha256 mac(prk);
    if (counter > 1) mac.update(block);
    mac.update(info);
    mac.update(std::span<const std::uint8_t>(&counter, 1));
    block = mac.finish();
    const std::size_t n = std::min(block.size(), out.size() - done);
    std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  secure_wipe(prk.data(), prk.size());
  secure_wipe(block.data(), block.size());
  return {};
}

Digest32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  HmacSha256 mac(key);
  mac.update(data);
  return mac.finish();
}

struct HmacSha256::State {
  crypto_auth_hmacsha256_state s;
};

void HmacSha256::StateDeleter::operator()(State* s) const noexcept {
  secure_wipe(s, sizeof(*s));
  delete s;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : state_(new State) {
  ensure_initialized();
  crypto_auth_hmacsha256_init(&state_->s, nonnull(key), key.size());
}

HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;
HmacSha256::~HmacSha256() = default;

HmacSha256& HmacSha256::update(std::span<const std::uint8_t> data) {
  if (state_) crypto_auth_hmacsha256_update(&state_->s, nonnull(data), data.size());
  return *this;
}

HmacSha256& HmacSha256::update(std::string_view data) { return update(as_bytes(data)); }

HmacSha256& HmacSha256::update_u64_le(std::uint64_t v) {
  std::array<std::uint8_t, 8> le{};
  for (std::size_t i = 0; i < le.size(); ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return update(le);
}

Digest32 HmacSha256::finish() {
  Digest32 out{};
  if (state_) {
    crypto_auth_hmacsha256_final(&state_->s, out.data());
    state_.reset();
  }
  return out;
}

Digest32 sha256(std::span<const std::uint8_t> data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

// The EVP context; EVP_MD_CTX_free cleanses the hash state before freeing it.
struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
};

void Sha256::StateDeleter::operator()(State* s) const noexcept {
  EVP_MD_CTX_free(s->ctx);
  delete s;
}

Sha256::Sha256() : state_(new State) {
  state_->ctx = require_openssl(EVP_MD_CTX_new());
  require_openssl(EVP_DigestInit_ex(state_->ctx, sha256_md(), nullptr));
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  if (state_ && !data.empty())
    require_openssl(EVP_DigestUpdate(state_->ctx, data.data(), data.size()));
  return *this;
}

Sha256& Sha256::update(std::string_view data) { return update(as_bytes(data)); }

Digest32 Sha256::finish() {
  Digest32 out{};
  if (state_) {
    unsigned int len = 0;
    require_openssl(EVP_DigestFinal_ex(state_->ctx, out.data(), &len));
    if (len != out.size()) std::abort();
    state_.reset();
  }
  return out;
}

void random_bytes(std::span<std::uint8_t> out) {
  ensure_initialized();
  for (std::size_t done = 0; done < out.size(); done += kRandomChunk) {
    randombytes_buf(out.data() + done, std::min(kRandomChunk, out.size() - done));
  }
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  ensure_initialized();
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace tamberlyn::crypto
