#include "common/unicode.h"

namespace tamberlyn::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t scalar;
  std::size_t length;  // bytes consumed; 0 never happens for non-empty input
  bool valid;
};

// Decodes one scalar at the start of `s` (non-empty). On an invalid sequence, consumes its
// maximal subpart (at least one byte) so each bad sequence becomes one replacement character.
Decoded decode_one(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t scalar;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    scalar = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    scalar = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    scalar = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return {kReplacement, i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacement, i, false};
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return {scalar, need + 1, true};
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

}  // namespace

std::size_t encode_utf8(char32_t c, char* out) noexcept {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t valid_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const Decoded d = decode_one(s);
  return d.valid ? d.length : 0;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decode_one(text);
    if (!d.valid) return false;
    text.remove_prefix(d.length);
  }
  return true;
}

std::size_t count_scalars(std::string_view utf8) {
  std::size_t n = 0;
  while (!utf8.empty()) {
    const Decoded d = decode_one(utf8);
    // An invalid stretch counts one per byte, so a count never exceeds the byte length.
    utf8.remove_prefix(d.valid ? d.length : 1);
    ++n;
  }
  return n;
}

std::string_view truncate_scalars(std::string_view utf8, std::size_t max_scalars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_scalars && pos < utf8.size(); ++n) {
    const Decoded d = decode_one(utf8.substr(pos));
    pos += d.valid ? d.length : 1;
  }
  return utf8.substr(0, pos);
}

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decode_one(s);
    if (d.valid) {
      out.append(s.substr(0, d.length));
    } else {
      append_utf8(out, kReplacement);
    }
    s.remove_prefix(d.length);
  }
  return out;
}

std::u32string to_scalars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Decoded d = decode_one(utf8);
    out.push_back(d.scalar);
    utf8.remove_prefix(d.length);
  }
  return out;
}

std::string from_scalars(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append_utf8(out, c);
  return out;
}

std::string_view trim_white_space(std::string_view utf8) {
  // Leading: decode forward.
  while (!utf8.empty()) {
    const Decoded d = decode_one(utf8);
    if (!d.valid || !is_white_space(d.scalar)) break;
    utf8.remove_prefix(d.length);
  }
  // Trailing: find the start of the last sequence (at most 3 continuation bytes back).
  while (!utf8.empty()) {
    std::size_t start = utf8.size() - 1;
    while (start > 0 && utf8.size() - start < 4 &&
           (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = decode_one(utf8.substr(start));
    if (!d.valid || d.length != utf8.size() - start || !is_white_space(d.scalar)) break;
    utf8.remove_suffix(d.length);
  }
  return utf8;
}

std::string replace_control_characters(std::string_view utf8) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += kReplacement;  // the C1 range, CSI among it
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace tamberlyn::unicode
