// The vault file `vault.tmbl`: one compact JSON object (VaultEnvelope) holding what opening the
// vault needs (KDF parameters, salt, wrapped root key), the encrypted body and the list of the
// attachment files of this state. The same text is the content of backups, of the vault entry
// of backup archives and of pairing snapshots, so every reader of such data goes through
// parse_vault_envelope.
//
// Byte strings are kept as their base64 text (standard alphabet, no padding, exactly one
// accepted text per byte string) and decoded where they are used. Nothing here is secret: the
// root key is only present wrapped. Pure functions except read_vault_envelope; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "vault/model/error.h"
#include "vault/model/records.h"
#include "vault/model/validate.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::vault {

inline constexpr std::string_view kVaultMagic = "TAMBERLYN_VAULT";
inline constexpr std::uint32_t kVaultFileFormatVersion = 1;
inline constexpr std::string_view kKdfAlgorithm = "argon2id-v19";

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kWrappedRootKeyBytes = 48;

inline constexpr std::uint64_t kMaxEnvelopeBytes = 67'108'864;  // 64 MiB, file and text
inline constexpr std::uint64_t kMinBodyCiphertextBytes = 16;
inline constexpr std::uint64_t kMaxBodyCiphertextBytes = 67'108'864;
inline constexpr std::size_t kMaxEnvelopeAttachments = 16'384;
// Blob sizes run from kMinBlobBytes to kMaxBlobBytes (vault/model/validate.h).
// The sum of all blob sizes may not pass this less 512 per blob, so that a backup archive of
// the vault stays under 2 GiB.
inline constexpr std::uint64_t kMaxTotalBlobBytes = 2'080'374'250;
inline constexpr std::uint64_t kBlobArchiveOverheadBytes = 512;

struct KdfParams {
  std::string algorithm{kKdfAlgorithm};
  std::uint32_t memory_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;

  bool operator==(const KdfParams&) const = default;
};

// Members in the order the writer emits them. Copies share the blobs' file locations.
struct VaultEnvelope {
  std::string magic{kVaultMagic};
  std::uint32_t format_version = kVaultFileFormatVersion;
  Uuid vault_id;
  KdfParams kdf;
  std::string salt;               // base64 of 16 bytes
  std::string wrap_nonce;         // base64 of 24 bytes
  std::string wrapped_root_key;   // base64 of 48 bytes: the root key encrypted, then the tag
  std::string body_nonce;         // base64 of 24 bytes
  std::string body_ciphertext;    // base64 of 16 to 64 MiB: the encrypted body, then the tag
  std::vector<Blob> attachments;  // exactly the attachment files of this state
};

// The vault's base64: standard alphabet, never padded. The decoder refuses '=', any other
// character (blanks included), an impossible length and non-zero unused trailing bits.
[[nodiscard]] std::string encode_vault_base64(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_vault_base64(std::string_view text);
// What decode_vault_base64 would produce, as a length, without producing it: none exactly when
// the decoder refuses the text.
[[nodiscard]] std::optional<std::size_t> vault_base64_decoded_length(std::string_view text);
// Exactly 16 or 24 decoded bytes, else InvalidFormat.
[[nodiscard]] std::expected<std::array<std::uint8_t, 16>, VaultError> decode_base64_16(
    std::string_view text);
[[nodiscard]] std::expected<std::array<std::uint8_t, 24>, VaultError> decode_base64_24(
    std::string_view text);

// The file's structural rules (attachment list, magic, versions, algorithm, the decoded sizes of
// the five byte strings). InvalidFormat on the first broken one. Does not look at the vault
// id, the KDF numbers (check_kdf_policy) or the blob digests.
[[nodiscard]] std::expected<void, VaultError> validate_vault_envelope(
    const VaultEnvelope& envelope);

// The compact JSON text, validated first (its error unchanged); `attachments` is left out when
// the list is empty. InvalidFormat when the text would pass 64 MiB.
[[nodiscard]] std::expected<std::string, VaultError> write_vault_envelope_json(
    const VaultEnvelope& envelope);

// {"algorithm":...,"memory_kib":...,"iterations":...,"parallelism":...} as one value.
void write_kdf_params_json(json::Writer& out, const KdfParams& kdf);

// One envelope from its text: an object (keys in any order, unknown keys skipped, a repeated
// key refused, `attachments` optional but never null) or an array of the members in order (the
// last one optional), surrounded by white space at most; 1 byte to 64 MiB; then validated.
// Every refusal is InvalidFormat. The blobs' file locations are left empty.
[[nodiscard]] std::expected<VaultEnvelope, VaultError> parse_vault_envelope(
    std::span<const std::uint8_t> bytes);

// parse_vault_envelope without its reader of the writer's plain form: the whole text through
// the generic JSON reader. The same result for every input.
[[nodiscard]] std::expected<VaultEnvelope, VaultError> parse_vault_envelope_generic(
    std::span<const std::uint8_t> bytes);

// The envelope read straight from the text where it is an object of the known members once
// each, keys and strings without escapes, the body's text in the alphabet; nothing otherwise
// (parse_vault_envelope_generic then decides). Not validated; a result equals what the generic
// reader builds before it validates.
[[nodiscard]] std::optional<VaultEnvelope> read_plain_vault_envelope(std::string_view text);

// Reads and parses `vault_path` and points every blob at its file in `vault_dir`/attachments.
// UnsafePath when the path is a symbolic link; Storage when it is missing or cannot be looked
// at, opened or read; InvalidFormat when it is not a regular file, is empty or passes 64 MiB,
// or when its content is refused.
[[nodiscard]] std::expected<VaultEnvelope, VaultError> read_vault_envelope(
    const std::filesystem::path& vault_dir, const std::filesystem::path& vault_path);

}  // namespace tamberlyn::vault
