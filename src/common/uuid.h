// 128-bit identifiers: parsing of the standard text forms, the canonical lower-case form, and
// generation of random (version 4) and time-ordered (version 7) values.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  auto operator<=>(const Uuid&) const = default;

  // Accepts the hyphenated form, the 32 digits without hyphens, the hyphenated form inside
  // braces, and the hyphenated form after "urn:uuid:"; hexadecimal digits in either case.
  static std::optional<Uuid> parse(std::string_view text);
  // Lower-case hyphenated, 36 characters.
  std::string to_string() const;
  bool is_nil() const;
  // The version nibble (bits 48-51).
  unsigned version() const;

  // Random, from the OS CSPRNG.
  static Uuid v4();
  // Time-ordered: 48-bit big-endian milliseconds, then random bits.
  static Uuid v7(std::uint64_t unix_ms);
};

}  // namespace tamberlyn

template <>
struct std::hash<tamberlyn::Uuid> {
  std::size_t operator()(const tamberlyn::Uuid& u) const noexcept;
};
