// What every broker record reader shares: reading a whole line.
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

}  // namespace tamberlyn::broker
