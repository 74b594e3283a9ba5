#include "pair/code.h"

#include <array>
#include <exception>

#include "common/bytes.h"
#include "common/crypto.h"

namespace tamberlyn::pair {

namespace {

bool is_code_separator(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '-';
}

// random_bytes aborts rather than fail; anything it throws still counts as a failed source.
bool fill_random(std::span<std::uint8_t> out) noexcept {
  try {
    crypto::random_bytes(out);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

PairResult<std::string> generate_pairing_code() {
  std::array<std::uint8_t, kPairingCodeLength> bytes{};
  if (!fill_random(bytes)) return pair_failure(kCodeFailedText);
  std::string code;
  for (std::uint8_t b : bytes) code.push_back(PAIRING_CODE_ALPHABET[b & 0x1F]);
  return code;
}

std::uint32_t pairing_slot_from_bytes(const std::uint8_t bytes[4]) {
  const std::uint32_t n = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                          (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  return n % kMaxPairingSlot + 1;
}

PairResult<std::uint32_t> draw_pairing_slot() {
  std::array<std::uint8_t, 4> bytes{};
  if (!fill_random(bytes)) return pair_failure(kCodeFailedText);
  return pairing_slot_from_bytes(bytes.data());
}

bool parse_pairing_code(std::string_view text, std::string& code) {
  std::array<char, kPairingCodeLength> out{};
  std::size_t n = 0;
  // The code is a password: the working copy is wiped on every way out.
  const WipeOnExit wipe(out);
  for (char raw : text) {
    if (is_code_separator(raw)) continue;
    // Every byte of a multi-byte character is above U+007F.
    if (static_cast<unsigned char>(raw) > 0x7F) return false;
    char c = raw;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    if (c == 'U') c = 'V';
    if (PAIRING_CODE_ALPHABET.find(c) == std::string_view::npos) return false;
    if (n == kPairingCodeLength) return false;
    out[n++] = c;
  }
  if (n != kPairingCodeLength) return false;
  code.assign(out.data(), out.size());
  return true;
}

bool parse_typed_pairing_code(std::string_view text, TypedPairingCode& out) {
  std::string kept;
  const WipeOnExit wipe(kept);
  for (char c : text) {
    if (is_code_separator(c)) continue;
    if (static_cast<unsigned char>(c) > 0x7F) return false;
    kept.push_back(c);
  }
  if (kept.size() < kPairingCodeLength + 1 || kept.size() > kPairingCodeLength + 4) return false;
  const std::size_t digits = kept.size() - kPairingCodeLength;
  std::uint32_t slot = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (kept[i] < '0' || kept[i] > '9') return false;
    slot = slot * 10 + static_cast<std::uint32_t>(kept[i] - '0');  // at most 4 digits
  }
  if (slot < 1 || slot > kMaxPairingSlot) return false;
  if (!parse_pairing_code(std::string_view(kept).substr(digits), out.code)) return false;
  out.slot = slot;
  return true;
}

std::string format_shown_code(std::uint32_t slot, std::string_view code) {
  return std::to_string(slot) + "-" + std::string(code);
}

}  // namespace tamberlyn::pair
