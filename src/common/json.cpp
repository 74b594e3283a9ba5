#include "common/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/unicode.h"

namespace tamberlyn::json {

namespace {

// Character classes for the string scanner and writer: 0 plain, 1 needs attention (quotation
// mark, backslash, control character), 2 starts a multi-byte UTF-8 sequence.
constexpr std::array<std::uint8_t, 256> make_string_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr auto kStringClass = make_string_classes();

// Length of the leading run of plain characters: eight at a time while no byte of the word is
// a control character, '"', '\\' or non-ASCII, then one at a time. Long base64 texts are the
// common case.
std::size_t plain_run(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    // Set in the top bit of some byte exactly when one byte is non-ASCII, below 0x20, or zero
    // after either xor.
    const std::uint64_t special =
        (w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) &
        kHigh;
    if (special != 0) break;
  }
  while (i < n && kStringClass[static_cast<unsigned char>(p[i])] == 0) ++i;
  return i;
}

// The strict reader: RFC 8259 JSON and nothing else, with the options' rules on repeated keys
// and depth. Numbers keep their kind: unsigned and signed integers while they fit, floating
// point otherwise. Each array is reserved like the last array read at its depth.
class Reader {
 public:
  Reader(std::string_view text, const ParseOptions& options)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {}

  std::expected<Value, ParseError> run() {
    skip_space();
    Value root;
    if (!parse_value(root)) return std::unexpected(std::move(*error_));
    skip_space();
    if (p_ != end_) return std::unexpected(ParseError{"trailing characters", offset()});
    return root;
  }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  bool fail(const char* message) {
    if (!error_) error_ = ParseError{message, offset()};
    return false;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail("invalid literal");
    }
    p_ += word.size();
    return true;
  }

  bool parse_value(Value& out) {
    if (p_ == end_) return fail("unexpected end of input");
    switch (*p_) {
      case '{':
        return parse_object(out);
      case '[':
        return parse_array(out);
      case '"':
        // Read straight into the value's own string: a short text moved out of a string on
        // the stack would leave its bytes there, where no allocator wipes them.
        out = Value(Value::value_t::string);
        return parse_string(out.get_ref<SecretString&>());
      case 't':
        if (!literal("true")) return false;
        out = Value(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = Value(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = Value(nullptr);
        return true;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
        return fail("unexpected character");
    }
  }

  bool enter() {
    if (depth_ >= options_.max_depth) return fail("nesting too deep");
    ++depth_;
    return true;
  }

  // An unsigned integer of at most 19 digits that ends the number: the elements of byte
  // arrays. Anything else is left to parse_number.
  bool small_unsigned(std::uint64_t& out) {
    const char* q = p_;
    std::uint64_t v = 0;
    if (*q == '0') {
      ++q;
    } else {
      const char* limit = end_ - q > 19 ? q + 19 : end_;
      while (q != limit && digit(*q)) v = v * 10 + static_cast<std::uint64_t>(*q++ - '0');
    }
    if (q != end_ && (digit(*q) || *q == '.' || *q == 'e' || *q == 'E')) return false;
    p_ = q;
    out = v;
    return true;
  }

  // The array at p_ as one binary value, when it is a non-empty list of numbers 0..255; false
  // with nothing consumed otherwise, for the ordinary reader to take it.
  bool read_byte_array(Value& out) {
    if (depth_ >= options_.max_depth) return false;  // the ordinary reader refuses it
    const char* start = p_;
    ++p_;
    skip_space();
    ZeroizingVector bytes;
    bytes.reserve(last_byte_array_);
    for (;;) {
      std::uint64_t n;
      if (p_ == end_ || !digit(*p_) || !small_unsigned(n) || n > 255) break;
      bytes.push_back(static_cast<std::uint8_t>(n));
      skip_space();
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (p_ != end_ && *p_ == ']') {
        ++p_;
        last_byte_array_ = bytes.size();
        out = Value::binary(std::move(bytes));
        return true;
      }
      break;
    }
    p_ = start;
    return false;
  }

  bool parse_array(Value& out) {
    if (!enter()) return false;
    ++p_;
    skip_space();
    // Reserved like the last array read at this depth: the arrays of one level tend to be alike
    // (the values of fields), so most arrays get their storage in one allocation.
    if (sizes_.size() < depth_) sizes_.resize(depth_, 0);
    const std::size_t level = depth_ - 1;
    Array elements;
    elements.reserve(sizes_[level]);
    if (p_ != end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        std::uint64_t n;
        if (p_ != end_ && digit(*p_) && small_unsigned(n)) {
          elements.emplace_back(n);
        } else {
          elements.emplace_back();
          if (tracking()) path_.push_back(std::to_string(elements.size() - 1));
          if (!parse_value(elements.back())) return false;
          if (tracking()) path_.pop_back();
        }
        skip_space();
        if (p_ == end_) return fail("unexpected end of input; expected ',' or ']'");
        if (*p_ == ',') {
          ++p_;
          skip_space();
          continue;
        }
        if (*p_ == ']') {
          ++p_;
          break;
        }
        return fail("expected ',' or ']'");
      }
    }
    sizes_[level] = elements.size();
    if (elements.capacity() > 2 * elements.size() + 8) elements.shrink_to_fit();
    out = Value(std::move(elements));
    --depth_;
    return true;
  }

  bool parse_object(Value& out) {
    if (!enter()) return false;
    ++p_;
    skip_space();
    out = Value::object();
    auto& object = out.get_ref<Object&>();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      if (p_ == end_) return fail("unexpected end of input; expected a key");
      if (*p_ != '"') return fail("expected a string as object key");
      SecretString key;
      if (!parse_string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return fail("expected ':'");
      ++p_;
      skip_space();
      const std::size_t key_offset = offset();
      Value member;
      if (tracking()) path_.push_back(pointer_token(key));
      const bool byte_array =
          !options_.byte_array_member.empty() && p_ != end_ && *p_ == '[' &&
          std::string_view(key.data(), key.size()) == options_.byte_array_member &&
          read_byte_array(member);
      if (!byte_array && !parse_value(member)) return false;
      auto [it, inserted] = object.try_emplace(std::move(key), std::move(member));
      wipe_inline(key);
      if (!inserted) {
        if (options_.duplicates == DuplicateKeys::Refuse) {
          if (!error_) error_ = ParseError{"repeated key", key_offset};
          return false;
        }
        if (tracking()) options_.repeated_keys->push_back(pointer());
        // The later value replaces the earlier one.
        it->second = std::move(member);
      }
      if (tracking()) path_.pop_back();
      skip_space();
      if (p_ == end_) return fail("unexpected end of input; expected ',' or '}'");
      if (*p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return fail("expected ',' or '}'");
    }
    --depth_;
    return true;
  }

  // A short text lives inside the string object itself, and a move leaves it there.
  static void wipe_inline(SecretString& s) noexcept {
    s.clear();
    secure_wipe(s.data(), s.capacity());
  }

  // Four hexadecimal digits after "\u".
  bool hex4(char32_t& out) {
    if (end_ - p_ < 4) return fail("invalid string: '\\u' must be followed by 4 hex digits");
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = p_[i];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return fail("invalid string: '\\u' must be followed by 4 hex digits");
      }
    }
    p_ += 4;
    out = v;
    return true;
  }

  bool parse_escape(SecretString& out) {
    ++p_;  // the backslash
    if (p_ == end_) return fail("invalid string: unfinished escape");
    const char c = *p_++;
    switch (c) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return fail("invalid string: forbidden character after backslash");
    }
    char32_t unit;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
      }
      p_ += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        return fail("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    char bytes[4];
    out.append(bytes, unicode::encode_utf8(unit, bytes));
    return true;
  }

  bool parse_string(SecretString& out) {
    ++p_;  // the opening quotation mark
    for (;;) {
      const std::size_t run = plain_run(p_, static_cast<std::size_t>(end_ - p_));
      out.append(p_, run);
      p_ += run;
      if (p_ == end_) return fail("invalid string: missing closing quote");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!parse_escape(out)) return false;
        continue;
      }
      if (c < 0x20) return fail("invalid string: control character must be escaped");
      const std::size_t n =
          unicode::valid_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
      if (n == 0) return fail("invalid string: ill-formed UTF-8 byte");
      out.append(p_, n);
      p_ += n;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(Value& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return fail("invalid number");
    const char* int_start = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    const char* int_end = p_;
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return fail("invalid number; expected digit after '.'");
      while (p_ != end_ && digit(*p_)) ++p_;
      is_float = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return fail("invalid number; expected digit after exponent");
      while (p_ != end_ && digit(*p_)) ++p_;
      is_float = true;
    }
    if (!is_float) {
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* q = int_start; q != int_end; ++q) {
        const auto d = static_cast<std::uint64_t>(*q - '0');
        if (magnitude > (UINT64_MAX - d) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + d;
      }
      const bool keep = options_.number_text == NumberText::Keep;
      if (fits && !negative) {
        out = Value(magnitude);
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      const bool fits_signed = fits && magnitude <= kMinMagnitude;
      if (keep && (!fits_signed || magnitude == 0)) return number_text(start, out);
      if (fits_signed) {
        out = Value(magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
        return true;
      }
      // Integers past the 64-bit range are read as floating point.
    }
    double v = 0;
    const auto r = std::from_chars(start, p_, v);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars says the same of overflow and of underflow to zero; only overflow is an
      // error.
      if (too_large(int_start, int_end)) {
        p_ = start;
        return fail("number overflow");
      }
      v = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != p_) {
      return fail("invalid number");
    }
    if (!std::isfinite(v)) {
      p_ = start;
      return fail("number overflow");
    }
    out = Value(v);
    return true;
  }

  // The number from `start` to p_, as written.
  bool number_text(const char* start, Value& out) {
    out = Value::binary(ZeroizingVector(start, p_), kNumberTextSubtype);
    return true;
  }

  // Of a number that from_chars found out of range (valid syntax, integer digits from
  // `int_start` to `int_end`, up to p_): whether its leading non-zero digit stands at a power of
  // ten of at least 0, which makes it too large rather than too small. Out-of-range numbers lie
  // above 1e308 or below 1e-323, so the sign of that power decides.
  bool too_large(const char* int_start, const char* int_end) const {
    // Power of ten of the leading non-zero digit without the exponent, and whether one exists.
    std::int64_t power = 0;
    bool nonzero = false;
    const char* q = int_start;
    while (q != int_end && *q == '0') ++q;
    if (q != int_end) {
      power = int_end - q - 1;
      nonzero = true;
    }
    q = int_end;
    if (q != p_ && *q == '.') {
      ++q;
      std::int64_t place = -1;
      for (; q != p_ && digit(*q); ++q, --place) {
        if (!nonzero && *q != '0') {
          power = place;
          nonzero = true;
        }
      }
    }
    if (!nonzero) return false;
    std::int64_t exponent = 0;
    bool negative_exponent = false;
    if (q != p_ && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q != p_ && (*q == '+' || *q == '-')) negative_exponent = *q++ == '-';
      // Saturated: anything past a billion decides the sign alone.
      for (; q != p_; ++q) {
        exponent = std::min<std::int64_t>(exponent * 10 + (*q - '0'), 1'000'000'000);
      }
    }
    return power + (negative_exponent ? -exponent : exponent) >= 0;
  }

  bool tracking() const { return options_.repeated_keys != nullptr; }

  // A key as one JSON Pointer reference token: "~" as "~0", "/" as "~1".
  static std::string pointer_token(const SecretString& key) {
    std::string token;
    token.reserve(key.size());
    for (const char c : key) {
      if (c == '~') {
        token += "~0";
      } else if (c == '/') {
        token += "~1";
      } else {
        token += c;
      }
    }
    return token;
  }

  std::string pointer() const {
    std::string out;
    for (const std::string& token : path_) out.append("/").append(token);
    return out;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const ParseOptions& options_;
  std::size_t depth_ = 0;
  // Size of the last array read at each depth, and of the last byte array.
  std::vector<std::size_t> sizes_;
  std::size_t last_byte_array_ = 0;
  std::optional<ParseError> error_;
  // The reference tokens down to the value being read, kept only while repeats are reported.
  std::vector<std::string> path_;
};

template <class T>
void append_integer(SecretString& out, T v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

void append_float(SecretString& out, double v) {
  // JSON has no NaN or infinity; nlohmann writes null for them too.
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[64];
  // Shortest text that reads back to the same double, with ".0" added to whole numbers so the
  // number kind survives a round trip.
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, end);
}

// "0," .. "255," as text, for the byte arrays that hold every value of a vault body.
struct ByteTexts {
  char text[256][4];
  std::uint8_t length[256];
};
constexpr ByteTexts make_byte_texts() {
  ByteTexts t{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    if (b >= 100) t.text[b][n++] = static_cast<char>('0' + b / 100);
    if (b >= 10) t.text[b][n++] = static_cast<char>('0' + b / 10 % 10);
    t.text[b][n++] = static_cast<char>('0' + b % 10);
    t.text[b][n] = ',';
    t.length[b] = static_cast<std::uint8_t>(n);
  }
  return t;
}
constexpr ByteTexts kByteTexts = make_byte_texts();

void append_bytes(SecretString& out, std::span<const std::uint8_t> bytes) {
  // Sized for the longest text, written in place, then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + 2 + bytes.size() * 4);
  char* p = out.data() + start;
  *p++ = '[';
  for (const std::uint8_t b : bytes) {
    std::memcpy(p, kByteTexts.text[b], 4);
    p += kByteTexts.length[b] + 1;
  }
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options) {
  // A byte order mark is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(ParseError{"byte order mark", 0});
  try {
    return Reader(text, options).run();
  } catch (const std::exception& e) {
    // Only allocation failures get here.
    return std::unexpected(ParseError{e.what(), 0});
  }
}

std::expected<Value, ParseError> parse(std::span<const std::uint8_t> bytes, ParseOptions options) {
  return parse(as_text(bytes), options);
}

void append_string_literal(SecretString& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain characters and valid UTF-8 sequences go out in one piece.
    std::size_t end = i;
    for (;;) {
      end += plain_run(s.data() + end, s.size() - end);
      if (end == s.size() || kStringClass[static_cast<unsigned char>(s[end])] != 2) break;
      const std::size_t n = unicode::valid_sequence_length(s.substr(end));
      if (n == 0) break;
      end += n;
    }
    out.append(s.data() + i, end - i);
    i = end;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    ++i;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        if (c < 0x20) {
          const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
          out.append(esc, sizeof(esc));
        } else {
          out.append("\xEF\xBF\xBD");  // invalid UTF-8
        }
    }
  }
  out.push_back('"');
}

void append_value(SecretString& out, const Value& value) {
  using T = Value::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      out.append("null");
      return;
    case T::boolean:
      out.append(value.get_ref<const Value::boolean_t&>() ? "true" : "false");
      return;
    case T::number_integer:
      append_integer(out, value.get_ref<const Value::number_integer_t&>());
      return;
    case T::number_unsigned:
      append_integer(out, value.get_ref<const Value::number_unsigned_t&>());
      return;
    case T::number_float:
      append_float(out, value.get_ref<const Value::number_float_t&>());
      return;
    case T::string: {
      const auto& s = value.get_ref<const SecretString&>();
      append_string_literal(out, std::string_view(s.data(), s.size()));
      return;
    }
    case T::binary: {
      const auto& bytes = value.get_ref<const Value::binary_t&>();
      if (is_number_text(value)) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } else {
        append_bytes(out, bytes);
      }
      return;
    }
    case T::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const Array&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case T::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : value.get_ref<const Object&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string_literal(out, std::string_view(k.data(), k.size()));
        out.push_back(':');
        append_value(out, v);
      }
      out.push_back('}');
      return;
    }
  }
}

void dispose(Value& value) noexcept {
  if (value.is_array()) {
    auto& array = value.get_ref<Array&>();
    for (auto& element : array) {
      if (element.is_structured()) dispose(element);
    }
    array.clear();
  } else if (value.is_object()) {
    auto& object = value.get_ref<Object&>();
    for (auto& [key, member] : object) {
      if (member.is_structured()) dispose(member);
    }
    object.clear();
  }
  value = nullptr;
}

SecretString write_compact(const Value& value) {
  SecretString out;
  append_value(out, value);
  return out;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) buffer().push_back(',');
    has_element_.back() = true;
  }
}

void Writer::begin_object() {
  before_value();
  buffer().push_back('{');
  has_element_.push_back(false);
}

void Writer::end_object() {
  buffer().push_back('}');
  if (!has_element_.empty()) has_element_.pop_back();
}

void Writer::begin_array() {
  before_value();
  buffer().push_back('[');
  has_element_.push_back(false);
}

void Writer::end_array() {
  buffer().push_back(']');
  if (!has_element_.empty()) has_element_.pop_back();
}

void Writer::key(std::string_view name) {
  if (!has_element_.empty()) {
    if (has_element_.back()) buffer().push_back(',');
    has_element_.back() = true;
  }
  append_string_literal(buffer(), name);
  buffer().push_back(':');
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_string_literal(buffer(), s);
}

void Writer::u64(std::uint64_t v) {
  before_value();
  append_integer(buffer(), v);
}

void Writer::i64(std::int64_t v) {
  before_value();
  append_integer(buffer(), v);
}

void Writer::f64(double v) {
  before_value();
  append_float(buffer(), v);
}

void Writer::boolean(bool v) {
  before_value();
  buffer().append(v ? "true" : "false");
}

void Writer::null() {
  before_value();
  buffer().append("null");
}

void Writer::value(const Value& v) {
  before_value();
  append_value(buffer(), v);
}

void Writer::raw(std::string_view json) {
  before_value();
  buffer().append(json);
}

void Writer::byte_array(std::span<const std::uint8_t> bytes) {
  before_value();
  append_bytes(buffer(), bytes);
}

bool is_number_text(const Value& value) noexcept {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_ref<const Value::binary_t&>();
  return bytes.has_subtype() && bytes.subtype() == kNumberTextSubtype;
}

std::string_view kind_name(const Value& v) {
  using T = Value::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return "unit value";
    case T::boolean:
      return "boolean";
    case T::number_integer:
    case T::number_unsigned:
      return "integer";
    case T::number_float:
      return "floating point";
    case T::string:
      return "string";
    case T::binary:
      return is_number_text(v) ? "integer" : "sequence";
    case T::array:
      return "sequence";
    case T::object:
      return "map";
  }
  return "value";
}

}  // namespace tamberlyn::json
