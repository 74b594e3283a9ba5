// The one strict JSON reader of the program and the compact writer.
//
// The reader is our own, into nlohmann's generic value: RFC 8259 JSON only, repeated keys refused
// (or the last kept, by option), at most 127 nested levels, nothing but white space after the
// value. Numbers keep their kind: unsigned, signed or floating. Every string and container of a
// parsed value lives in zeroizing storage, since parsed bodies hold secret values.
//
// Thread safety: parse and the free writers keep no state and may run on any thread at once. A
// Writer and the buffer it writes into belong to one thread; a Value is shared only to be read.
//
// This header pulls in nlohmann-json; include it from .cpp files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bytes.h"

namespace tamberlyn::json {

using Value =
    nlohmann::basic_json<std::map, std::vector, SecretString, bool, std::int64_t, std::uint64_t,
                         double, ZeroizingAllocator, nlohmann::adl_serializer, ZeroizingVector>;
using Object = Value::object_t;
using Array = Value::array_t;

enum class DuplicateKeys { Refuse, KeepLast };
// What becomes of an integer that fits no integer kind (past the 64-bit range) and of "-0":
// by default a floating-point number (the integer 0 for "-0"); with Keep a number text, so that
// values read only to be written back keep their number as it was written.
enum class NumberText { Convert, Keep };

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::Refuse;
  std::size_t max_depth = 127;  // nested arrays and objects; 127 accepted, 128 refused
  // When set, a non-empty array of numbers 0..255 held by a member of this name is read as one
  // binary value (written back as the same array) instead of one value per number. Readers of
  // byte contents take both forms; nothing else may look for an array there.
  std::string_view byte_array_member = {};
  // With KeepLast: when set, receives the JSON Pointer (RFC 6901) of every repeated key, in
  // reading order ("/params/arguments/url"), for readers that must refuse a repeat in one part
  // of a value and tolerate it elsewhere.
  std::vector<std::string>* repeated_keys = nullptr;
  NumberText number_text = NumberText::Convert;
};

// A number text is a binary value of this subtype holding the number's JSON text; the writers
// write it back as that number. Readers that want a number or a byte string must refuse it
// (is_number_text), as they refuse any other kind they do not take.
inline constexpr std::uint64_t kNumberTextSubtype = 0x4e;
[[nodiscard]] bool is_number_text(const Value& value) noexcept;

struct [[nodiscard]] ParseError {
  std::string message;
  std::size_t offset = 0;  // byte offset near the fault
};

// Parses a buffer that must hold exactly one JSON value, optionally surrounded by white space.
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text,
                                                     ParseOptions options = {});
[[nodiscard]] std::expected<Value, ParseError> parse(std::span<const std::uint8_t> bytes,
                                                     ParseOptions options = {});

// Destroys a value and everything in it, faster than its destructor for large values (which
// moves every element of a container aside before it destroys it). Leaves null.
void dispose(Value& value) noexcept;

// Appends `s` as a JSON string literal: quotation mark and backslash escaped, \b \t \n \f \r,
// other control characters as \u00xx in lower case, everything else (U+007F, non-ASCII, the
// solidus) as raw UTF-8. Invalid UTF-8 is replaced by U+FFFD so the output always parses.
void append_string_literal(SecretString& out, std::string_view s);

// Appends the compact form of a generic value: no white space, object keys in ascending byte
// order (the order of Object), numbers in their parsed kind (1.0 stays 1.0), number texts as
// they were read.
void append_value(SecretString& out, const Value& value);
[[nodiscard]] SecretString write_compact(const Value& value);

// A streaming writer of compact JSON into a zeroizing buffer. It tracks, per open object or
// array, whether a comma is due, so callers write members in their fixed order without
// bookkeeping. The caller is responsible for balanced begin/end calls.
class Writer {
 public:
  Writer() = default;
  explicit Writer(SecretString& out) : out_(&out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts a member of the open object: a comma when due, the key and a colon.
  void key(std::string_view name);

  void string(std::string_view s);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void boolean(bool v);
  void null();
  void value(const Value& v);
  // An already-encoded compact JSON text, written as one value.
  void raw(std::string_view json);
  // An array of numbers 0..255, one per byte.
  void byte_array(std::span<const std::uint8_t> bytes);

  SecretString& buffer() { return out_ != nullptr ? *out_ : own_; }
  // Takes the written text out of an owning writer.
  SecretString take() { return std::move(own_); }

 private:
  void before_value();

  SecretString own_;
  SecretString* out_ = nullptr;
  // One entry per open container: true once it holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// Short descriptions of a value's kind for error texts ("string", "sequence", "map", ...).
std::string_view kind_name(const Value& v);

}  // namespace tamberlyn::json
