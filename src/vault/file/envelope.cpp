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
#include "vault/model/failure.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

namespace {

using failure::invalid_format;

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

// ---- The writer's plain form, read straight from the text ------------------------------------

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the body's text lies in the envelope's text.
struct BodyRange {
  std::size_t at = 0;
  std::size_t size = 0;
};

// Every member function returns false to hand the text to the generic reader: for a fault as
// much as for anything it does not read itself.
class PlainEnvelopeReader {
 public:
  explicit PlainEnvelopeReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool read(VaultEnvelope& e, BodyRange& body) {
    space();
    if (!consume('{')) return false;
    std::uint32_t seen = 0;
    space();
    for (;;) {
      std::string_view key;
      if (!plain_string(key)) return false;
      space();
      if (!consume(':')) return false;
      space();
      std::size_t i = 0;
      while (i < std::size(kEnvelopeMembers) && kEnvelopeMembers[i].name != key) ++i;
      if (i == std::size(kEnvelopeMembers)) return false;  // unknown keys: the generic reader
      const std::uint32_t bit = std::uint32_t{1} << i;
      if ((seen & bit) != 0) return false;
      seen |= bit;
      if (!member(i, e, body)) return false;
      space();
      if (consume(',')) {
        space();
        continue;
      }
      if (!consume('}')) return false;
      break;
    }
    space();
    // Every member but the attachments is required.
    constexpr std::uint32_t kRequired = (1u << (std::size(kEnvelopeMembers) - 1)) - 1;
    return p_ == end_ && (seen & kRequired) == kRequired;
  }

 private:
  bool consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  void space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  // A string of printable ASCII without escapes: its own text.
  bool plain_string(std::string_view& out) {
    if (!consume('"')) return false;
    const char* start = p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++p_;
    }
    return false;
  }

  // A string of base64 alphabet characters only, found in blocks (the body's text is
  // megabytes long).
  bool alphabet_string(BodyRange& out) {
    if (!consume('"')) return false;
    const char* start = p_;
    constexpr std::size_t kBlock = 64;
    while (static_cast<std::size_t>(end_ - p_) >= kBlock &&
           all_alphabet_characters(std::string_view(p_, kBlock))) {
      p_ += kBlock;
    }
    while (p_ != end_ && outside_alphabet(static_cast<unsigned char>(*p_)) == 0) ++p_;
    if (p_ == end_ || *p_ != '"') return false;
    out = BodyRange{static_cast<std::size_t>(start - begin_), static_cast<std::size_t>(p_ - start)};
    ++p_;
    return true;
  }

  bool text(std::string& out) {
    std::string_view raw;
    if (!plain_string(raw)) return false;
    out.assign(raw);
    return true;
  }

  // 0 or digits without a leading zero, not followed by a fraction or exponent, up to 2^32 - 1.
  bool u32(std::uint32_t& out) {
    if (p_ == end_ || !is_digit(*p_)) return false;
    std::uint64_t v = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) {
        v = v * 10 + static_cast<std::uint64_t>(*p_ - '0');
        if (v > UINT32_MAX) return false;
        ++p_;
      }
    }
    if (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  // Moves p_ past the object or array at p_ without checking it; the generic parse checks it.
  bool skip_nested() {
    std::size_t depth = 0;
    while (p_ != end_) {
      const char c = *p_;
      if (c == '"') {
        ++p_;
        while (p_ != end_ && *p_ != '"') p_ += *p_ == '\\' && p_ + 1 != end_ ? 2 : 1;
        if (p_ == end_) return false;
        ++p_;
        continue;
      }
      ++p_;
      if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && --depth == 0) {
        return true;
      }
    }
    return false;
  }

  // A member's object or array through the generic reader, with the depth it has left under
  // the envelope's own level and the envelope's rules.
  std::optional<json::Value> nested() {
    if (p_ == end_ || (*p_ != '{' && *p_ != '[')) return std::nullopt;
    const char* start = p_;
    if (!skip_nested()) return std::nullopt;
    auto value = json::parse(std::string_view(start, static_cast<std::size_t>(p_ - start)),
                             json::ParseOptions{json::DuplicateKeys::Refuse, kMaxDepth - 1});
    if (!value) return std::nullopt;
    return std::move(*value);
  }

  bool member(std::size_t i, VaultEnvelope& e, BodyRange& body) {
    switch (i) {
      case 0:
        return text(e.magic);
      case 1:
        return u32(e.format_version);
      case 2: {
        std::string_view raw;
        if (!plain_string(raw)) return false;
        const auto id = Uuid::parse(raw);
        if (!id) return false;
        e.vault_id = *id;
        return true;
      }
      case 3: {
        const auto value = nested();
        if (!value) return false;
        auto kdf = read_kdf_params(*value);
        if (!kdf) return false;
        e.kdf = std::move(*kdf);
        return true;
      }
      case 4:
        return text(e.salt);
      case 5:
        return text(e.wrap_nonce);
      case 6:
        return text(e.wrapped_root_key);
      case 7:
        return text(e.body_nonce);
      case 8:
        return alphabet_string(body);
      default: {
        const auto value = nested();
        if (!value) return false;
        auto read = read_list(*value, [&](std::size_t, const json::Value& b) -> ReadResult<void> {
          e.attachments.push_back(TMBL_TRY(read_blob(b)));
          return {};
        });
        return read.has_value();
      }
    }
  }

  static constexpr std::size_t kMaxDepth = 127;  // the generic parse's, the envelope at level 1

  const char* begin_;
  const char* p_;
  const char* end_;
};

std::optional<VaultEnvelope> read_plain_envelope(std::string_view text, BodyRange& body) {
  VaultEnvelope e;
  PlainEnvelopeReader reader(text);
  if (!reader.read(e, body)) return std::nullopt;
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

std::optional<VaultEnvelope> read_plain_vault_envelope(std::string_view text) {
  BodyRange body;
  auto e = read_plain_envelope(text, body);
  if (e) e->body_ciphertext.assign(text.substr(body.at, body.size));
  return e;
}

namespace {

// What validate_vault_envelope answers for an envelope whose body text is known to hold only
// alphabet characters: that scan is not made again.
std::expected<void, VaultError> validate_plain_envelope(const VaultEnvelope& envelope,
                                                        std::string_view body_text) {
  std::optional<std::size_t> body_bytes = vault_base64_length_of_size(body_text.size());
  if (body_bytes && body_text.size() % 4 != 0) {
    const std::uint8_t last = kAlphabetTable[static_cast<unsigned char>(body_text.back())];
    if (last & (body_text.size() % 4 == 2 ? 0x0f : 0x03)) body_bytes.reset();
  }
  return validate_envelope_with_body_bytes(envelope, body_bytes);
}

// The generic reader's size limits, then the envelope read straight from `text` or nothing.
// On success the body's text is taken out of `text` without a copy of it.
std::optional<std::expected<VaultEnvelope, VaultError>> parse_plain_envelope(std::string& text) {
  if (text.empty() || text.size() > kMaxEnvelopeBytes) return std::unexpected(invalid_format());
  BodyRange body;
  auto e = read_plain_envelope(text, body);
  if (!e) return std::nullopt;
  text.erase(0, body.at);
  text.resize(body.size);
  e->body_ciphertext = std::move(text);
  if (auto valid = validate_plain_envelope(*e, e->body_ciphertext); !valid) {
    return std::unexpected(std::move(valid).error());
  }
  return std::move(*e);
}

}  // namespace

std::expected<VaultEnvelope, VaultError> parse_vault_envelope(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxEnvelopeBytes) return std::unexpected(invalid_format());
  BodyRange body;
  const std::string_view text = as_text(bytes);
  if (auto e = read_plain_envelope(text, body)) {
    e->body_ciphertext.assign(text.substr(body.at, body.size));
    TMBL_TRY_VOID(validate_plain_envelope(*e, e->body_ciphertext));
    return std::move(*e);
  }
  return parse_vault_envelope_generic(bytes);
}

std::expected<VaultEnvelope, VaultError> parse_vault_envelope_generic(
    std::span<const std::uint8_t> bytes) {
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
  auto text = fs::read_regular_file_text(vault_path, kMaxEnvelopeBytes);
  if (!text) {
    const int err = text.error().err;
    if (err == EINVAL || err == EFBIG) return std::unexpected(invalid_format());
    return std::unexpected(VaultError::from_fs(text.error()));
  }
  if (text->empty()) return std::unexpected(invalid_format());
  // The file's own buffer becomes the body's text where the plain reader takes it.
  auto plain = parse_plain_envelope(*text);
  auto envelope = plain ? std::move(*plain) : parse_vault_envelope_generic(as_bytes(*text));
  if (!envelope) return envelope;
  assign_envelope_blob_paths(envelope->attachments, vault_dir);
  return envelope;
}

}  // namespace tamberlyn::vault
