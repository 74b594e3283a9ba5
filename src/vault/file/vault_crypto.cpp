#include "vault/file/vault_crypto.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/crypto_parts.h"
#include "common/result.h"
#include "common/side_task.h"
#include "common/threads.h"
#include "common/time.h"
#include "vault/file/attachment.h"
#include "vault/file/sealed_write.h"
#include "vault/model/audit.h"
#include "vault/model/audit_log.h"
#include "vault/model/body_reader.h"
#include "vault/model/decode.h"
#include "vault/model/opening_threads.h"
#include "vault/model/validate.h"

namespace tamberlyn::vault {

namespace {

VaultError kind(VaultErrorKind k) { return VaultError(k); }

void put_u32_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What Argon2id itself refuses, whatever the policy allows.
bool argon2_accepts(const KdfParams& kdf) {
  return kdf.iterations >= 1 && kdf.parallelism >= 1 && kdf.parallelism <= 16'777'215 &&
         kdf.memory_kib >= 8 && std::uint64_t{kdf.memory_kib} >= 8ull * kdf.parallelism;
}

std::expected<Key32, VaultError> derive_kek(std::span<const std::uint8_t> password,
                                            std::span<const std::uint8_t, 16> salt,
                                            const KdfParams& kdf) {
  if (!argon2_accepts(kdf)) return std::unexpected(kind(VaultErrorKind::InvalidKdf));
  Key32 kek;
  if (!crypto::argon2id(password, salt, {kdf.memory_kib, kdf.iterations, kdf.parallelism},
                        kek.span())) {
    return std::unexpected(kind(VaultErrorKind::Crypto));
  }
  return kek;
}

// A fresh body nonce and the body under the body key, stored in the envelope as base64.
std::expected<void, VaultError> seal_body(VaultEnvelope& envelope,
                                          std::span<const std::uint8_t, 32> root_key,
                                          std::span<const std::uint8_t> plaintext) {
  VaultBodySeal seal = TMBL_TRY(VaultBodySeal::start(envelope, root_key, plaintext));
  while (!TMBL_TRY(seal.next_piece()).empty()) {
  }
  return {};
}

// Below this the key stream is applied on one thread: starting a second one costs more.
constexpr std::size_t kParallelDecryptBytes = 256 * 1024;

// xchacha20poly1305_decrypt with the work on `threads` threads. On two, one applies the key
// stream to the first part while the other computes the tag and then applies it to the rest (the
// tag costs about half the key stream); on more, the tag has a thread of its own and the key
// stream is shared among the others. Nothing decrypted is used before the tag is known good; on
// a bad tag `out` is wiped.
bool decrypt_body(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                  std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
                  std::span<std::uint8_t> out, std::size_t threads) {
  if (sealed.size() < crypto::kAeadTagBytes ||
      out.size() != sealed.size() - crypto::kAeadTagBytes) {
    return false;
  }
  const auto ciphertext = sealed.first(out.size());
  const auto tag = sealed.last<crypto::kAeadTagBytes>();
  if (out.size() < kParallelDecryptBytes) {
    return static_cast<bool>(crypto::xchacha20poly1305_decrypt(key, nonce, aad, sealed, out));
  }
  crypto::XChaCha20Poly1305Parts parts(key, nonce, aad);
  constexpr std::size_t kBlock = crypto::XChaCha20Poly1305Parts::kBlockBytes;
  const auto apply = [&](std::size_t from, std::size_t to) {
    return parts.apply_key_stream(from, ciphertext.subspan(from, to - from),
                                  out.subspan(from, to - from));
  };
  bool ok = false;
  if (threads <= 2) {
    const std::size_t split = out.size() / 3 * 2 / kBlock * kBlock;
    SideTask<bool> rest("tamberlyn-unlock-tag", [&] {
      parts.authenticate(ciphertext);
      const bool tag_ok = parts.verify_tag(tag);
      return apply(split, out.size()) && tag_ok;
    });
    const bool head_ok = apply(0, split);
    ok = rest.take() && head_ok;
  } else {
    const std::size_t streams = std::min(threads, kMaxOpeningThreads) - 1;
    std::array<std::size_t, kMaxOpeningThreads> starts{};
    for (std::size_t k = 1; k < streams; ++k) {
      starts[k] = out.size() / streams * k / kBlock * kBlock;
    }
    starts[streams] = out.size();
    SideTask<bool> tag_ok("tamberlyn-unlock-tag", [&] {
      parts.authenticate(ciphertext);
      return parts.verify_tag(tag);
    });
    std::array<std::optional<SideTask<bool>>, kMaxOpeningThreads> others;
    for (std::size_t k = 1; k < streams; ++k) {
      others[k].emplace("tamberlyn-unlock-key", [&, k] { return apply(starts[k], starts[k + 1]); });
    }
    ok = apply(0, starts[1]);
    for (std::size_t k = 1; k < streams; ++k) ok = others[k]->take() && ok;
    ok = tag_ok.take() && ok;
  }
  if (!ok) secure_wipe(out.data(), out.size());
  return ok;
}

// The body's ciphertext (decode_vault_base64 of the envelope's body_ciphertext) and a buffer
// for its plaintext, made before the key is known.
struct BodyBuffers {
  std::optional<std::vector<std::uint8_t>> ciphertext;
  SecretBytes plaintext;  // the plaintext's size, or empty
};

BodyBuffers prepare_body_buffers(const VaultEnvelope& envelope) {
  BodyBuffers buffers{decode_vault_base64(envelope.body_ciphertext), SecretBytes()};
  if (buffers.ciphertext && buffers.ciphertext->size() >= crypto::kAeadTagBytes) {
    buffers.plaintext = SecretBytes(buffers.ciphertext->size() - crypto::kAeadTagBytes);
  }
  return buffers;
}

// The records of a large body are read partly on other threads, whose blocks come from heaps
// of their own (glibc gives each thread an arena, reused by the next thread). In a fresh process
// such a heap is faulted in page by page as the records are built; touched here first, on the
// thread that decodes the body while Argon2id runs, and freed again, its pages stay for the
// thread that follows.
void warm_thread_heap(std::size_t body_bytes) {
  if (kAddressSanitizer || body_bytes < kSplitBodyReadBytes) return;
  // On two cores that thread reads about half the records, whose blocks take about as many bytes
  // as their text; on more, each reads less.
  const std::size_t bytes = std::min<std::size_t>(body_bytes / 2, std::size_t{16} << 20);
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes]);
  secure_wipe(block.get(), bytes);  // a write the compiler keeps
}

// open_vault_body after its envelope and policy checks.
std::expected<VaultSession, VaultError> open_checked_body(
    const VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key,
    AttachmentFileCheck check, BodyBuffers buffers) {
  auto& ciphertext = buffers.ciphertext;
  SecretBytes& plaintext = buffers.plaintext;
  const std::size_t threads = opening_threads();
  {
    Key32 body_key = TMBL_TRY(derive_vault_subkey(root_key, envelope.vault_id, kBodyKeyLabel));
    const auto nonce = TMBL_TRY(decode_base64_24(envelope.body_nonce));
    if (!ciphertext || ciphertext->size() < crypto::kAeadTagBytes) {
      return std::unexpected(kind(VaultErrorKind::InvalidFormat));
    }
    const auto aad = build_body_aad(envelope.vault_id);
    if (!decrypt_body(body_key.span(), nonce, aad, *ciphertext, plaintext.span(), threads)) {
      return std::unexpected(kind(VaultErrorKind::AuthenticationFailed));
    }
  }  // body key wiped, ciphertext released before the document is built

  auto decoded = decode_vault_body(plaintext.span());
  // A large plaintext is wiped and released on a second thread while the document is checked.
  std::optional<SideTask<bool>> release_plaintext;
  if (plaintext.size() >= kParallelDecryptBytes) {
    release_plaintext.emplace("tamberlyn-unlock-wipe", [&plaintext, &ciphertext] {
      plaintext.clear();
      ciphertext.reset();
      return true;
    });
  } else {
    plaintext.clear();
  }
  if (!decoded) return std::unexpected(std::move(decoded).error());

  VaultSession session{std::move(decoded->document), Key32(root_key)};
  VaultDocument& document = session.document;
  document.upgraded = decoded->upgraded;
  document.stored_version = decoded->stored_version;
  document.audit_key = TMBL_TRY(derive_vault_subkey(root_key, envelope.vault_id, kAuditKeyLabel));
  TMBL_TRY_VOID(verify_audit_chain(document, document.audit_key.span()));
  TMBL_TRY_VOID(check_attachment_set(document.records, envelope.attachments));
  if (check == AttachmentFileCheck::Check) {
    for (const Blob& blob : envelope.attachments) {
      TMBL_TRY(open_blob_file_checked(blob.bytes, blob.location));  // closed again at once
    }
  }
  TMBL_TRY_VOID(validate_vault_document(document, system_wall_clock(), threads));
  return session;
}

}  // namespace

std::expected<Key32, VaultError> derive_vault_subkey(std::span<const std::uint8_t, 32> root_key,
                                                     const Uuid& vault_id, std::string_view label) {
  Key32 key;
  if (!crypto::hkdf_sha256(root_key, vault_id.bytes, as_bytes(label), key.span())) {
    return std::unexpected(kind(VaultErrorKind::Crypto));
  }
  return key;
}

std::vector<std::uint8_t> build_wrap_aad(const Uuid& vault_id, const KdfParams& kdf,
                                         std::span<const std::uint8_t, 16> salt) {
  std::vector<std::uint8_t> aad(kVaultMagic.size() + 4 + 16 + kdf.algorithm.size() + 12 + 16);
  std::uint8_t* p = aad.data();
  p = std::copy(kVaultMagic.begin(), kVaultMagic.end(), p);
  put_u32_le(p, kVaultFileFormatVersion);
  p = std::copy(vault_id.bytes.begin(), vault_id.bytes.end(), p + 4);
  p = std::copy(kdf.algorithm.begin(), kdf.algorithm.end(), p);
  put_u32_le(p, kdf.memory_kib);
  put_u32_le(p + 4, kdf.iterations);
  put_u32_le(p + 8, kdf.parallelism);
  std::copy(salt.begin(), salt.end(), p + 12);
  return aad;
}

std::array<std::uint8_t, kBodyAadBytes> build_body_aad(const Uuid& vault_id) {
  std::array<std::uint8_t, kBodyAadBytes> aad{};
  std::uint8_t* p = std::copy(kVaultMagic.begin(), kVaultMagic.end(), aad.data());
  put_u32_le(p, kVaultFileFormatVersion);
  p = std::copy(vault_id.bytes.begin(), vault_id.bytes.end(), p + 4);
  constexpr std::string_view kBody = "body";
  std::copy(kBody.begin(), kBody.end(), p);
  return aad;
}

std::array<std::uint8_t, 16> random_salt_16() {
  std::array<std::uint8_t, 16> out{};
  crypto::random_bytes(out);
  return out;
}

std::array<std::uint8_t, 24> random_nonce_24() {
  std::array<std::uint8_t, 24> out{};
  crypto::random_bytes(out);
  return out;
}

Key32 random_key_32() {
  Key32 key;
  crypto::random_bytes(key.span());
  return key;
}

std::string encode_base64_owned(std::vector<std::uint8_t>&& bytes) {
  std::string text = encode_vault_base64(bytes);
  drop_zeroizing_bytes(bytes);
  return text;
}

std::expected<VaultSession, VaultError> unlock_envelope_with_password(
    const VaultEnvelope& envelope, std::span<const std::uint8_t> password, const KdfPolicy& policy,
    AttachmentFileCheck check) {
  TMBL_TRY_VOID(validate_vault_envelope(envelope));
  TMBL_TRY_VOID(check_kdf_policy(policy, envelope.kdf));
  const auto salt = TMBL_TRY(decode_base64_16(envelope.salt));
  const auto wrap_nonce = TMBL_TRY(decode_base64_24(envelope.wrap_nonce));

  // The body's text is decoded, and the plaintext's buffer made, on a second thread while
  // Argon2id runs; the ciphertext is what the file holds, no secret.
  SideTask<BodyBuffers> buffers("tamberlyn-unlock-body", [&envelope] {
    BodyBuffers made = prepare_body_buffers(envelope);
    warm_thread_heap(made.plaintext.size());
    return made;
  });

  Key32 root_key;
  {
    const Key32 kek = TMBL_TRY(derive_kek(password, salt, envelope.kdf));
    const auto wrapped = decode_vault_base64(envelope.wrapped_root_key);
    if (!wrapped) return std::unexpected(kind(VaultErrorKind::InvalidFormat));
    // Anything but 48 bytes could not decrypt to a 32-byte key.
    if (wrapped->size() != kWrappedRootKeyBytes) {
      return std::unexpected(kind(VaultErrorKind::AuthenticationFailed));
    }
    const auto aad = build_wrap_aad(envelope.vault_id, envelope.kdf, salt);
    if (!crypto::xchacha20poly1305_decrypt(kek.span(), wrap_nonce, aad, *wrapped,
                                           root_key.span())) {
      return std::unexpected(kind(VaultErrorKind::AuthenticationFailed));
    }
  }  // the key-encryption key is wiped here, before the body work
  // The envelope was validated above and is const: no second pass over it.
  return open_checked_body(envelope, root_key.span(), check, buffers.take());
}

std::expected<VaultSession, VaultError> open_vault_body(const VaultEnvelope& envelope,
                                                        std::span<const std::uint8_t, 32> root_key,
                                                        const KdfPolicy& policy,
                                                        AttachmentFileCheck check) {
  TMBL_TRY_VOID(validate_vault_envelope(envelope));
  TMBL_TRY_VOID(check_kdf_policy(policy, envelope.kdf));
  return open_checked_body(envelope, root_key, check, prepare_body_buffers(envelope));
}

std::expected<void, VaultError> encrypt_vault_body(VaultEnvelope& envelope, VaultSession& session,
                                                   const std::filesystem::path& staging_dir) {
  envelope.attachments = TMBL_TRY(encrypt_attachment_blobs(
      session.document.records, AttachmentReencryption::KeepExisting, staging_dir));
  const SecretString plaintext = write_vault_document_json(session.document);
  return seal_body(envelope, session.root_key.span(), as_bytes(plaintext));
}

// Plaintext per piece: a multiple of the key stream's 64-byte blocks and of base64's 3-byte
// groups, so pieces encrypt and encode on their own and join into the whole.
constexpr std::size_t kSealPieceBytes = 3 * 64 * 512;
static_assert(kSealPieceBytes % crypto::XChaCha20Poly1305Parts::kBlockBytes == 0 &&
              kSealPieceBytes % 3 == 0);
// Pieces the encrypting thread may run ahead of the encoding one.
constexpr std::size_t kSealSlots = 8;
// From this many pieces on, encryption and encoding run on two threads.
constexpr std::size_t kSealThreadPieces = 4;
// What the encoding side sets its counter to when it stops early.
constexpr std::size_t kSealStopped = ~std::size_t{0};

// Two threads share the work where the body is large: the side thread applies the key stream and
// authenticates piece after piece into a ring of slots; the caller's thread encodes finished
// slots as base64 into the text (and writes them). The two counters say how far each has got.
struct VaultBodySeal::State {
  State(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
        std::span<const std::uint8_t> aad)
      : parts(key, nonce, aad) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    // The counter changes as well, so that a wait that began before the stop returns.
    stop.store(true);
    consumed.store(kSealStopped);
    consumed.notify_all();
    if (ahead.joinable()) ahead.join();
  }

  std::size_t piece_bytes(std::size_t i) const {
    return std::min(kSealPieceBytes, total - i * kSealPieceBytes);
  }
  std::uint8_t* slot(std::size_t i) { return ring.data() + (i % slots) * stride; }

  // Encrypts piece i into its slot, the tag after the last one. False on a failed key stream.
  bool seal_piece(std::size_t i) {
    const std::size_t n = piece_bytes(i);
    const std::span<std::uint8_t> out(slot(i), n);
    if (!parts.apply_key_stream(i * kSealPieceBytes, plaintext.subspan(i * kSealPieceBytes, n),
                                out)) {
      return false;
    }
    parts.authenticate(out);
    if (i + 1 == pieces) {
      const auto tag = parts.finish_tag();
      std::copy(tag.begin(), tag.end(), out.data() + n);
      // The plaintext is not needed any more: wiped and released here, while the caller writes.
      plaintext = {};
      SecretString().swap(owned);
    }
    return true;
  }

  void seal_ahead() {
    for (std::size_t i = 0; i < pieces; ++i) {
      for (std::size_t c = consumed.load(); !stop.load() && i - c >= slots; c = consumed.load()) {
        consumed.wait(c);
      }
      if (stop.load()) return;
      if (!seal_piece(i)) {
        failed.store(true);
        produced.store(pieces + 1);
        produced.notify_one();
        return;
      }
      produced.store(i + 1);
      produced.notify_one();
    }
  }

  crypto::XChaCha20Poly1305Parts parts;
  SecretString owned;  // the plaintext, when the seal holds it
  std::span<const std::uint8_t> plaintext;
  std::size_t total = 0;  // plaintext bytes
  std::string* text = nullptr;
  std::size_t pieces = 0;
  std::size_t next = 0;       // the next piece to encode
  std::size_t text_done = 0;  // characters written
  // The ciphertext of the pieces in flight, and the tag: no secret.
  std::vector<std::uint8_t> ring;
  std::size_t slots = 1;
  std::size_t stride = 0;  // bytes per slot
  std::atomic<std::size_t> produced{0};
  std::atomic<std::size_t> consumed{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stop{false};
  std::thread ahead;  // joined by the destructor, before any member goes
};

VaultBodySeal::VaultBodySeal(std::unique_ptr<State> state) : state_(std::move(state)) {}
VaultBodySeal::VaultBodySeal(VaultBodySeal&&) noexcept = default;
VaultBodySeal& VaultBodySeal::operator=(VaultBodySeal&&) noexcept = default;
VaultBodySeal::~VaultBodySeal() = default;

std::expected<VaultBodySeal, VaultError> VaultBodySeal::start(
    VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key,
    std::span<const std::uint8_t> plaintext) {
  return start(envelope, root_key, plaintext, std::nullopt);
}

std::expected<VaultBodySeal, VaultError> VaultBodySeal::start(
    VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key, SecretString plaintext) {
  return start(envelope, root_key, {}, std::move(plaintext));
}

std::expected<VaultBodySeal, VaultError> VaultBodySeal::start(
    VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key,
    std::span<const std::uint8_t> plaintext, std::optional<SecretString> owned) {
  const Key32 body_key = TMBL_TRY(derive_vault_subkey(root_key, envelope.vault_id, kBodyKeyLabel));
  const auto nonce = random_nonce_24();
  const auto aad = build_body_aad(envelope.vault_id);
  auto state = std::make_unique<State>(body_key.span(), nonce, aad);
  if (owned) {
    state->owned = std::move(*owned);
    plaintext = as_bytes(state->owned);
  }
  state->plaintext = plaintext;
  state->total = plaintext.size();
  state->text = &envelope.body_ciphertext;
  state->pieces = std::max<std::size_t>(1, (state->total + kSealPieceBytes - 1) / kSealPieceBytes);
  const bool ahead = state->pieces >= kSealThreadPieces;
  state->slots = ahead ? kSealSlots : 1;
  state->stride = std::min(state->total, kSealPieceBytes) + crypto::kAeadTagBytes;
  state->ring.resize(state->slots * state->stride);
  envelope.body_nonce = encode_vault_base64(nonce);
  // Every character is written by the pieces before the text is used.
  const std::size_t size = vault_body_text_size(state->total + crypto::kAeadTagBytes);
  envelope.body_ciphertext.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  if (ahead) {
    State* s = state.get();
    try {
      s->ahead = spawn_named_thread("tamberlyn-save-seal", [s] { s->seal_ahead(); });
    } catch (const std::system_error&) {
      s->slots = 1;  // no thread: every piece is sealed as it is asked for
    }
  }
  return VaultBodySeal(std::move(state));
}

std::size_t VaultBodySeal::text_size() const { return state_->text->size(); }

std::expected<std::string_view, VaultError> VaultBodySeal::next_piece() {
  State& s = *state_;
  if (s.next >= s.pieces) return std::string_view();
  const std::size_t i = s.next;
  bool sealed = true;
  if (s.ahead.joinable()) {
    for (std::size_t p = s.produced.load(); p <= i; p = s.produced.load()) s.produced.wait(p);
    sealed = !s.failed.load();
  } else {
    sealed = s.seal_piece(i);
  }
  if (!sealed) {
    s.next = s.pieces;
    s.text->clear();
    return std::unexpected(kind(VaultErrorKind::Crypto));
  }
  const std::size_t bytes = s.piece_bytes(i) + (i + 1 == s.pieces ? crypto::kAeadTagBytes : 0);
  const std::size_t chars = vault_body_text_size(bytes);
  char* at = s.text->data() + s.text_done;
  base64_encode_to(std::span(s.slot(i), bytes), Base64Variant::StandardNoPadding, at);
  s.text_done += chars;
  s.next = i + 1;
  s.consumed.store(i + 1);
  s.consumed.notify_one();
  return std::string_view(at, chars);
}

std::expected<VaultEnvelope, VaultError> create_vault_envelope(
    std::span<const std::uint8_t> password, VaultDocument& document, const KdfPolicy& policy,
    const std::filesystem::path& staging_dir) {
  VaultEnvelope envelope;
  envelope.attachments = TMBL_TRY(
      encrypt_attachment_blobs(document.records, AttachmentReencryption::All, staging_dir));
  TMBL_TRY_VOID(check_master_password_length(password));
  envelope.vault_id = Uuid::v4();
  envelope.kdf = new_vault_kdf_params(policy);
  TMBL_TRY_VOID(check_kdf_policy(policy, envelope.kdf));

  const auto salt = random_salt_16();
  const Key32 root_key = random_key_32();
  const Key32 kek = TMBL_TRY(derive_kek(password, salt, envelope.kdf));
  const SecretBytes body =
      TMBL_TRY(rekey_audit_log(document, envelope.vault_id.bytes, root_key.span()));

  const auto wrap_nonce = random_nonce_24();
  const auto aad = build_wrap_aad(envelope.vault_id, envelope.kdf, salt);
  std::array<std::uint8_t, kWrappedRootKeyBytes> wrapped{};
  if (!crypto::xchacha20poly1305_encrypt(kek.span(), wrap_nonce, aad, root_key.span(), wrapped)) {
    return std::unexpected(kind(VaultErrorKind::Crypto));
  }
  TMBL_TRY_VOID(seal_body(envelope, root_key.span(), body.span()));

  envelope.salt = encode_vault_base64(salt);
  envelope.wrap_nonce = encode_vault_base64(wrap_nonce);
  envelope.wrapped_root_key = encode_vault_base64(wrapped);
  return envelope;
}

}  // namespace tamberlyn::vault
