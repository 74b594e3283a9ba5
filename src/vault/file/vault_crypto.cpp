#include "vault/file/vault_crypto.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/crypto.h"
#include "common/result.h"
#include "common/side_task.h"
#include "vault/file/attachment.h"
#include "vault/model/audit.h"
#include "vault/model/audit_log.h"
#include "vault/model/decode.h"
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
  const Key32 body_key = TMBL_TRY(derive_vault_subkey(root_key, envelope.vault_id, kBodyKeyLabel));
  const auto nonce = random_nonce_24();
  const auto aad = build_body_aad(envelope.vault_id);
  // Uninitialised on purpose: the AEAD writes every byte, and the body can be large.
  const std::size_t size = plaintext.size() + crypto::kAeadTagBytes;
  const auto ciphertext = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  if (!crypto::xchacha20poly1305_encrypt(body_key.span(), nonce, aad, plaintext,
                                         std::span(ciphertext.get(), size))) {
    return std::unexpected(kind(VaultErrorKind::Crypto));
  }
  envelope.body_nonce = encode_vault_base64(nonce);
  envelope.body_ciphertext = encode_vault_base64(std::span(ciphertext.get(), size));
  return {};
}

// open_vault_body after its envelope and policy checks.
// `ciphertext` is decode_vault_base64 of the envelope's body_ciphertext.
std::expected<VaultSession, VaultError> open_checked_body(
    const VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key,
    AttachmentFileCheck check, std::optional<std::vector<std::uint8_t>> ciphertext) {
  SecretBytes plaintext;
  {
    Key32 body_key = TMBL_TRY(derive_vault_subkey(root_key, envelope.vault_id, kBodyKeyLabel));
    const auto nonce = TMBL_TRY(decode_base64_24(envelope.body_nonce));
    if (!ciphertext || ciphertext->size() < crypto::kAeadTagBytes) {
      return std::unexpected(kind(VaultErrorKind::InvalidFormat));
    }
    const auto aad = build_body_aad(envelope.vault_id);
    plaintext = SecretBytes(ciphertext->size() - crypto::kAeadTagBytes);
    if (!crypto::xchacha20poly1305_decrypt(body_key.span(), nonce, aad, *ciphertext,
                                           plaintext.span())) {
      return std::unexpected(kind(VaultErrorKind::AuthenticationFailed));
    }
  }  // body key wiped, ciphertext released before the document is built

  auto decoded = decode_vault_body(plaintext.span());
  plaintext.clear();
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
  TMBL_TRY_VOID(validate_vault_document(document));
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

  // The body's text is decoded on a second thread while Argon2id runs; the ciphertext is what
  // the file holds, no secret.
  using Decoded = std::optional<std::vector<std::uint8_t>>;
  SideTask<Decoded> ciphertext("tamberlyn-unlock-body", [&envelope] {
    return decode_vault_base64(envelope.body_ciphertext);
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
  return open_checked_body(envelope, root_key.span(), check, ciphertext.take());
}

std::expected<VaultSession, VaultError> open_vault_body(const VaultEnvelope& envelope,
                                                        std::span<const std::uint8_t, 32> root_key,
                                                        const KdfPolicy& policy,
                                                        AttachmentFileCheck check) {
  TMBL_TRY_VOID(validate_vault_envelope(envelope));
  TMBL_TRY_VOID(check_kdf_policy(policy, envelope.kdf));
  return open_checked_body(envelope, root_key, check,
                           decode_vault_base64(envelope.body_ciphertext));
}

std::expected<void, VaultError> encrypt_vault_body(VaultEnvelope& envelope, VaultSession& session,
                                                   const std::filesystem::path& staging_dir) {
  envelope.attachments = TMBL_TRY(encrypt_attachment_blobs(
      session.document.records, AttachmentReencryption::KeepExisting, staging_dir));
  const SecretString plaintext = write_vault_document_json(session.document);
  return seal_body(envelope, session.root_key.span(), as_bytes(plaintext));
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
