#include "vault/file/password_policy.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/bytes.h"
#include "common/unicode.h"
#include "vault/file/password.h"

namespace tamberlyn::vault {

namespace {

using Scalars = std::vector<char32_t, ZeroizingAllocator<char32_t>>;

std::unexpected<VaultError> refuse(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

// The full lower-case mapping of one code point, on its own: one to three code points. ICU's
// root locale is used; alone, a capital sigma maps to the plain small sigma.
void append_lower(char32_t c, Scalars& out, SecretBytes& utf8) {
  UChar src[2];
  int32_t src_length = 0;
  UBool unused = false;
  U16_APPEND(src, src_length, 2, static_cast<UChar32>(c), unused);
  (void)unused;
  UChar dest[8];
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = u_strToLower(dest, 8, src, src_length, "", &error);
  if (U_FAILURE(error) || length > 8) {
    // Never for a single code point; keep it unchanged rather than lose it.
    dest[0] = src[0];
    dest[1] = src[1];
    length = src_length;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 lowered;
    U16_NEXT(dest, i, length, lowered);
    out.push_back(static_cast<char32_t>(lowered));
    char bytes[4];
    const std::size_t n = unicode::encode_utf8(static_cast<char32_t>(lowered), bytes);
    utf8.append(as_bytes(std::string_view(bytes, n)));
    secure_wipe(bytes, sizeof bytes);
  }
  secure_wipe(src, sizeof src);
  secure_wipe(dest, sizeof dest);
}

// The first p characters repeated (the last repetition may be shorter), for p = 1 to 4 with at
// least three repetitions' worth of text.
bool is_short_pattern(const Scalars& chars) {
  const std::size_t n = chars.size();
  for (std::size_t p = 1; p <= 4; ++p) {
    if (n < 3 * p) continue;
    bool repeated = true;
    for (std::size_t i = p; i < n && repeated; ++i) repeated = chars[i] == chars[i % p];
    if (repeated) return true;
  }
  return false;
}

// ASCII digits and punctuation: 33 to 64, 91 to 96, 123 to 126.
bool is_digit_or_punctuation(std::uint8_t b) {
  return (b >= 33 && b <= 64) || (b >= 91 && b <= 96) || (b >= 123 && b <= 126);
}

bool is_common(std::string_view text) {
  for (std::string_view entry : kCommonPasswords) {
    if (text == entry) return true;
    if (text.size() > entry.size() && text.starts_with(entry) &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(entry.size()), text.end(),
                    [](char c) { return is_digit_or_punctuation(static_cast<std::uint8_t>(c)); })) {
      return true;
    }
  }
  return false;
}

// The text follows the sequence forward from some start, or backward from it, wrapping round at
// either end; it may be longer than the sequence.
bool is_run(std::string_view text) {
  for (std::string_view s : kPasswordRunSequences) {
    const std::size_t length = s.size();
    for (std::size_t m = 0; m < length; ++m) {
      bool forward = true;
      bool backward = true;
      for (std::size_t k = 0; k < text.size() && (forward || backward); ++k) {
        forward = forward && text[k] == s[(m + k) % length];
        backward = backward && text[k] == s[(m + length - (k % length)) % length];
      }
      if (forward || backward) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<void, VaultError> check_master_password_strength(
    std::span<const std::uint8_t> password) {
  if (auto length = check_master_password_length(password); !length) {
    return std::unexpected(std::move(length).error());
  }
  const std::string_view text = as_text(password);
  if (!unicode::is_valid_utf8(text)) return refuse(kPasswordNotTextDetail);

  // Reserved up front so that no growth leaves a copy behind.
  Scalars chars;
  chars.reserve(text.size() * 3);
  SecretBytes normalised;
  normalised.reserve(text.size() * 3 * 4);
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U8_NEXT_UNSAFE(text.data(), i, c);
    if (unicode::is_white_space(static_cast<char32_t>(c))) continue;
    append_lower(static_cast<char32_t>(c), chars, normalised);
  }

  if (chars.empty() || is_short_pattern(chars)) return refuse(kPasswordRepeatedDetail);
  const std::string_view lowered = normalised.view();
  if (is_common(lowered)) return refuse(kPasswordCommonDetail);
  const bool ascii = std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x80; });
  if (ascii && is_run(lowered)) return refuse(kPasswordRunDetail);
  return {};
}

}  // namespace tamberlyn::vault
