// The vault's key hierarchy and body encryption. The master password becomes a key-encryption
// key (Argon2id with the envelope's salt and parameters, never stored); it wraps the random
// 32-byte root key (XChaCha20-Poly1305, bound to the vault id and every KDF parameter); the
// body key and the audit key derive from the root key (HKDF-SHA-256, salt the vault id); the
// body is encrypted under the body key, bound to the vault id. Attachment keys are random per
// attachment and live inside the body (vault/file/attachment.h).
//
// Every key and decrypted buffer made here is wiped before it is released, on every path. The
// functions are reentrant; callers that pass a session's document hold the vault mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/file/envelope.h"
#include "vault/file/password.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

// What exists only while the vault is unlocked: the decrypted document (carrying the audit key)
// and the root key. Releasing it wipes the document's secrets and the root key.
struct VaultSession {
  VaultDocument document;
  Key32 root_key;
};

inline constexpr std::string_view kBodyKeyLabel = "tamberlyn/body/v1";
inline constexpr std::string_view kAuditKeyLabel = "tamberlyn/audit/v1";
inline constexpr std::size_t kBodyAadBytes = 39;

// Whether opening a vault also checks that every listed attachment file is present as a
// regular file of its listed size.
enum class AttachmentFileCheck { Skip, Check };

// HKDF-SHA-256: salt the 16 bytes of the vault id, input the root key, info the label's ASCII
// bytes, 32 bytes out. Crypto on failure.
[[nodiscard]] std::expected<Key32, VaultError> derive_vault_subkey(
    std::span<const std::uint8_t, 32> root_key, const Uuid& vault_id, std::string_view label);

// "TAMBERLYN_VAULT", the file format 1 (u32 LE), the vault id, the algorithm text, memory,
// iterations and parallelism (u32 LE each), the salt: 75 bytes for "argon2id-v19".
[[nodiscard]] std::vector<std::uint8_t> build_wrap_aad(const Uuid& vault_id, const KdfParams& kdf,
                                                       std::span<const std::uint8_t, 16> salt);
// "TAMBERLYN_VAULT", the file format 1 (u32 LE), the vault id, "body": 39 bytes.
[[nodiscard]] std::array<std::uint8_t, kBodyAadBytes> build_body_aad(const Uuid& vault_id);

// From the OS source (libsodium, which aborts rather than hand out weak bytes).
[[nodiscard]] std::array<std::uint8_t, 16> random_salt_16();
[[nodiscard]] std::array<std::uint8_t, 24> random_nonce_24();
[[nodiscard]] Key32 random_key_32();

// The vault's base64 text of the bytes; the buffer is wiped and released.
[[nodiscard]] std::string encode_base64_owned(std::vector<std::uint8_t>&& bytes);

// Derives the key-encryption key from the password, unwraps the root key and opens the body
// (open_vault_body). Before any derivation: InvalidFormat for a broken envelope, InvalidKdf
// for parameters outside the policy or refused by Argon2id. A wrong password, or a changed
// vault id, salt, KDF parameter or wrapped key, is AuthenticationFailed.
[[nodiscard]] std::expected<VaultSession, VaultError> unlock_envelope_with_password(
    const VaultEnvelope& envelope, std::span<const std::uint8_t> password, const KdfPolicy& policy,
    AttachmentFileCheck check);

// Opens the body with the root key: decrypts (AuthenticationFailed for a changed body, nonce
// or vault id), decodes and upgrades, sets the audit key, verifies the audit chain
// (AuditCorrupt), ties the attachments to the envelope's list, optionally checks the files,
// then validates and normalises the document. The session holds a copy of the root key.
[[nodiscard]] std::expected<VaultSession, VaultError> open_vault_body(
    const VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key,
    const KdfPolicy& policy, AttachmentFileCheck check);

// Re-encrypts for a save: new attachment files, staged in `staging_dir` (the vault directory),
// for the session's image and file fields that have none yet (their values move out of the
// document), the envelope's attachment list replaced, then a fresh body nonce and the body
// under the body key. Vault id, KDF, salt and wrapped key are left as they are. On failure the
// caller discards the envelope and the session copy.
[[nodiscard]] std::expected<void, VaultError> encrypt_vault_body(
    VaultEnvelope& envelope, VaultSession& session, const std::filesystem::path& staging_dir);

// Seals `document` as a new vault under the password: every image and file field gets a new
// attachment (staged in `staging_dir`, the vault directory), then the password rule (InvalidInput),
// a new vault id, the policy's parameters for new vaults (InvalidKdf when the policy refuses them
// itself), a new salt and root key, the audit log re-keyed, the root key wrapped and the body
// encrypted. The document keeps the changes; open the returned envelope with
// unlock_envelope_with_password to get the session. The root key is not returned.
[[nodiscard]] std::expected<VaultEnvelope, VaultError> create_vault_envelope(
    std::span<const std::uint8_t> password, VaultDocument& document, const KdfPolicy& policy,
    const std::filesystem::path& staging_dir);

}  // namespace tamberlyn::vault
