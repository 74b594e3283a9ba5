// The pairing code and the slot. The code is eight characters of Crockford's base32 digits
// (40 bits) that both devices feed into the handshake; the slot (1..9999, not secret) is what
// the offering device advertises so that a receiving device can pick its offer before any
// secret is used. The user sees and types both as "<slot>-<code>", for example "7-ABCDEFGH".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pair/texts.h"

namespace tamberlyn::pair {

// A character's value is its index.
inline constexpr std::string_view PAIRING_CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kPairingCodeLength = 8;
inline constexpr std::uint32_t kMaxPairingSlot = 9999;

// Eight characters from the secure random source, each the low five bits of one byte. Fails
// (with "코드를 만들지 못했습니다") only when the random source does.
[[nodiscard]] PairResult<std::string> generate_pairing_code();
// 1..9999 from four random bytes read little-endian, mod 9999, plus one.
[[nodiscard]] PairResult<std::uint32_t> draw_pairing_slot();
// The slot drawn from four given bytes (the arithmetic of draw_pairing_slot).
[[nodiscard]] std::uint32_t pairing_slot_from_bytes(const std::uint8_t bytes[4]);

// The canonical eight-character code of any text: tab, line feed, form feed, carriage return,
// space and '-' skipped, letters upper-cased, I and L read as 1, O as 0, U as V. False for
// anything else (non-ASCII, another character, not exactly eight).
[[nodiscard]] bool parse_pairing_code(std::string_view text, std::string& code);

struct TypedPairingCode {
  std::uint32_t slot = 0;
  std::string code;  // canonical
};
// The text the user typed: separators dropped, then decimal digits for the slot (1..9999,
// leading zeros allowed) and the last eight characters for the code; 9 to 12 characters.
[[nodiscard]] bool parse_typed_pairing_code(std::string_view text, TypedPairingCode& out);

// "<slot>-<code>", the slot without leading zeros.
[[nodiscard]] std::string format_shown_code(std::uint32_t slot, std::string_view code);

}  // namespace tamberlyn::pair
