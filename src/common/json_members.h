// The members of every JSON record we read and write: the member writers every record writer
// uses, the readers of the scalar kinds (integers in range, booleans, texts, UUIDs in any
// standard text form, 32-byte values, byte contents, unit enumerations) over an already parsed
// value, the reader of records that come as an object or as an array of their members in table
// order, and the refusal texts they share.
//
// Only the forward declaration of the generic JSON value is pulled in here; callers that look
// inside a value include common/json.h themselves. Pure functions, thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::json {
// Declared as in common/json.h, so that this header stays free of the full library.
using Value =
    nlohmann::basic_json<std::map, std::vector, SecretString, bool, std::int64_t, std::uint64_t,
                         double, ZeroizingAllocator, nlohmann::adl_serializer, ZeroizingVector>;
class Writer;

// A reader refusal. The message is for diagnosis; where a reader's refusal reaches a peer, its
// caller decides what of it is shown (the vault's body decoder turns every one into
// InvalidFormat).
struct [[nodiscard]] ReadError {
  std::string message;

  bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// What a reader of a two-element array ([a, b]) expects, in its refusals.
inline constexpr std::string_view kPairExpectation = "a tuple of size 2";

// ---- Writers -------------------------------------------------------------------------------
// Each `_field` helper writes one member of the open object: the key, a colon and the value (the
// writer places the comma). They write whatever they are given; leaving out defaults is the
// type writer's decision.

void write_json_u32_field(Writer& out, std::string_view key, std::uint32_t value);
void write_json_u64_field(Writer& out, std::string_view key, std::uint64_t value);
void write_json_string_field(Writer& out, std::string_view key, std::string_view value);
void write_json_optional_string_field(Writer& out, std::string_view key,
                                      const std::optional<std::string>& value);
void write_json_bool_field(Writer& out, std::string_view key, bool value);
void write_json_optional_u64_field(Writer& out, std::string_view key,
                                   std::optional<std::uint64_t> value);
void write_json_uuid_field(Writer& out, std::string_view key, const Uuid& value);
void write_json_optional_uuid_field(Writer& out, std::string_view key,
                                    const std::optional<Uuid>& value);
void write_json_digest_field(Writer& out, std::string_view key,
                             std::span<const std::uint8_t, 32> value);
void write_json_optional_digest_field(Writer& out, std::string_view key,
                                      const std::optional<Digest32>& value);
// A byte content as an array of numbers 0..255 (an empty content is []).
void write_json_bytes_field(Writer& out, std::string_view key, std::span<const std::uint8_t> value);
void write_json_string_list_field(Writer& out, std::string_view key,
                                  std::span<const std::string> values);
// A generic value: objects with keys in ascending byte order, numbers in their parsed kind.
void write_json_value(Writer& out, const Value& value);

// Values without a key, for array elements.
// Lower-case hyphenated, 36 characters.
void write_json_uuid(Writer& out, const Uuid& value);
void write_json_digest(Writer& out, std::span<const std::uint8_t, 32> value);

// ---- Scalar readers ------------------------------------------------------------------------
// Integers: a JSON number without sign, fraction or exponent, in range (1.0, 1e3, -1 and
// numbers above the range are refused). Booleans: true or false only. Texts: strings only.
// None of them takes null; the `optional` forms read null as none.

[[nodiscard]] ReadResult<std::uint64_t> read_u64(const Value& value);
[[nodiscard]] ReadResult<std::uint32_t> read_u32(const Value& value);
[[nodiscard]] ReadResult<std::uint16_t> read_u16(const Value& value);
// A signed integer in range (negative numbers are taken).
[[nodiscard]] ReadResult<std::int32_t> read_i32(const Value& value);
[[nodiscard]] ReadResult<bool> read_bool(const Value& value);
[[nodiscard]] ReadResult<std::string> read_text(const Value& value);
// The hyphenated form, braces, urn:uuid: or 32 digits; either letter case. An array of 16
// numbers is refused.
[[nodiscard]] ReadResult<Uuid> read_uuid(const Value& value);
// An array of exactly 32 integers 0..255. Strings (hex, base64) are refused.
[[nodiscard]] ReadResult<Digest32> read_digest32(const Value& value);
// The same, into a key that wipes itself.
[[nodiscard]] ReadResult<Key32> read_key32(const Value& value);
// An array of integers 0..255 of any length, into zeroizing storage.
[[nodiscard]] ReadResult<ZeroizingVector> read_byte_content(const Value& value);
// An array of strings (null is not an empty list).
[[nodiscard]] ReadResult<std::vector<std::string>> read_string_list(const Value& value);

[[nodiscard]] ReadResult<std::optional<std::uint64_t>> read_optional_u64(const Value& value);
[[nodiscard]] ReadResult<std::optional<std::string>> read_optional_text(const Value& value);
[[nodiscard]] ReadResult<std::optional<Uuid>> read_optional_uuid(const Value& value);
[[nodiscard]] ReadResult<std::optional<Digest32>> read_optional_digest32(const Value& value);

// An enumeration without data: the name string, or an object with exactly one member whose key
// is the name and whose value is null. Names are compared exactly. Gives the index into `names`.
// `expectation` names the type in messages ("enum FieldKind").
[[nodiscard]] ReadResult<std::size_t> read_unit_enum(const Value& value,
                                                     std::span<const std::string_view> names,
                                                     std::string_view expectation);

// ---- Records in object or array form -------------------------------------------------------

// A non-owning reference to a callable, so that record readers pass lambdas without
// allocating. The callable must outlive the call it is passed to.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>) FunctionRef(F&& f)
  noexcept  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// What to do with an object member whose key the record does not know.
enum class UnknownKeys { Skip, Refuse };

struct MemberSpec {
  std::string_view name;
  bool required_in_object = false;  // missing from an object: "missing field `name`"
  bool required_in_array = false;   // missing from the end of an array: "invalid length i, ..."
};

struct RecordShape {
  std::string_view expectation;         // "struct AiGrant", used in type and length messages
  std::span<const MemberSpec> members;  // in table order (the order of the array form)
  UnknownKeys unknown = UnknownKeys::Skip;
};

// Whether a record also reads from an array of its members in table order.
enum class RecordForm : std::uint8_t { ObjectOrArray, ObjectOnly };

// Reads a record from an object (members in any order; unknown keys skipped or refused) or from
// an array of its members in table order (trailing members that may be left off, may be; more
// elements than members is an error). `member` is called with the member's index and value for
// each one present and stops the read with its error. A missing required member is an error;
// the caller sets the defaults beforehand. Any other JSON kind is "invalid type".
[[nodiscard]] ReadResult<void> read_record(
    const Value& value, const RecordShape& shape,
    FunctionRef<ReadResult<void>(std::size_t, const Value&)> member);

// The same over `count` members given one by one (`spec(i)` describes member i), and with
// RecordForm::ObjectOnly an array is "invalid type" too.
[[nodiscard]] ReadResult<void> read_record_members(
    const Value& value, std::string_view expectation, UnknownKeys unknown, RecordForm form,
    std::size_t count, FunctionRef<const MemberSpec&(std::size_t)> spec,
    FunctionRef<ReadResult<void>(std::size_t, const Value&)> member);

// Whether a variant tag may also be given as the variant's index number.
enum class TagForm { Word, WordOrIndex };

// The variant named by an internally tagged record: the member `tag` of an object (in any
// position) or the first element of an array. Its value is one of `variants` (exact words) or,
// with TagForm::WordOrIndex, an unsigned integer below their count. Gives the variant's index;
// the caller reads the other members with read_record, declaring the tag as its member 0.
// Anything but an object or array is "invalid type" against `expectation`.
[[nodiscard]] ReadResult<std::size_t> read_variant_tag(const Value& value, std::string_view tag,
                                                       std::span<const std::string_view> variants,
                                                       TagForm form, std::string_view expectation);

// Reads an array whose elements are each passed to `element`; null or any other kind is an
// error. `element` is called with the element's position and value.
[[nodiscard]] ReadResult<void> read_list(
    const Value& value, FunctionRef<ReadResult<void>(std::size_t, const Value&)> element);

// The number of elements of an array (0 for any other kind): a reserve hint for list readers.
std::size_t array_size_hint(const Value& value) noexcept;

// Reads an array into a vector, each element by `read_one` (a callable from the element's value
// to ReadResult<T>).
template <class T, class ReadOne>
ReadResult<std::vector<T>> read_vector(const Value& value, ReadOne read_one) {
  std::vector<T> out;
  out.reserve(array_size_hint(value));
  auto appended = read_list(value, [&](std::size_t, const Value& e) -> ReadResult<void> {
    auto one = read_one(e);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
    return {};
  });
  if (!appended) return std::unexpected(std::move(appended).error());
  return out;
}

// Messages in the wording every record reader uses.
ReadError missing_field_error(std::string_view name);
ReadError duplicate_field_error(std::string_view name);
ReadError unknown_field_error(std::string_view name, std::span<const MemberSpec> members);
ReadError unknown_field_error(std::string_view name, std::span<const std::string_view> expected);
ReadError unknown_variant_error(std::string_view name, std::span<const std::string_view> expected);
ReadError invalid_type_error(const Value& found, std::string_view expectation);
// `found` is the description of what was found ("map", "string \"x\"", ...).
ReadError invalid_type_found_error(std::string_view found, std::string_view expectation);
ReadError invalid_value_error(std::string_view found, std::string_view expectation);
ReadError invalid_length_error(std::size_t length, std::string_view expectation);

// "struct ToolSpec with 9 elements", "struct OriginScope with 1 element".
std::string array_length_expectation(std::string_view record, std::size_t fields);

// What a reader error says it found: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string describe_found(const Value& value);

}  // namespace tamberlyn::json
