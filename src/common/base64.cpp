#include "common/base64.h"

#include <array>
#include <cstring>

namespace tamberlyn {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A value of 0x100 or more marks a character outside the alphabet: OR-ing the four values of a
// group and testing that bit checks the whole group at once.
constexpr std::uint32_t kInvalid = 0x100;

bool is_url_safe(Base64Variant v) {
  return v == Base64Variant::UrlSafe || v == Base64Variant::UrlSafeNoPadding;
}

bool is_padded(Base64Variant v) {
  return v == Base64Variant::Standard || v == Base64Variant::UrlSafe;
}

// The two characters of every 12-bit value, so that three bytes take two look-ups.
struct PairTable {
  std::array<std::array<char, 2>, 4096> pairs;
};

constexpr PairTable pair_table(std::string_view alphabet) {
  PairTable t{};
  for (std::size_t i = 0; i < 4096; ++i) t.pairs[i] = {alphabet[i >> 6], alphabet[i & 63]};
  return t;
}

constexpr std::array<std::uint32_t, 256> decode_table(std::string_view alphabet) {
  std::array<std::uint32_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint32_t>(i);
  }
  return table;
}

constexpr PairTable kStandardPairs = pair_table(kStandard);
constexpr PairTable kUrlSafePairs = pair_table(kUrlSafe);
constexpr auto kStandardDecode = decode_table(kStandard);
constexpr auto kUrlSafeDecode = decode_table(kUrlSafe);

}  // namespace

std::size_t base64_encoded_size(std::size_t bytes, Base64Variant variant) {
  const std::size_t rest = bytes % 3;
  return bytes / 3 * 4 + (rest == 0 ? 0 : is_padded(variant) ? 4 : rest + 1);
}

void base64_encode_to(std::span<const std::uint8_t> bytes, Base64Variant variant, char* p) {
  const std::string_view alphabet = is_url_safe(variant) ? kUrlSafe : kStandard;
  const auto& pairs = is_url_safe(variant) ? kUrlSafePairs.pairs : kStandardPairs.pairs;
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  const std::uint8_t* in = bytes.data();
  for (std::size_t g = 0; g < whole; ++g, in += 3, p += 4) {
    const std::uint32_t n = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(p, pairs[n >> 12].data(), 2);
    std::memcpy(p + 2, pairs[n & 4095].data(), 2);
  }
  if (rest != 0) {
    const std::uint32_t n =
        std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    *p++ = alphabet[n >> 18 & 63];
    *p++ = alphabet[n >> 12 & 63];
    if (rest == 2) *p++ = alphabet[n >> 6 & 63];
    if (is_padded(variant)) {
      for (std::size_t i = rest; i < 3; ++i) *p++ = '=';
    }
  }
}

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Variant variant) {
  const std::size_t size = base64_encoded_size(bytes.size(), variant);
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    base64_encode_to(bytes, variant, p);
    return size;
  });
  return out;
}

namespace {

// The decoded length of `text` once its padding is removed (in place), or none when its shape
// is wrong for the variant.
std::optional<std::size_t> decoded_size(std::string_view& text, Base64Variant variant) {
  // Padded text comes in whole groups of four, with one or two '=' only at the very end.
  if (is_padded(variant)) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
      ++padding;
    }
    text.remove_suffix(padding);
  }
  // Unpadded text can't leave a single character in the last group.
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::nullopt;
  return text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1);
}

// Decodes unpadded `text` into `o`, which has room for exactly its decoded size.
bool decode_into(std::string_view text, Base64Variant variant, std::uint8_t* o) {
  const auto& table = is_url_safe(variant) ? kUrlSafeDecode : kStandardDecode;
  const std::size_t rest = text.size() % 4;
  const std::size_t whole = text.size() / 4;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t g = 0; g < whole; ++g, in += 4, o += 3) {
    const std::uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
    if (((a | b | c | d) & kInvalid) != 0) return false;
    const std::uint32_t n = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<std::uint8_t>(n >> 16);
    o[1] = static_cast<std::uint8_t>(n >> 8);
    o[2] = static_cast<std::uint8_t>(n);
  }
  if (rest != 0) {
    const std::uint32_t a = table[in[0]], b = table[in[1]], c = rest == 3 ? table[in[2]] : 0;
    if (((a | b | c) & kInvalid) != 0) return false;
    const std::uint32_t n = a << 18 | b << 12 | c << 6;
    // Bits below the last whole byte must be zero, or two texts would give the same bytes.
    if ((n & (rest == 2 ? 0xFFFFu : 0xFFu)) != 0) return false;
    o[0] = static_cast<std::uint8_t>(n >> 16);
    if (rest == 3) o[1] = static_cast<std::uint8_t>(n >> 8);
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       Base64Variant variant) {
  const std::optional<std::size_t> size = decoded_size(text, variant);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  if (!decode_into(text, variant, out.data())) return std::nullopt;
  return out;
}

std::optional<SecretBytes> base64_decode_secret(std::string_view text, Base64Variant variant) {
  const std::optional<std::size_t> size = decoded_size(text, variant);
  if (!size) return std::nullopt;
  SecretBytes out(*size);
  // A text refused half-way leaves decoded bytes behind: `out` wipes them as it goes.
  if (!decode_into(text, variant, out.data())) return std::nullopt;
  return out;
}

}  // namespace tamberlyn
