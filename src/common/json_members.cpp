#include "common/json_members.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "common/json.h"
#include "common/result.h"

namespace tamberlyn::json {
namespace {

constexpr std::string_view kTooManyElements = "fewer elements in array";

std::string quoted_names(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string unknown_text(std::string_view what, std::string_view name,
                         std::span<const std::string_view> expected, std::string_view none) {
  std::string out = "unknown ";
  out += what;
  out += " `";
  out += name;
  out += "`, ";
  if (expected.empty()) {
    out += none;
  } else {
    out += "expected ";
    out += quoted_names(expected);
  }
  return out;
}

// Text in double quotes with the escapes of a debug form: quote, backslash and controls.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double v) {
  std::array<char, 512> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  std::string s = r.ec == std::errc{} ? std::string(buf.data(), r.ptr) : std::to_string(v);
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
  return s;
}

std::string_view text_of(const Value& v) {
  const auto& s = v.get_ref<const Value::string_t&>();
  return {s.data(), s.size()};
}

// What was found, without the content of a string: used where the value may be a secret.
ReadError secret_invalid_type(const Value& v, std::string_view expectation) {
  std::string found = v.is_string() ? std::string("string") : describe_found(v);
  return invalid_type_found_error(found, expectation);
}

// One byte of a byte array: an unsigned integer 0..255.
bool byte_of(const Value& v, std::uint8_t& out) {
  if (!v.is_number_unsigned()) return false;
  const auto n = v.get_ref<const Value::number_unsigned_t&>();
  if (n > 255) return false;
  out = static_cast<std::uint8_t>(n);
  return true;
}

// Whether a refused value may be echoed in the error.
enum class Echo { Value, Never };

ReadResult<void> read_32_bytes(const Value& v, std::span<std::uint8_t, 32> out, Echo echo) {
  const bool secret = echo == Echo::Never;
  constexpr std::string_view kExpect = "an array of 32 bytes";
  if (!v.is_array()) {
    return std::unexpected(secret ? secret_invalid_type(v, kExpect)
                                  : invalid_type_error(v, kExpect));
  }
  const auto& arr = v.get_ref<const Array&>();
  if (arr.size() != 32) return std::unexpected(invalid_length_error(arr.size(), kExpect));
  for (std::size_t i = 0; i < 32; ++i) {
    if (!byte_of(arr[i], out[i])) {
      secure_wipe(out.data(), out.size());
      return std::unexpected(ReadError{"invalid value: element " + std::to_string(i) +
                                       ", expected an integer from 0 to 255"});
    }
  }
  return {};
}

void append_hex_uuid(char* out, const Uuid& u) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t o = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = kHex[u.bytes[i] >> 4];
    out[o++] = kHex[u.bytes[i] & 0xf];
  }
}

}  // namespace

// ---- Writers -------------------------------------------------------------------------------

void write_json_u32_field(Writer& out, std::string_view key, std::uint32_t value) {
  out.key(key);
  out.u64(value);
}

void write_json_u64_field(Writer& out, std::string_view key, std::uint64_t value) {
  out.key(key);
  out.u64(value);
}

void write_json_string_field(Writer& out, std::string_view key, std::string_view value) {
  out.key(key);
  out.string(value);
}

void write_json_optional_string_field(Writer& out, std::string_view key,
                                      const std::optional<std::string>& value) {
  out.key(key);
  if (value) {
    out.string(*value);
  } else {
    out.null();
  }
}

void write_json_bool_field(Writer& out, std::string_view key, bool value) {
  out.key(key);
  out.boolean(value);
}

void write_json_optional_u64_field(Writer& out, std::string_view key,
                                   std::optional<std::uint64_t> value) {
  out.key(key);
  if (value) {
    out.u64(*value);
  } else {
    out.null();
  }
}

void write_json_uuid(Writer& out, const Uuid& value) {
  char text[36];
  append_hex_uuid(text, value);
  out.string(std::string_view(text, sizeof text));
}

void write_json_uuid_field(Writer& out, std::string_view key, const Uuid& value) {
  out.key(key);
  write_json_uuid(out, value);
}

void write_json_optional_uuid_field(Writer& out, std::string_view key,
                                    const std::optional<Uuid>& value) {
  out.key(key);
  if (value) {
    write_json_uuid(out, *value);
  } else {
    out.null();
  }
}

void write_json_digest(Writer& out, std::span<const std::uint8_t, 32> value) {
  out.byte_array(value);
}

void write_json_digest_field(Writer& out, std::string_view key,
                             std::span<const std::uint8_t, 32> value) {
  out.key(key);
  out.byte_array(value);
}

void write_json_optional_digest_field(Writer& out, std::string_view key,
                                      const std::optional<Digest32>& value) {
  out.key(key);
  if (value) {
    out.byte_array(*value);
  } else {
    out.null();
  }
}

void write_json_bytes_field(Writer& out, std::string_view key,
                            std::span<const std::uint8_t> value) {
  out.key(key);
  out.byte_array(value);
}

void write_json_string_list_field(Writer& out, std::string_view key,
                                  std::span<const std::string> values) {
  out.key(key);
  out.begin_array();
  for (const auto& s : values) out.string(s);
  out.end_array();
}

void write_json_value(Writer& out, const Value& value) { out.value(value); }

// ---- Scalar readers ------------------------------------------------------------------------

ReadResult<std::uint64_t> read_u64(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return std::unexpected(ReadError{"invalid value: " + describe_found(value) + ", expected u64"});
  }
  return std::unexpected(invalid_type_error(value, "u64"));
}

ReadResult<std::uint32_t> read_u32(const Value& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    return std::unexpected(ReadError{"invalid value: " + describe_found(value) + ", expected u32"});
  }
  return std::unexpected(invalid_type_error(value, "u32"));
}

ReadResult<std::uint16_t> read_u16(const Value& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(n);
  } else if (!value.is_number_integer()) {
    return std::unexpected(invalid_type_error(value, "u16"));
  }
  return std::unexpected(ReadError{"invalid value: " + describe_found(value) + ", expected u16"});
}

ReadResult<std::int32_t> read_i32(const Value& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(n);
    }
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(n);
  } else {
    return std::unexpected(invalid_type_error(value, "i32"));
  }
  return std::unexpected(ReadError{"invalid value: " + describe_found(value) + ", expected i32"});
}

ReadResult<bool> read_bool(const Value& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(invalid_type_error(value, "a boolean"));
}

ReadResult<std::string> read_text(const Value& value) {
  if (value.is_string()) return std::string(text_of(value));
  return std::unexpected(invalid_type_error(value, "a string"));
}

ReadResult<Uuid> read_uuid(const Value& value) {
  constexpr std::string_view kExpect = "a formatted UUID string";
  if (!value.is_string()) return std::unexpected(invalid_type_error(value, kExpect));
  if (auto u = Uuid::parse(text_of(value))) return *u;
  return std::unexpected(
      ReadError{"invalid value: " + describe_found(value) + ", expected " + std::string(kExpect)});
}

ReadResult<Digest32> read_digest32(const Value& value) {
  Digest32 out{};
  TMBL_TRY_VOID(read_32_bytes(value, out, Echo::Value));
  return out;
}

ReadResult<Key32> read_key32(const Value& value) {
  Key32 key;
  TMBL_TRY_VOID(read_32_bytes(value, key.span(), Echo::Never));
  return key;
}

ReadResult<ZeroizingVector> read_byte_content(const Value& value) {
  if (value.is_binary() && !is_number_text(value)) {
    const ZeroizingVector& bytes = value.get_binary();
    return ZeroizingVector(bytes.begin(), bytes.end());
  }
  if (!value.is_array()) return std::unexpected(secret_invalid_type(value, "a byte array"));
  const auto& arr = value.get_ref<const Array&>();
  ZeroizingVector out(arr.size());
  for (std::size_t i = 0; i < arr.size(); ++i) {
    if (!byte_of(arr[i], out[i])) {
      return std::unexpected(ReadError{"invalid value: element " + std::to_string(i) +
                                       ", expected an integer from 0 to 255"});
    }
  }
  return out;
}

ReadResult<std::vector<std::string>> read_string_list(const Value& value) {
  if (!value.is_array()) return std::unexpected(invalid_type_error(value, "a sequence"));
  const auto& arr = value.get_ref<const Array&>();
  std::vector<std::string> out;
  out.reserve(arr.size());
  for (const auto& e : arr) out.push_back(TMBL_TRY(read_text(e)));
  return out;
}

ReadResult<std::optional<std::uint64_t>> read_optional_u64(const Value& value) {
  if (value.is_null()) return std::optional<std::uint64_t>{};
  return TMBL_TRY(read_u64(value));
}

ReadResult<std::optional<std::string>> read_optional_text(const Value& value) {
  if (value.is_null()) return std::optional<std::string>{};
  return TMBL_TRY(read_text(value));
}

ReadResult<std::optional<Uuid>> read_optional_uuid(const Value& value) {
  if (value.is_null()) return std::optional<Uuid>{};
  return TMBL_TRY(read_uuid(value));
}

ReadResult<std::optional<Digest32>> read_optional_digest32(const Value& value) {
  if (value.is_null()) return std::optional<Digest32>{};
  return TMBL_TRY(read_digest32(value));
}

ReadResult<std::size_t> read_unit_enum(const Value& value, std::span<const std::string_view> names,
                                       std::string_view expectation) {
  std::string_view name;
  if (value.is_string()) {
    name = text_of(value);
  } else if (value.is_object()) {
    const auto& obj = value.get_ref<const Object&>();
    if (obj.size() != 1) {
      return std::unexpected(invalid_value_error("map", "map with a single key"));
    }
    const auto& [key, member] = *obj.begin();
    if (!member.is_null()) return std::unexpected(invalid_type_error(member, "unit variant"));
    name = std::string_view(key.data(), key.size());
  } else {
    return std::unexpected(invalid_type_error(value, expectation));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(unknown_variant_error(name, names));
}

// ---- Records -------------------------------------------------------------------------------

namespace {

// The walk of both record readers; `spec(i)` describes member i of `n`.
template <class Spec>
ReadResult<void> read_members(const Value& value, std::string_view expectation, UnknownKeys unknown,
                              RecordForm form, std::size_t n, Spec spec,
                              FunctionRef<ReadResult<void>(std::size_t, const Value&)> member) {
  if (value.is_object()) {
    std::uint64_t seen = 0;  // records have far fewer than 64 members
    for (const auto& [key, v] : value.get_ref<const Object&>()) {
      const std::string_view name(key.data(), key.size());
      std::size_t i = 0;
      while (i < n && spec(i).name != name) ++i;
      if (i == n) {
        if (unknown == UnknownKeys::Refuse) {
          std::vector<std::string_view> names;
          names.reserve(n);
          for (std::size_t k = 0; k < n; ++k) names.push_back(spec(k).name);
          return std::unexpected(unknown_field_error(name, names));
        }
        continue;
      }
      seen |= std::uint64_t{1} << i;
      TMBL_TRY_VOID(member(i, v));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (spec(i).required_in_object && (seen & (std::uint64_t{1} << i)) == 0) {
        return std::unexpected(missing_field_error(spec(i).name));
      }
    }
    return {};
  }
  if (value.is_array() && form == RecordForm::ObjectOrArray) {
    const auto& arr = value.get_ref<const Array&>();
    const std::size_t count = arr.size() < n ? arr.size() : n;
    for (std::size_t i = 0; i < count; ++i) TMBL_TRY_VOID(member(i, arr[i]));
    for (std::size_t i = count; i < n; ++i) {
      if (spec(i).required_in_array) {
        return std::unexpected(invalid_length_error(i, array_length_expectation(expectation, n)));
      }
    }
    if (arr.size() > n) return std::unexpected(invalid_length_error(arr.size(), kTooManyElements));
    return {};
  }
  return std::unexpected(invalid_type_error(value, expectation));
}

}  // namespace

ReadResult<void> read_record(const Value& value, const RecordShape& shape,
                             FunctionRef<ReadResult<void>(std::size_t, const Value&)> member) {
  const auto members = shape.members;
  return read_members(
      value, shape.expectation, shape.unknown, RecordForm::ObjectOrArray, members.size(),
      [members](std::size_t i) -> const MemberSpec& { return members[i]; }, member);
}

ReadResult<void> read_record_members(
    const Value& value, std::string_view expectation, UnknownKeys unknown, RecordForm form,
    std::size_t count, FunctionRef<const MemberSpec&(std::size_t)> spec,
    FunctionRef<ReadResult<void>(std::size_t, const Value&)> member) {
  return read_members(value, expectation, unknown, form, count, spec, member);
}

ReadResult<std::size_t> read_variant_tag(const Value& value, std::string_view tag,
                                         std::span<const std::string_view> variants, TagForm form,
                                         std::string_view expectation) {
  const Value* word = nullptr;
  if (value.is_object()) {
    const auto& object = value.get_ref<const Object&>();
    const auto it = object.find(Object::key_type(tag.data(), tag.size()));
    if (it == object.end()) return std::unexpected(missing_field_error(tag));
    word = &it->second;
  } else if (value.is_array()) {
    const auto& arr = value.get_ref<const Array&>();
    if (arr.empty()) return std::unexpected(missing_field_error(tag));
    word = &arr.front();
  } else {
    return std::unexpected(invalid_type_error(value, expectation));
  }
  if (word->is_string()) {
    const std::string_view name = text_of(*word);
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) return i;
    }
    return std::unexpected(unknown_variant_error(name, variants));
  }
  if (form == TagForm::WordOrIndex && word->is_number_unsigned()) {
    const auto index = word->get<std::uint64_t>();
    if (index < variants.size()) return static_cast<std::size_t>(index);
    return std::unexpected(ReadError{"invalid value: " + describe_found(*word) +
                                     ", expected variant index 0 <= i < " +
                                     std::to_string(variants.size())});
  }
  return std::unexpected(invalid_type_error(*word, "variant identifier"));
}

ReadResult<void> read_list(const Value& value,
                           FunctionRef<ReadResult<void>(std::size_t, const Value&)> element) {
  if (!value.is_array()) return std::unexpected(invalid_type_error(value, "a sequence"));
  const auto& arr = value.get_ref<const Array&>();
  for (std::size_t i = 0; i < arr.size(); ++i) TMBL_TRY_VOID(element(i, arr[i]));
  return {};
}

std::size_t array_size_hint(const Value& value) noexcept {
  return value.is_array() ? value.size() : 0;
}

ReadError missing_field_error(std::string_view name) {
  return {"missing field `" + std::string(name) + "`"};
}

ReadError duplicate_field_error(std::string_view name) {
  return {"duplicate field `" + std::string(name) + "`"};
}

ReadError unknown_field_error(std::string_view name, std::span<const MemberSpec> members) {
  std::vector<std::string_view> names;
  names.reserve(members.size());
  for (const auto& m : members) names.push_back(m.name);
  return unknown_field_error(name, names);
}

ReadError unknown_field_error(std::string_view name, std::span<const std::string_view> expected) {
  return {unknown_text("field", name, expected, "there are no fields")};
}

ReadError unknown_variant_error(std::string_view name, std::span<const std::string_view> expected) {
  return {unknown_text("variant", name, expected, "there are no variants")};
}

ReadError invalid_type_error(const Value& found, std::string_view expectation) {
  return invalid_type_found_error(describe_found(found), expectation);
}

ReadError invalid_type_found_error(std::string_view found, std::string_view expectation) {
  return {"invalid type: " + std::string(found) + ", expected " + std::string(expectation)};
}

ReadError invalid_value_error(std::string_view found, std::string_view expectation) {
  return {"invalid value: " + std::string(found) + ", expected " + std::string(expectation)};
}

ReadError invalid_length_error(std::size_t length, std::string_view expectation) {
  return {"invalid length " + std::to_string(length) + ", expected " + std::string(expectation)};
}

std::string array_length_expectation(std::string_view record, std::size_t fields) {
  std::string out(record);
  out += " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
  return out;
}

std::string describe_found(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "unit value";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Value::value_t::string: {
      const auto& s = v.get_ref<const Value::string_t&>();
      return "string " + debug_quoted(std::string_view(s.data(), s.size()));
    }
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

}  // namespace tamberlyn::json
