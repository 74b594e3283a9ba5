#include "common/uuid.h"

#include "common/crypto.h"

namespace tamberlyn {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hexadecimal digits, with hyphens exactly at 8-4-4-4-12 when `hyphens`.
std::optional<Uuid> parse_digits(std::string_view s, bool hyphens) {
  if (s.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  Uuid u;
  std::size_t out = 0;
  int high = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(s[i]);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      u.bytes[out++] = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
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
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with(kUrn)) return std::nullopt;
      return parse_digits(text.substr(kUrn.size()), true);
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
