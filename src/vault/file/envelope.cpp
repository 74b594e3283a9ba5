#include "vault/file/envelope.h"

#include <cerrno>
#include <optional>
#include <unordered_set>

#include "common/base64.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/file/attachment.h"
#include "vault/file/sealed_write.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

namespace {

VaultError invalid_format() { return VaultError(VaultErrorKind::InvalidFormat); }

// 0..63 for the standard alphabet, 64 for anything else.
constexpr std::array<std::uint8_t, 256> make_alphabet_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 64;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return t;
}
constexpr auto kAlphabetTable = make_alphabet_table();

// 1 for a character outside the standard alphabet. Comparisons rather than a table look-up, so
// that the loops below compile to vector code: the body's text is megabytes long.
inline std::uint8_t outside_alphabet(unsigned char c) {
  const bool upper = static_cast<unsigned char>(c - 'A') < 26;
  const bool lower = static_cast<unsigned char>(c - 'a') < 26;
  const bool digit = static_cast<unsigned char>(c - '0') < 10;
  return !(upper | lower | digit | (c == '+') | (c == '/'));
}

bool all_alphabet_characters(std::string_view text) {
  return no_byte_flagged<64>(as_bytes(text), outside_alphabet);
}

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, VaultError> decode_exact(std::string_view text) {
  if (vault_base64_decoded_length(text) != N) return std::unexpected(invalid_format());
  auto bytes = decode_vault_base64(text);
  if (!bytes || bytes->size() != N) return std::unexpected(invalid_format());
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// ---- Reading -------------------------------------------------------------------------------

constexpr MemberSpec kKdfMembers[] = {{"algorithm", true, true},
                                      {"memory_kib", true, true},
                                      {"iterations", true, true},
                                      {"parallelism", true, true}};
constexpr RecordShape kKdfShape{"struct KdfParams", kKdfMembers, UnknownKeys::Skip};

constexpr MemberSpec kEnvelopeMembers[] = {{"magic", true, true},
                                           {"format_version", true, true},
                                           {"vault_id", true, true},
                                           {"kdf", true, true},
                                           {"salt", true, true},
                                           {"wrap_nonce", true, true},
                                           {"wrapped_root_key", true, true},
                                           {"body_nonce", true, true},
                                           {"body_ciphertext", true, true},
                                           {"attachments", false, false}};
constexpr RecordShape kEnvelopeShape{"struct VaultEnvelope", kEnvelopeMembers, UnknownKeys::Skip};

ReadResult<KdfParams> read_kdf_params(const json::Value& value) {
  KdfParams kdf;
  TMBL_TRY_VOID(
      read_record(value, kKdfShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            kdf.algorithm = TMBL_TRY(read_text(v));
            break;
          case 1:
            kdf.memory_kib = TMBL_TRY(read_u32(v));
            break;
          case 2:
            kdf.iterations = TMBL_TRY(read_u32(v));
            break;
          default:
            kdf.parallelism = TMBL_TRY(read_u32(v));
            break;
        }
        return {};
      }));
  return kdf;
}

ReadResult<VaultEnvelope> read_envelope_value(const json::Value& value) {
  VaultEnvelope e;
  TMBL_TRY_VOID(read_record(
      value, kEnvelopeShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            e.magic = TMBL_TRY(read_text(v));
            break;
          case 1:
            e.format_version = TMBL_TRY(read_u32(v));
            break;
          case 2:
            e.vault_id = TMBL_TRY(read_uuid(v));
            break;
          case 3:
            e.kdf = TMBL_TRY(read_kdf_params(v));
            break;
          case 4:
            e.salt = TMBL_TRY(read_text(v));
            break;
          case 5:
            e.wrap_nonce = TMBL_TRY(read_text(v));
            break;
          case 6:
            e.wrapped_root_key = TMBL_TRY(read_text(v));
            break;
          case 7:
            e.body_nonce = TMBL_TRY(read_text(v));
            break;
          case 8:
            e.body_ciphertext = TMBL_TRY(read_text(v));
            break;
          default:
            TMBL_TRY_VOID(read_list(v, [&](std::size_t, const json::Value& b) -> ReadResult<void> {
              e.attachments.push_back(TMBL_TRY(read_blob(b)));
              return {};
            }));
            break;
        }
        return {};
      }));
  return e;
}

}  // namespace

std::string encode_vault_base64(std::span<const std::uint8_t> bytes) {
  return base64_encode(bytes, Base64Variant::StandardNoPadding);
}

std::optional<std::vector<std::uint8_t>> decode_vault_base64(std::string_view text) {
  return base64_decode(text, Base64Variant::StandardNoPadding);
}

std::optional<std::size_t> vault_base64_decoded_length(std::string_view text) {
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::nullopt;
  if (!all_alphabet_characters(text)) return std::nullopt;
  if (rest != 0) {
    const std::uint8_t last = kAlphabetTable[static_cast<unsigned char>(text.back())];
    const std::uint8_t unused = rest == 2 ? 0x0f : 0x03;
    if (last & unused) return std::nullopt;
  }
  return text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1);
}

std::expected<std::array<std::uint8_t, 16>, VaultError> decode_base64_16(std::string_view text) {
  return decode_exact<16>(text);
}

std::expected<std::array<std::uint8_t, 24>, VaultError> decode_base64_24(std::string_view text) {
  return decode_exact<24>(text);
}

namespace {

// validate_vault_envelope but for the body's text, whose decoded size is given.
std::expected<void, VaultError> validate_envelope_with_body_bytes(
    const VaultEnvelope& envelope, std::optional<std::size_t> body_bytes) {
  const auto& blobs = envelope.attachments;
  if (blobs.size() > kMaxEnvelopeAttachments) return std::unexpected(invalid_format());
  std::unordered_set<Uuid> seen;
  seen.reserve(blobs.size());
  std::uint64_t total = 0;
  for (const Blob& blob : blobs) {
    if (blob.id.is_nil() || blob.bytes < kMinBlobBytes || blob.bytes > kMaxBlobBytes) {
      return std::unexpected(invalid_format());
    }
    if (!seen.insert(blob.id).second) return std::unexpected(invalid_format());
    if (__builtin_add_overflow(total, blob.bytes, &total)) {
      return std::unexpected(invalid_format());
    }
  }
  // At most 16,384 blobs, so the allowance cannot go below zero.
  if (total > kMaxTotalBlobBytes - kBlobArchiveOverheadBytes * blobs.size()) {
    return std::unexpected(invalid_format());
  }
  if (envelope.magic != kVaultMagic || envelope.format_version != kVaultFileFormatVersion ||
      envelope.kdf.algorithm != kKdfAlgorithm) {
    return std::unexpected(invalid_format());
  }
  if (vault_base64_decoded_length(envelope.salt) != kSaltBytes ||
      vault_base64_decoded_length(envelope.wrap_nonce) != kNonceBytes ||
      vault_base64_decoded_length(envelope.body_nonce) != kNonceBytes) {
    return std::unexpected(invalid_format());
  }
  const auto wrapped = vault_base64_decoded_length(envelope.wrapped_root_key);
  if (!wrapped || !body_bytes || *wrapped != kWrappedRootKeyBytes ||
      *body_bytes < kMinBodyCiphertextBytes || *body_bytes > kMaxBodyCiphertextBytes) {
    return std::unexpected(invalid_format());
  }
  return {};
}

// The decoded size of a base64 text of `chars` characters, whatever the characters.
std::optional<std::size_t> vault_base64_length_of_size(std::size_t chars) {
  const std::size_t rest = chars % 4;
  if (rest == 1) return std::nullopt;
  return chars / 4 * 3 + (rest == 0 ? 0 : rest - 1);
}

}  // namespace

std::expected<void, VaultError> validate_vault_envelope(const VaultEnvelope& envelope) {
  return validate_envelope_with_body_bytes(envelope,
                                           vault_base64_decoded_length(envelope.body_ciphertext));
}

void write_kdf_params_json(json::Writer& out, const KdfParams& kdf) {
  out.begin_object();
  write_json_string_field(out, "algorithm", kdf.algorithm);
  write_json_u32_field(out, "memory_kib", kdf.memory_kib);
  write_json_u32_field(out, "iterations", kdf.iterations);
  write_json_u32_field(out, "parallelism", kdf.parallelism);
  out.end_object();
}

std::size_t vault_body_text_size(std::size_t ciphertext_bytes) {
  return base64_encoded_size(ciphertext_bytes, Base64Variant::StandardNoPadding);
}

std::expected<VaultEnvelopeFrame, VaultError> write_vault_envelope_frame(
    const VaultEnvelope& envelope, std::size_t body_text_size) {
  TMBL_TRY_VOID(
      validate_envelope_with_body_bytes(envelope, vault_base64_length_of_size(body_text_size)));

  // The small members go through the JSON writer; the base64 texts, which validation has shown
  // to hold only alphabet characters, are appended as they are.
  VaultEnvelopeFrame frame;
  {
    json::Writer w(frame.head);
    w.begin_object();
    write_json_string_field(w, "magic", envelope.magic);
    write_json_u32_field(w, "format_version", envelope.format_version);
    write_json_uuid_field(w, "vault_id", envelope.vault_id);
    w.key("kdf");
    write_kdf_params_json(w, envelope.kdf);
  }
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"salt", &envelope.salt},
      {"wrap_nonce", &envelope.wrap_nonce},
      {"wrapped_root_key", &envelope.wrapped_root_key},
      {"body_nonce", &envelope.body_nonce}};
  for (const auto& [key, text] : texts) {
    frame.head.append(",\"").append(key).append("\":\"").append(*text).push_back('"');
  }
  frame.head.append(",\"body_ciphertext\":\"");
  frame.tail.push_back('"');
  if (!envelope.attachments.empty()) {
    frame.tail.append(",\"attachments\":");
    json::Writer w(frame.tail);
    w.begin_array();
    for (const Blob& blob : envelope.attachments) write_blob_json(w, blob);
    w.end_array();
  }
  frame.tail.push_back('}');
  if (frame.head.size() + body_text_size + frame.tail.size() > kMaxEnvelopeBytes) {
    return std::unexpected(invalid_format());
  }
  return frame;
}

std::expected<std::string, VaultError> write_vault_envelope_json(const VaultEnvelope& envelope) {
  TMBL_TRY_VOID(validate_vault_envelope(envelope));
  const VaultEnvelopeFrame frame =
      TMBL_TRY(write_vault_envelope_frame(envelope, envelope.body_ciphertext.size()));
  std::string out;
  out.reserve(frame.head.size() + envelope.body_ciphertext.size() + frame.tail.size());
  out.append(frame.head).append(envelope.body_ciphertext).append(frame.tail);
  return out;
}

std::expected<VaultEnvelope, VaultError> parse_vault_envelope(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxEnvelopeBytes) return std::unexpected(invalid_format());
  auto value = json::parse(bytes, json::ParseOptions{json::DuplicateKeys::Refuse, 127});
  if (!value) return std::unexpected(invalid_format());
  auto envelope = read_envelope_value(*value);
  if (!envelope) return std::unexpected(invalid_format());
  TMBL_TRY_VOID(validate_vault_envelope(*envelope));
  return std::move(*envelope);
}

std::expected<VaultEnvelope, VaultError> read_vault_envelope(
    const std::filesystem::path& vault_dir, const std::filesystem::path& vault_path) {
  // Opened without following a link and without blocking on a FIFO; type and size are then
  // checked on the descriptor itself, so nothing can be swapped in between. The read stops one
  // byte past the cap (the file may have grown).
  auto bytes = fs::read_regular_file(vault_path, kMaxEnvelopeBytes);
  if (!bytes) {
    const int err = bytes.error().err;
    if (err == EINVAL || err == EFBIG) return std::unexpected(invalid_format());
    return std::unexpected(VaultError::from_fs(bytes.error()));
  }
  if (bytes->empty()) return std::unexpected(invalid_format());
  auto envelope = parse_vault_envelope(*bytes);
  if (!envelope) return envelope;
  assign_envelope_blob_paths(envelope->attachments, vault_dir);
  return envelope;
}

}  // namespace tamberlyn::vault
