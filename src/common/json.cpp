#include "common/json.h"

#include <charconv>
#include <cmath>

#include "common/unicode.h"

namespace tamberlyn::json {

namespace {

class ReservingAdapter;
using Parser = nlohmann::detail::parser<Value, ReservingAdapter>;
using Lexer = nlohmann::detail::lexer<Value, ReservingAdapter>;

void reserve_token_storage(Parser& parser, std::size_t size);

// Reads the caller's buffer. On the first read, which happens while the parser's constructor
// scans the first token, it reserves the lexer's raw token buffer for the whole input: that
// buffer is a plain std::vector, and growing it would free blocks holding secret text unwiped.
class ReservingAdapter {
 public:
  using char_type = char;
  ReservingAdapter(std::string_view text, Parser* owner) : text_(text), owner_(owner) {}

  std::char_traits<char>::int_type get_character() {
    if (owner_ != nullptr) {
      reserve_token_storage(*owner_, text_.size() + 1);
      owner_ = nullptr;
    }
    if (pos_ < text_.size()) return std::char_traits<char>::to_int_type(text_[pos_++]);
    return std::char_traits<char>::eof();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  Parser* owner_;
};

// The lexer keeps the raw text of the current token (string contents included) in a plain
// std::vector and the decoded text in token_buffer; neither is wiped by the library. Explicit
// instantiation may name private members, which is how we reach them to reserve and wipe.
template <class Tag, typename Tag::type Member>
struct MemberAccess {
  friend typename Tag::type member_of(Tag) { return Member; }
};
struct ParserLexerTag {
  using type = Lexer Parser::*;
  friend type member_of(ParserLexerTag);
};
struct LexerTokenStringTag {
  using type = std::vector<char> Lexer::*;
  friend type member_of(LexerTokenStringTag);
};
struct LexerTokenBufferTag {
  using type = SecretString Lexer::*;
  friend type member_of(LexerTokenBufferTag);
};
template struct MemberAccess<ParserLexerTag, &Parser::m_lexer>;
template struct MemberAccess<LexerTokenStringTag, &Lexer::token_string>;
template struct MemberAccess<LexerTokenBufferTag, &Lexer::token_buffer>;

// Builds the value, refusing what nlohmann's own DOM parser would let through.
class DomBuilder final : public nlohmann::json_sax<Value> {
 public:
  explicit DomBuilder(const ParseOptions& options) : options_(options) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON", 0); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Object& object = stack_.back()->get_ref<Object&>();
    auto it = object.find(k);
    if (it != object.end()) {
      if (options_.duplicates == DuplicateKeys::Refuse) return fail("repeated key", 0);
      // The later value replaces the earlier one.
      it->second = Value();
      member_ = &it->second;
      return true;
    }
    member_ = &object.emplace(std::move(k), Value()).first->second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (!error_) {
      // The library's text quotes the token, which may be secret: keep only the description.
      std::string text = ex.what();
      std::string message;
      if (done_) {
        message = "trailing characters";
      } else {
        const auto colon = text.find(": ");
        message = colon == std::string::npos ? std::string("syntax error") : text.substr(colon + 2);
        const auto last_read = message.find("; last read: '");
        if (last_read != std::string::npos) {
          const auto expected = message.rfind("; expected ");
          std::string tail =
              expected != std::string::npos && expected > last_read ? message.substr(expected) : "";
          message.resize(last_read);
          message += tail;
        }
      }
      secure_wipe(text.data(), text.size());
      error_ = ParseError{std::move(message), position == 0 ? 0 : position - 1};
    }
    return false;
  }

  // Errors found by the builder itself learn their place from the lexer afterwards.
  void set_offset(std::size_t offset) {
    if (error_ && error_->offset == 0) error_->offset = offset;
  }
  const std::optional<ParseError>& error() const { return error_; }
  Value take() { return std::move(root_); }

 private:
  // Places a completed scalar or a new container; returns where it now lives.
  Value* place(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return &root_;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      Array& array = top.get_ref<Array&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  bool put(Value&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Value&& container) {
    if (stack_.size() >= options_.max_depth) return fail("nesting too deep", 0);
    stack_.push_back(place(std::move(container)));
    done_ = false;
    return true;
  }

  bool close() {
    stack_.pop_back();
    done_ = stack_.empty();
    return true;
  }

  bool fail(std::string message, std::size_t offset) {
    if (!error_) error_ = ParseError{std::move(message), offset};
    return false;
  }

  const ParseOptions& options_;
  Value root_;
  std::vector<Value*> stack_;
  Value* member_ = nullptr;
  bool done_ = false;
  std::optional<ParseError> error_;
};

void reserve_token_storage(Parser& parser, std::size_t size) {
  Lexer& lexer = parser.*member_of(ParserLexerTag{});
  (lexer.*member_of(LexerTokenStringTag{})).reserve(size);
}

std::size_t lexer_offset(Parser& parser) {
  const Lexer& lexer = parser.*member_of(ParserLexerTag{});
  const std::size_t read = lexer.get_position().chars_read_total;
  return read == 0 ? 0 : read - 1;
}

void wipe_lexer(Parser& parser) {
  Lexer& lexer = parser.*member_of(ParserLexerTag{});
  auto& raw = lexer.*member_of(LexerTokenStringTag{});
  secure_wipe(raw.data(), raw.capacity());
  auto& decoded = lexer.*member_of(LexerTokenBufferTag{});
  secure_wipe(decoded.data(), decoded.capacity());
}

// Owns a parser built in place; wipes the lexer's buffers before it goes, on every path.
struct ParserSlot {
  ParserSlot() = default;
  ParserSlot(const ParserSlot&) = delete;
  ParserSlot& operator=(const ParserSlot&) = delete;
  ~ParserSlot() {
    if (parser != nullptr) {
      wipe_lexer(*parser);
      parser->~Parser();
    }
  }
  alignas(Parser) unsigned char storage[sizeof(Parser)];
  Parser* parser = nullptr;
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

void append_bytes(SecretString& out, std::span<const std::uint8_t> bytes) {
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_integer(out, static_cast<unsigned>(bytes[i]));
  }
  out.push_back(']');
}

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options) {
  // A byte order mark is not white space; the library would skip it silently.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(ParseError{"byte order mark", 0});
  DomBuilder builder(options);
  bool ok = false;
  try {
    // The parser reads its first token while it is constructed, and the adapter must reach it
    // then; so it is built in storage whose address is known beforehand.
    ParserSlot slot;
    slot.parser = new (slot.storage) Parser(
        ReservingAdapter(text, reinterpret_cast<Parser*>(slot.storage)), nullptr, false, false);
    ok = slot.parser->sax_parse(&builder, true);
    builder.set_offset(lexer_offset(*slot.parser));
  } catch (const std::exception& e) {
    // Only allocation failures get here: the parser reports everything else to the builder.
    return std::unexpected(ParseError{e.what(), 0});
  }
  if (!ok || builder.error()) {
    ParseError error = builder.error().value_or(ParseError{"syntax error", 0});
    return std::unexpected(std::move(error));
  }
  // The library ends the input at a NUL byte. None can sit inside a valid value (not even in a
  // string), so one that is left must follow it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(ParseError{"trailing characters", nul});
  }
  return builder.take();
}

std::expected<Value, ParseError> parse(std::span<const std::uint8_t> bytes, ParseOptions options) {
  return parse(as_text(bytes), options);
}

void append_string_literal(SecretString& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = unicode::valid_sequence_length(s.substr(i));
      if (n == 0) {
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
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
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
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
    case T::binary:
      append_bytes(out, value.get_ref<const Value::binary_t&>());
      return;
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
    case T::array:
      return "sequence";
    case T::object:
      return "map";
  }
  return "value";
}

}  // namespace tamberlyn::json
