#include "mcp/tool_args.h"

#include <algorithm>
#include <utility>

#include "mcp/tool_family.h"

namespace tamberlyn::mcp {

namespace {

using K = MemberKind;
using D = MemberDefault;

// The reference token of a JSON Pointer back to its key ("~1" is "/", "~0" is "~").
std::string unescape_token(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

std::string_view key_view(const json::Object::key_type& key) { return {key.data(), key.size()}; }

json::Value type_list(std::string_view first, std::string_view second) {
  json::Value list = json::Value::array();
  list.push_back(json::Value(first));
  list.push_back(json::Value(second));
  return list;
}

}  // namespace

// ---- Reading -------------------------------------------------------------------------------

std::optional<std::string> repeated_key_under(std::span<const std::string> repeated,
                                              std::string_view pointer, bool deep) {
  for (const std::string& p : repeated) {
    if (p.size() <= pointer.size() + 1 || !p.starts_with(pointer) || p[pointer.size()] != '/') {
      continue;
    }
    const std::string_view rest = std::string_view(p).substr(pointer.size() + 1);
    if (!deep && rest.find('/') != std::string_view::npos) continue;
    const std::size_t last = rest.rfind('/');
    return unescape_token(last == std::string_view::npos ? rest : rest.substr(last + 1));
  }
  return std::nullopt;
}

ArgsResult<void> read_declared(const json::Value& value, const RecordDecl& decl,
                               const std::string& pointer, const ReadContext& ctx, void* record) {
  if (!value.is_object()) {
    return std::unexpected(
        json::invalid_type_error(value, "struct " + std::string(decl.name)).message);
  }
  if (auto key = repeated_key_under(ctx.repeated, pointer, false)) {
    return std::unexpected(json::duplicate_field_error(*key).message);
  }
  const auto& object = value.get_ref<const json::Object&>();
  for (const auto& [key, member] : object) {
    const std::string_view name = key_view(key);
    const bool declared = std::any_of(decl.members.begin(), decl.members.end(),
                                      [&](const MemberDecl& m) { return m.name == name; });
    if (!declared) {
      std::vector<std::string_view> names;
      for (const MemberDecl& m : decl.members) names.push_back(m.name);
      return std::unexpected(json::unknown_field_error(name, names).message);
    }
  }
  for (std::size_t i = 0; i < decl.members.size(); ++i) {
    const MemberDecl& m = decl.members[i];
    const auto it = object.find(json::Object::key_type(m.name.data(), m.name.size()));
    if (it == object.end()) {
      if (m.required) return std::unexpected(json::missing_field_error(m.name).message);
      continue;
    }
    if (it->second.is_null() && (m.kind == K::TextOrNull || m.kind == K::U64OrNull)) continue;
    if (m.read == nullptr) continue;
    TMBL_TRY_VOID(m.read(m, it->second, record, pointer + "/" + std::string(m.name), ctx));
  }
  return {};
}

ArgsResult<std::string> read_text_member(const json::Value& v) {
  return from_json(json::read_text(v));
}
ArgsResult<std::optional<std::string>> read_optional_text_member(const json::Value& v) {
  return from_json(json::read_optional_text(v));
}
ArgsResult<std::vector<std::string>> read_text_list_member(const json::Value& v) {
  return from_json(json::read_string_list(v));
}

// ---- Schemas -------------------------------------------------------------------------------

json::Value member_schema(const MemberDecl& m) {
  json::Value s = json::Value::object();
  switch (m.kind) {
    case K::Text:
      s["type"] = "string";
      break;
    case K::TextOrNull:
      s["type"] = type_list("string", "null");
      break;
    case K::Boolean:
      s["type"] = "boolean";
      break;
    case K::TextList:
      s["type"] = "array";
      s["items"] = json::Value::object();
      s["items"]["type"] = "string";
      break;
    case K::RecordList:
      s["type"] = "array";
      s["items"] = object_schema(*m.items);
      break;
    case K::UnsignedSize:
      s["type"] = "integer";
      s["format"] = "uint";
      s["minimum"] = std::uint64_t{0};
      break;
    case K::U64OrNull:
      s["type"] = type_list("integer", "null");
      s["format"] = "uint64";
      s["minimum"] = std::uint64_t{0};
      break;
    case K::Operation:
      s = project_action_schema();
      break;
    case K::Tag:
      s["type"] = "string";
      s["const"] = json::Value(m.tag);
      break;
  }
  if (!m.description.empty()) s["description"] = json::Value(m.description);
  switch (m.default_value) {
    case D::None:
      break;
    case D::Null:
      s["default"] = nullptr;
      break;
    case D::False:
      s["default"] = false;
      break;
    case D::Zero:
      s["default"] = std::uint64_t{0};
      break;
    case D::EmptyList:
      s["default"] = json::Value::array();
      break;
    case D::EmptyText:
      s["default"] = "";
      break;
  }
  return s;
}

json::Value object_schema(const RecordDecl& record) {
  json::Value s = json::Value::object();
  s["type"] = "object";
  s["additionalProperties"] = false;
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  for (const MemberDecl& m : record.members) {
    properties[json::Object::key_type(m.name.data(), m.name.size())] = member_schema(m);
    if (m.required) required.push_back(json::Value(m.name));
  }
  s["properties"] = std::move(properties);
  if (!required.empty()) s["required"] = std::move(required);
  if (!record.description.empty()) s["description"] = json::Value(record.description);
  return s;
}

json::Value generate_root_schema(const RecordDecl& record) {
  json::Value s = object_schema(record);
  s["title"] = json::Value(record.name);
  s["$schema"] = json::Value(kJsonSchemaDraft202012);
  return s;
}

}  // namespace tamberlyn::mcp
