// A record's JSON form, declared once: a constexpr table of its members in writer order, from
// which both its writer and its reader come, so that a member's name, codec and omission rule
// are written in one place.
//
// How to declare a record (in the .cpp of its type; see ai/views.cpp, broker/request.cpp):
//
//   using json::Presence;
//   constexpr json::EnumWords kConnectionStateWords{kConnectionStateNames,
//                                                   "enum ConnectionState"};
//   constexpr json::Member<ConnectionInfo> kConnectionInfoMembers[] = {
//       json::field<&ConnectionInfo::registration_id>("registration_id", json::uuid),
//       json::field<&ConnectionInfo::state>("state", json::words<kConnectionStateWords>)};
//   constexpr json::Record<ConnectionInfo> kConnectionInfoRecord{"struct ConnectionInfo",
//                                                                kConnectionInfoMembers};
//
//   constexpr json::Member<ToolRequest> kToolRequestMembers[] = {
//       json::field<&ToolRequest::program>("program", json::text),  // Required by default
//       json::field<&ToolRequest::args>("args", json::text_list, Presence::Defaulted),
//       json::field<&ToolRequest::group>("group", json::nullable(json::uuid),
//                                        Presence::WrittenWhenSet),
//       ...};
//
//   json::write_record(out, info, kConnectionInfoRecord);           // one object
//   auto info = json::read_declared(value, kConnectionInfoRecord);  // ReadResult<ConnectionInfo>
//   // nested: json::nullable(json::record<kConnectionInfoRecord>)
//
// A record that other files nest is named in a header as `extern const json::Record<T> kX;`
// and defined `constexpr` in its .cpp (ai/views_json.h, ai/operation_json.h).
//
// The writer writes the members in table order, each as its key and its codec's value, leaving
// out a WrittenWhenSet member that holds its default (none, an empty list or text, or the value
// type's value-initialised state). The reader is read_record's (common/json_members.h): an
// object (members in any order, unknown keys refused or, with UnknownKeys::Skip, skipped) or,
// unless the record is RecordForm::ObjectOnly, an array of the members in table order; a member
// missing from the input keeps the value the caller's record had, and a Required one (or a
// RequiredInArray one off an array's end) is refused. Refusals carry read_record's texts.
//
// Codecs (each knows one value type; the member's type must be it):
//   u64, u32, u16, i32 (written as i64), boolean, text, secret_text (SecretString, read
//   straight from the parsed value), secret_bytes (a text as SecretBytes, the same way), uuid,
//   key32 (32 numbers, wiped), text_list, raw_json (a compact JSON text kept as it came),
//   words<kWords> (an enum as one of its names: value i is kWords.names[i]), record<kRecord>
//   (a nested record), list(c) (a vector, each element by c; null is refused), nullable(c)
//   (std::optional: null reads and writes as none), present(c) (std::optional written only
//   when set, WrittenWhenSet: null is refused), custom<write, read> (a writer
//   `void(Writer&, const V&)` of the bare value and a reader `ReadResult<V>(const Value&)` or
//   `ReadResult<void>(const Value&, V&)`; either may be nullptr for a record that is only read
//   or only written). A WrittenWhenSet member of a type without a default state is always
//   written.
// An internally tagged variant (std::variant<A...>) is a VariantTag (the tag's name, one word
// per alternative, the tag's form, the variant's expectation) and one Record per alternative,
// without the tag: write_variant writes the tag and then the alternative's members;
// read_variant_into reads the tag with read_variant_tag and the alternative's members with the
// tag as member 0 (so an array's first element is the tag, and its length counts it).
//
// Only the forward declaration of the generic JSON value is pulled in; the codecs' bodies that
// look inside a value live in record_codec.cpp. Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/json_members.h"
#include "common/uuid.h"

namespace tamberlyn::json {

// Whether a member must be in the input, and whether it is always written.
enum class Presence : std::uint8_t {
  Required,         // must be given (also in the array form, up to it); always written
  Defaulted,        // may be left out; always written
  WrittenWhenSet,   // may be left out; written only when it does not hold its default
  RequiredInArray,  // may be left out of an object, not off the end of an array; always written
};

template <class T>
struct Member {
  MemberSpec spec;
  Presence presence = Presence::Required;
  void (*write)(Writer&, const T&) = nullptr;
  bool (*holds_default)(const T&) = nullptr;
  ReadResult<void> (*read)(const Value&, T&) = nullptr;
};

template <class T>
struct Record {
  std::string_view expectation;  // "struct SendResult": in type and length refusals
  std::span<const Member<T>> members;
  UnknownKeys unknown = UnknownKeys::Refuse;
  RecordForm form = RecordForm::ObjectOrArray;
};

// The members alone, for a caller that has opened the object itself.
template <class T>
void write_record_members(Writer& out, const T& value, const Record<T>& record);

// One object.
template <class T>
void write_record(Writer& out, const T& value, const Record<T>& record);

// Reads the members present into `out` (which holds the defaults beforehand).
template <class T>
[[nodiscard]] ReadResult<void> read_record_into(const Value& value, T& out,
                                                const Record<T>& record);

// A fresh T (value-initialised) read from `value`.
template <class T>
[[nodiscard]] ReadResult<T> read_declared(const Value& value, const Record<T>& record) {
  T out{};
  auto read = read_record_into(value, out, record);
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

// ---- Codecs --------------------------------------------------------------------------------

// The names of an enumeration's values, in the order of the values, and its expectation in
// refusals ("enum AgentAction").
struct EnumWords {
  std::span<const std::string_view> names;
  std::string_view expectation;
};

namespace codec {

// Value-only writers and readers of the scalar codecs, defined in record_codec.cpp.
void write_text(Writer& out, std::string_view value);
void write_u64(Writer& out, std::uint64_t value);
void write_i64(Writer& out, std::int64_t value);
void write_bool(Writer& out, bool value);
void write_null(Writer& out);
void write_raw(Writer& out, std::string_view json);
void write_bytes(Writer& out, std::span<const std::uint8_t> bytes);
void begin_array(Writer& out);
void end_array(Writer& out);
[[nodiscard]] bool is_null(const Value& value) noexcept;
[[nodiscard]] ReadResult<void> read_secret_text(const Value& value, SecretString& out);
[[nodiscard]] ReadResult<void> read_secret_bytes(const Value& value, SecretBytes& out);
[[nodiscard]] ReadResult<void> read_raw_json(const Value& value, std::string& out);

template <class V>
ReadResult<void> assign(ReadResult<V> read, V& out) {
  if (!read) return std::unexpected(std::move(read).error());
  out = std::move(*read);
  return {};
}

struct U64 {
  static void write(Writer& o, std::uint64_t v) { write_u64(o, v); }
  static ReadResult<void> read(const Value& v, std::uint64_t& out) {
    return assign(read_u64(v), out);
  }
};
struct U32 {
  static void write(Writer& o, std::uint32_t v) { write_u64(o, v); }
  static ReadResult<void> read(const Value& v, std::uint32_t& out) {
    return assign(read_u32(v), out);
  }
};
struct U16 {
  static void write(Writer& o, std::uint16_t v) { write_u64(o, v); }
  static ReadResult<void> read(const Value& v, std::uint16_t& out) {
    return assign(read_u16(v), out);
  }
};
struct I32 {
  static void write(Writer& o, std::int32_t v) { write_i64(o, v); }
  static ReadResult<void> read(const Value& v, std::int32_t& out) {
    return assign(read_i32(v), out);
  }
};
struct Bool {
  static void write(Writer& o, bool v) { write_bool(o, v); }
  static ReadResult<void> read(const Value& v, bool& out) { return assign(read_bool(v), out); }
};
struct Text {
  static void write(Writer& o, const std::string& v) { write_text(o, v); }
  static ReadResult<void> read(const Value& v, std::string& out) {
    return assign(read_text(v), out);
  }
};
struct SecretText {
  static void write(Writer& o, const SecretString& v) {
    write_text(o, std::string_view(v.data(), v.size()));
  }
  static ReadResult<void> read(const Value& v, SecretString& out) {
    return read_secret_text(v, out);
  }
};
// A text's UTF-8 bytes in wiping storage.
struct SecretBytesText {
  static void write(Writer& o, const SecretBytes& v) { write_text(o, v.view()); }
  static ReadResult<void> read(const Value& v, SecretBytes& out) {
    return read_secret_bytes(v, out);
  }
};
struct UuidCodec {
  static void write(Writer& o, const Uuid& v) { write_json_uuid(o, v); }
  static ReadResult<void> read(const Value& v, Uuid& out) { return assign(read_uuid(v), out); }
};
struct Key32Codec {
  static void write(Writer& o, const Key32& v) { write_bytes(o, v.span()); }
  static ReadResult<void> read(const Value& v, Key32& out) { return assign(read_key32(v), out); }
};
// A 32-byte value that is no key (a digest, a MAC): 32 numbers 0..255, as key32 but unwiped.
struct Digest32Codec {
  static void write(Writer& o, const Digest32& v) { write_bytes(o, v); }
  static ReadResult<void> read(const Value& v, Digest32& out) {
    return assign(read_digest32(v), out);
  }
};
struct TextList {
  static void write(Writer& o, const std::vector<std::string>& v) {
    begin_array(o);
    for (const std::string& s : v) write_text(o, s);
    end_array(o);
  }
  static ReadResult<void> read(const Value& v, std::vector<std::string>& out) {
    return assign(read_string_list(v), out);
  }
};
// Compact JSON text, written back as it is.
struct RawJson {
  static void write(Writer& o, const std::string& v) { write_raw(o, v); }
  static ReadResult<void> read(const Value& v, std::string& out) { return read_raw_json(v, out); }
};

template <const EnumWords& W>
struct Words {
  template <class E>
  static void write(Writer& o, E v) {
    write_text(o, W.names[static_cast<std::size_t>(v)]);
  }
  template <class E>
  static ReadResult<void> read(const Value& v, E& out) {
    auto i = read_unit_enum(v, W.names, W.expectation);
    if (!i) return std::unexpected(std::move(i).error());
    out = static_cast<E>(*i);
    return {};
  }
};

template <const auto& Decl>
struct Nested {
  template <class T>
  static void write(Writer& o, const T& v) {
    write_record(o, v, Decl);
  }
  template <class T>
  static ReadResult<void> read(const Value& v, T& out) {
    return read_record_into(v, out, Decl);
  }
};

template <class C>
struct List {
  template <class V>
  static void write(Writer& o, const std::vector<V>& v) {
    begin_array(o);
    for (const V& e : v) C::write(o, e);
    end_array(o);
  }
  template <class V>
  static ReadResult<void> read(const Value& v, std::vector<V>& out) {
    out.clear();
    out.reserve(array_size_hint(v));
    return read_list(v, [&](std::size_t, const Value& e) -> ReadResult<void> {
      V one{};
      auto read = C::read(e, one);
      if (!read) return read;
      out.push_back(std::move(one));
      return {};
    });
  }
};

template <class C>
struct Nullable {
  template <class V>
  static void write(Writer& o, const std::optional<V>& v) {
    if (v) {
      C::write(o, *v);
    } else {
      write_null(o);
    }
  }
  template <class V>
  static ReadResult<void> read(const Value& v, std::optional<V>& out) {
    if (is_null(v)) {
      out.reset();
      return {};
    }
    return C::read(v, out.emplace());
  }
};

// Written only when set (declare it WrittenWhenSet); null is refused as the inner codec
// refuses it.
template <class C>
struct Present {
  template <class V>
  static void write(Writer& o, const std::optional<V>& v) {
    C::write(o, *v);
  }
  template <class V>
  static ReadResult<void> read(const Value& v, std::optional<V>& out) {
    return C::read(v, out.emplace());
  }
};

template <auto Write, auto Read>
struct Custom {
  static constexpr bool kWrites = !std::is_null_pointer_v<decltype(Write)>;
  static constexpr bool kReads = !std::is_null_pointer_v<decltype(Read)>;
  template <class V>
  static void write(Writer& o, const V& v) {
    if constexpr (kWrites) Write(o, v);
  }
  template <class V>
  static ReadResult<void> read(const Value& v, V& out) {
    if constexpr (!kReads) {
      return {};
    } else if constexpr (std::is_invocable_v<decltype(Read), const Value&, V&>) {
      return Read(v, out);
    } else {
      auto one = Read(v);
      if (!one) return std::unexpected(std::move(one).error());
      out = std::move(*one);
      return {};
    }
  }
};

template <class M>
struct MemberPointer;
template <class C, class V>
struct MemberPointer<V C::*> {
  using Owner = C;
  using Type = V;
};

template <class V>
bool holds_default_value(const V& v) {
  if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (requires { v == V{}; }) {
    return v == V{};
  } else {
    return false;  // a value without a default state is always written
  }
}

template <auto Ptr, class C>
void write_member(Writer& o, const typename MemberPointer<decltype(Ptr)>::Owner& r) {
  C::write(o, r.*Ptr);
}
template <auto Ptr>
bool member_holds_default(const typename MemberPointer<decltype(Ptr)>::Owner& r) {
  return holds_default_value(r.*Ptr);
}
template <auto Ptr, class C>
ReadResult<void> read_member(const Value& v, typename MemberPointer<decltype(Ptr)>::Owner& r) {
  return C::read(v, r.*Ptr);
}

constexpr MemberSpec spec_of(std::string_view name, Presence presence) {
  switch (presence) {
    case Presence::Required:
      return {name, true, true};
    case Presence::RequiredInArray:
      return {name, false, true};
    case Presence::Defaulted:
    case Presence::WrittenWhenSet:
      break;
  }
  return {name, false, false};
}

}  // namespace codec

inline constexpr codec::U64 u64{};
inline constexpr codec::U32 u32{};
inline constexpr codec::U16 u16{};
inline constexpr codec::I32 i32{};
inline constexpr codec::Bool boolean{};
inline constexpr codec::Text text{};
inline constexpr codec::SecretText secret_text{};
inline constexpr codec::SecretBytesText secret_bytes{};
inline constexpr codec::UuidCodec uuid{};
inline constexpr codec::Key32Codec key32{};
inline constexpr codec::Digest32Codec digest32{};
inline constexpr codec::TextList text_list{};
inline constexpr codec::RawJson raw_json{};
template <const EnumWords& W>
inline constexpr codec::Words<W> words{};
template <const auto& Decl>
inline constexpr codec::Nested<Decl> record{};
template <auto Write, auto Read>
inline constexpr codec::Custom<Write, Read> custom{};

template <class C>
constexpr codec::List<C> list(C) {
  return {};
}
template <class C>
constexpr codec::Nullable<C> nullable(C) {
  return {};
}
template <class C>
constexpr codec::Present<C> present(C) {
  return {};
}

// One member: its name, the member it is, its codec and its presence.
template <auto Ptr, class C>
constexpr Member<typename codec::MemberPointer<decltype(Ptr)>::Owner> field(
    std::string_view name, C, Presence presence = Presence::Required) {
  return {codec::spec_of(name, presence), presence, &codec::write_member<Ptr, C>,
          &codec::member_holds_default<Ptr>, &codec::read_member<Ptr, C>};
}

// ---- Derived writer and reader -------------------------------------------------------------

namespace codec {
void write_key(Writer& out, std::string_view name);
void begin_object(Writer& out);
void end_object(Writer& out);
}  // namespace codec

template <class T>
void write_record_members(Writer& out, const T& value, const Record<T>& record) {
  for (const Member<T>& m : record.members) {
    if (m.presence == Presence::WrittenWhenSet && m.holds_default(value)) continue;
    codec::write_key(out, m.spec.name);
    m.write(out, value);
  }
}

template <class T>
void write_record(Writer& out, const T& value, const Record<T>& record) {
  codec::begin_object(out);
  write_record_members(out, value, record);
  codec::end_object(out);
}

namespace codec {
// The members of `record`, after `leading` (a variant's tag, read as nothing) when it is set.
template <class T>
ReadResult<void> read_members_into(const Value& value, T& out, const Record<T>& record,
                                   const MemberSpec* leading) {
  const auto members = record.members;
  const std::size_t shift = leading != nullptr ? 1 : 0;
  return read_record_members(
      value, record.expectation, record.unknown, record.form, members.size() + shift,
      [members, leading, shift](std::size_t i) -> const MemberSpec& {
        return i < shift ? *leading : members[i - shift].spec;
      },
      [&out, members, shift](std::size_t i, const Value& v) -> ReadResult<void> {
        if (i < shift) return {};
        return members[i - shift].read(v, out);
      });
}
}  // namespace codec

template <class T>
ReadResult<void> read_record_into(const Value& value, T& out, const Record<T>& record) {
  return codec::read_members_into(value, out, record, nullptr);
}

// ---- Variants ------------------------------------------------------------------------------

struct VariantTag {
  std::string_view name;                    // "action"
  std::span<const std::string_view> words;  // one per alternative, in the variant's order
  TagForm form = TagForm::Word;
  std::string_view expectation;  // "internally tagged enum ExecutionCommand"
};

template <class... A>
void write_variant(Writer& out, const std::variant<A...>& value, const VariantTag& tag,
                   const Record<A>&... records) {
  codec::begin_object(out);
  codec::write_key(out, tag.name);
  codec::write_text(out, tag.words[value.index()]);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto all = std::tie(records...);
    ((value.index() == I ? write_record_members(out, std::get<I>(value), std::get<I>(all))
                         : void()),
     ...);
  }
  (std::index_sequence_for<A...>{});
  codec::end_object(out);
}

template <class... A>
ReadResult<void> read_variant_into(const Value& value, std::variant<A...>& out,
                                   const VariantTag& tag, const Record<A>&... records) {
  auto index = read_variant_tag(value, tag.name, tag.words, tag.form, tag.expectation);
  if (!index) return std::unexpected(std::move(index).error());
  const MemberSpec leading{tag.name, true, true};
  ReadResult<void> read;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto all = std::tie(records...);
    ((*index == I ? (void)(read = [&]() -> ReadResult<void> {
       auto& alternative = out.template emplace<I>();
       return codec::read_members_into(value, alternative, std::get<I>(all), &leading);
     }())
                  : void()),
     ...);
  }
  (std::index_sequence_for<A...>{});
  return read;
}

}  // namespace tamberlyn::json
