// Pieces that every broker record reader shares: reading a whole line, and taking a token
// member straight out of the parsed value.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include <utility>

#include "common/bytes.h"
#include "common/json.h"
#include "common/json_members.h"

namespace tamberlyn::broker {

// Parses `text` (a line, or a file's bytes) and reads one record from it with `read`.
template <class T, class Text>
[[nodiscard]] json::ReadResult<T> parse_record(Text text,
                                                json::ReadResult<T> (*read)(const json::Value&)) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(json::ReadError{std::move(value.error().message)});
  auto record = read(*value);
  json::dispose(*value);
  return record;
}

// A string member copied into `out` from the parsed value itself, so that no other copy of the
// token is made on the way.
[[nodiscard]] inline json::ReadResult<void> read_token_text(const json::Value& v,
                                                             SecretString& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type_error(v, "a string"));
  const auto& s = v.get_ref<const json::Value::string_t&>();
  out.assign(s.data(), s.size());
  return {};
}

}  // namespace tamberlyn::broker
