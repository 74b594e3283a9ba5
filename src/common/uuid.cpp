#include "common/uuid.h"

#include <array>
#include <cstdint>

#include "common/crypto.h"

namespace tamberlyn {

namespace {

constexpr std::array<std::int8_t, 256> make_hex_values() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr auto kHexValues = make_hex_values();

enum class Hyphens { None, Grouped };

// 32 hexadecimal digits, with hyphens exactly at 8-4-4-4-12 when Grouped. Every document
// holds thousands of ids, so this runs without branches per digit.
std::optional<Uuid> parse_digits(std::string_view s, Hyphens form) {
  const bool hyphens = form == Hyphens::Grouped;
  if (s.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  if (hyphens && (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')) {
    return std::nullopt;
  }
  // Offsets of each byte's first digit.
  static constexpr std::uint8_t kPlain[16] = {0,  2,  4,  6,  8,  10, 12, 14,
                                              16, 18, 20, 22, 24, 26, 28, 30};
  static constexpr std::uint8_t kHyphenated[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                                   19, 21, 24, 26, 28, 30, 32, 34};
  const std::uint8_t* at = hyphens ? kHyphenated : kPlain;
  Uuid u;
  int bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = kHexValues[static_cast<unsigned char>(s[at[i]])];
    const int low = kHexValues[static_cast<unsigned char>(s[at[i] + 1])];
    bad |= high | low;
    u.bytes[i] = static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
  }
  if (bad < 0) return std::nullopt;
  return u;
}

void set_version_and_variant(Uuid& u, unsigned version) {
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | (version << 4));
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  switch (text.size()) {
    case 32:
      return parse_digits(text, Hyphens::None);
    case 36:
      return parse_digits(text, Hyphens::Grouped);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), Hyphens::Grouped);
    case 45:
      if (!text.starts_with(kUrn)) return std::nullopt;
      return parse_digits(text.substr(kUrn.size()), Hyphens::Grouped);
    default:
      return std::nullopt;
  }
}

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

bool Uuid::is_nil() const {
  for (auto b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

unsigned Uuid::version() const { return bytes[6] >> 4; }

Uuid Uuid::v4() {
  Uuid u;
  crypto::random_bytes(u.bytes);
  set_version_and_variant(u, 4);
  return u;
}

Uuid Uuid::v7(std::uint64_t unix_ms) {
  Uuid u;
  crypto::random_bytes(u.bytes);
  // The timestamp field holds 48 bits; later times wrap, as the layout allows no more.
  for (int i = 0; i < 6; ++i) {
    u.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unix_ms >> (40 - 8 * i));
  }
  set_version_and_variant(u, 7);
  return u;
}

}  // namespace tamberlyn

std::size_t std::hash<tamberlyn::Uuid>::operator()(const tamberlyn::Uuid& u) const noexcept {
  // The bytes are mostly random already; fold them with FNV-1a so nil-like values spread too.
  std::uint64_t h = 1469598103934665603ull;
  for (auto b : u.bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}
