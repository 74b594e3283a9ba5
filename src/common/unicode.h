// UTF-8 helpers: the White_Space set, validation, counting and cutting by Unicode scalar
// value, and lossy decoding. Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamberlyn::unicode {

// U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F,
// U+3000.
bool is_white_space(char32_t c);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Length in bytes of the well-formed sequence at the start of `s`; 0 when it is empty or does not
// start with one.
std::size_t valid_sequence_length(std::string_view s);

// Writes the UTF-8 form of `c` (U+FFFD for a surrogate or a value above U+10FFFF) into `out`,
// which has room for 4 bytes; returns its length.
std::size_t encode_utf8(char32_t c, char* out) noexcept;

// Scalar values in valid UTF-8. Each invalid byte of other text counts as one.
std::size_t count_scalars(std::string_view utf8);

// The longest prefix of at most `max_scalars` scalar values; never ends inside a sequence.
std::string_view truncate_scalars(std::string_view utf8, std::size_t max_scalars);

// Decodes bytes, replacing each maximal invalid subpart with U+FFFD.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);

// Scalar values of the text (invalid sequences as U+FFFD), and back. from_scalars writes
// U+FFFD for surrogates and values above U+10FFFF.
std::u32string to_scalars(std::string_view utf8);
std::string from_scalars(std::u32string_view scalars);

// The text with each control character (U+0000-001F, U+007F-009F) replaced by U+FFFD, for text
// shown on a terminal, where they would act as escape sequences. Other bytes stay as they are.
std::string replace_control_characters(std::string_view utf8);

// The text without White_Space scalar values at either end.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace tamberlyn::unicode
