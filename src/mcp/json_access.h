// The small JSON steps the server's readers and writers share, brought into a source with
// `using json_access::member;` and the like.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/json.h"

namespace tamberlyn::mcp::json_access {

// The member `key` of an object; null when absent or when `object` is not one.
[[nodiscard]] inline const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& map = object.get_ref<const json::Object&>();
  const auto it = map.find(json::Object::key_type(key.data(), key.size()));
  return it == map.end() ? nullptr : &it->second;
}

// The text of a string value (the caller has checked that it is one).
[[nodiscard]] inline std::string_view text(const json::Value& v) {
  const auto& s = v.get_ref<const json::Value::string_t&>();
  return {s.data(), s.size()};
}

[[nodiscard]] inline bool absent_or_object(const json::Value* v) {
  return v == nullptr || v->is_null() || v->is_object();
}

// The written text as a plain string.
[[nodiscard]] inline std::string take(json::Writer& w) {
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

}  // namespace tamberlyn::mcp::json_access
