#include "vault/model/scopes.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "common/json.h"
#include "common/json_members.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::vault {

namespace {

constexpr std::string_view kCarrierNames[] = {"env", "file", "proxy", "agent"};
constexpr std::string_view kScopeTag = "operation";
constexpr std::string_view kScopeVariants[] = {"run", "send"};
constexpr std::string_view kUuidExpectation = "a formatted UUID string";

// ---- record reading ----

// A record's member names in table order, which are required, and the expectation of its type
// and array-length errors ("struct ToolSpec"). Unknown names are refused.
struct ScopeRecordShape {
  std::string_view expectation;
  std::span<const std::string_view> names;  // at most kMaxRecordFields
  std::span<const bool> required;           // same length as names
};

constexpr std::size_t kMaxRecordFields = 32;
// The expectation of an array with more elements than the record has fields.
constexpr std::string_view kTooManyElements = "fewer elements in array";

// The field index of a member name, or the unknown-field error listing the record's names.
ScopeResult<std::size_t> match_scope_field_name(const ScopeRecordShape& shape,
                                                std::string_view name) {
  for (std::size_t i = 0; i < shape.names.size(); ++i) {
    if (shape.names[i] == name) return i;
  }
  return std::unexpected(ScopeReadError::unknown_field(name, shape.names));
}

// Walks a record given as an object, buffered members or array elements, and calls
// on_field(index, value) for each as it is met, so errors come in input order. Checks unknown
// and repeated names, missing required members and array lengths; fields that never appear keep
// the caller's defaults.
template <class OnField>
ScopeResult<void> read_scope_record(Content content, const ScopeRecordShape& shape,
                                    OnField&& on_field) {
  const std::size_t n = shape.names.size();
  std::array<bool, kMaxRecordFields> seen{};
  auto visit_member = [&](std::string_view name, const json::Value& value) -> ScopeResult<void> {
    const std::size_t idx = TMBL_TRY(match_scope_field_name(shape, name));
    if (seen[idx]) return std::unexpected(ScopeReadError::duplicate_field(shape.names[idx]));
    seen[idx] = true;
    return on_field(idx, value);
  };
  auto finish_members = [&]() -> ScopeResult<void> {
    for (std::size_t i = 0; i < n; ++i) {
      if (shape.required[i] && !seen[i]) {
        return std::unexpected(ScopeReadError::missing_field(shape.names[i]));
      }
    }
    return {};
  };
  auto visit_elements = [&](auto begin, std::size_t count) -> ScopeResult<void> {
    for (std::size_t i = 0; i < n; ++i) {
      if (i < count) {
        TMBL_TRY_VOID(on_field(i, *(begin + i)));
      } else if (shape.required[i]) {
        return std::unexpected(
            ScopeReadError::invalid_length(i, array_length_expectation(shape.expectation, n)));
      }
    }
    if (count > n) return std::unexpected(ScopeReadError::invalid_length(count, kTooManyElements));
    return {};
  };

  switch (content.form()) {
    case Content::Form::Members:
      for (const BufferedMember& m : content.buffered_members()) {
        TMBL_TRY_VOID(visit_member(m.name, m.value));
      }
      return finish_members();
    case Content::Form::Elements: {
      const auto elems = content.buffered_elements();
      return visit_elements(elems.begin(), elems.size());
    }
    case Content::Form::Value:
      break;
  }
  const json::Value& v = content.value();
  if (v.is_object()) {
    for (const auto& [key, value] : v.get_ref<const json::Object&>()) {
      TMBL_TRY_VOID(visit_member(std::string_view(key.data(), key.size()), value));
    }
    return finish_members();
  }
  if (v.is_array()) {
    const auto& arr = v.get_ref<const json::Array&>();
    return visit_elements(arr.begin(), arr.size());
  }
  return std::unexpected(ScopeReadError::invalid_type(describe_found(v), shape.expectation));
}

ScopeResult<std::string> read_scope_text(const json::Value& v) {
  if (!v.is_string())
    return std::unexpected(ScopeReadError::invalid_type(describe_found(v), "a string"));
  const auto& s = v.get_ref<const json::Value::string_t&>();
  return std::string(s.data(), s.size());
}

ScopeResult<std::optional<std::string>> read_scope_optional_text(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>{};
  return TMBL_TRY(read_scope_text(v));
}

constexpr std::string_view kToolSpecNames[] = {"program",  "publisher", "distro",
                                               "cwd",      "env_name",  "script_hash",
                                               "bindings", "carrier",   "hosts"};
constexpr bool kToolSpecRequired[] = {true, false, false, true, true, false, false, false, false};
constexpr ScopeRecordShape kToolSpecShape{"struct ToolSpec", kToolSpecNames, kToolSpecRequired};

constexpr bool kToolBindingRequired[] = {true, true, false, false};
constexpr ScopeRecordShape kToolBindingShape{"struct ToolBinding", kToolBindingFieldNames,
                                             kToolBindingRequired};

constexpr std::string_view kScriptHashNames[] = {"path", "sha256"};
constexpr bool kScriptHashRequired[] = {true, true};
constexpr ScopeRecordShape kScriptHashShape{"struct ScriptHash", kScriptHashNames,
                                            kScriptHashRequired};

constexpr std::string_view kOriginScopeNames[] = {"hosts"};
constexpr bool kOneRequired[] = {true};
constexpr ScopeRecordShape kOriginScopeShape{"struct OriginScope", kOriginScopeNames, kOneRequired};

constexpr std::string_view kRunNames[] = {"tool"};
constexpr ScopeRecordShape kRunShape{"struct variant OperationScope::Run", kRunNames, kOneRequired};
constexpr std::string_view kSendNames[] = {"origin"};
constexpr ScopeRecordShape kSendShape{"struct variant OperationScope::Send", kSendNames,
                                      kOneRequired};

enum class ScopeKind { Run, Send };

ScopeResult<ScopeKind> read_scope_tag(const json::Value& v) {
  if (!v.is_string()) {
    return std::unexpected(ScopeReadError::invalid_type(describe_found(v), "variant identifier"));
  }
  const auto& s = v.get_ref<const json::Value::string_t&>();
  const std::string_view name(s.data(), s.size());
  if (name == "run") return ScopeKind::Run;
  if (name == "send") return ScopeKind::Send;
  return std::unexpected(ScopeReadError::unknown_variant(name, kScopeVariants));
}

ScopeResult<OperationScope> read_scope_variant(ScopeKind kind, Content rest) {
  return kind == ScopeKind::Run ? read_run_scope_from_content(rest)
                                : read_send_scope_from_content(rest);
}

ScopeResult<Carrier> carrier_named(std::string_view name) {
  if (const auto c = carrier_from_name(name)) return *c;
  return std::unexpected(ScopeReadError::unknown_variant(name, kCarrierNames));
}

// The value of a carrier given as a one-member object: null or an empty object.
ScopeResult<void> check_unit_content(const json::Value& v) {
  if (v.is_null() || (v.is_object() && v.empty())) return {};
  return std::unexpected(ScopeReadError::invalid_type(describe_found(v), "unit"));
}

// ---- writing ----

void write_string_list(json::Writer& out, std::span<const std::string> items) {
  out.begin_array();
  for (const auto& s : items) out.string(s);
  out.end_array();
}

}  // namespace

// ---- names ----

std::string_view carrier_name(Carrier carrier) noexcept {
  const auto i = static_cast<std::size_t>(carrier);
  return i < std::size(kCarrierNames) ? kCarrierNames[i] : std::string_view("env");
}

std::optional<Carrier> carrier_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(kCarrierNames); ++i) {
    if (kCarrierNames[i] == name) return static_cast<Carrier>(i);
  }
  return std::nullopt;
}

// ---- error texts ----

ScopeReadError ScopeReadError::missing_field(std::string_view name) {
  return {json::missing_field_error(name).message};
}

ScopeReadError ScopeReadError::duplicate_field(std::string_view name) {
  return {json::duplicate_field_error(name).message};
}

ScopeReadError ScopeReadError::unknown_field(std::string_view name,
                                             std::span<const std::string_view> expected) {
  return {json::unknown_field_error(name, expected).message};
}

ScopeReadError ScopeReadError::unknown_variant(std::string_view name,
                                               std::span<const std::string_view> expected) {
  return {json::unknown_variant_error(name, expected).message};
}

ScopeReadError ScopeReadError::invalid_length(std::size_t length, std::string_view expectation) {
  return {json::invalid_length_error(length, expectation).message};
}

ScopeReadError ScopeReadError::invalid_value(std::string_view found, std::string_view expectation) {
  return {json::invalid_value_error(found, expectation).message};
}

ScopeReadError ScopeReadError::invalid_type(std::string_view found, std::string_view expectation) {
  return {json::invalid_type_found_error(found, expectation).message};
}

std::string describe_found(Content content) {
  switch (content.form()) {
    case Content::Form::Members:
      return "map";
    case Content::Form::Elements:
      return "sequence";
    case Content::Form::Value:
      break;
  }
  return describe_found(content.value());
}

ScopeResult<std::size_t> match_tool_binding_field_name(std::string_view name) {
  return match_scope_field_name(kToolBindingShape, name);
}

// ---- walking ----

ScopeResult<std::optional<BufferedMember>> ValueMapWalker::next() {
  if (it_ == end_) return std::optional<BufferedMember>{};
  BufferedMember m{std::string(it_->first.data(), it_->first.size()), it_->second};
  ++it_;
  return std::optional<BufferedMember>(std::move(m));
}

ScopeResult<std::optional<TaggedMapEntry>> next_tagged_map_entry(MapWalker& walker,
                                                                 std::string_view tag_name) {
  auto member = TMBL_TRY(walker.next());
  if (!member) return std::optional<TaggedMapEntry>{};
  const bool is_tag = member->name == tag_name;
  return std::optional<TaggedMapEntry>(TaggedMapEntry{is_tag, std::move(*member)});
}

// ---- readers ----

ScopeResult<OperationScope> read_operation_scope_members(MapWalker& walker) {
  std::optional<ScopeKind> kind;
  std::vector<BufferedMember> rest;
  for (;;) {
    auto entry = TMBL_TRY(next_tagged_map_entry(walker, kScopeTag));
    if (!entry) break;
    if (!entry->is_tag) {
      rest.push_back(std::move(entry->member));
      continue;
    }
    if (kind) return std::unexpected(ScopeReadError::duplicate_field(kScopeTag));
    kind = TMBL_TRY(read_scope_tag(entry->member.value));
  }
  if (!kind) return std::unexpected(ScopeReadError::missing_field(kScopeTag));
  return read_scope_variant(*kind, Content::members(rest));
}

ScopeResult<OperationScope> read_operation_scope(const json::Value& value) {
  if (value.is_object()) {
    ValueMapWalker walker(value.get_ref<const json::Object&>());
    return read_operation_scope_members(walker);
  }
  if (value.is_array()) {
    const auto& arr = value.get_ref<const json::Array&>();
    if (arr.empty()) return std::unexpected(ScopeReadError::missing_field(kScopeTag));
    const ScopeKind kind = TMBL_TRY(read_scope_tag(arr.front()));
    return read_scope_variant(kind, Content::elements(std::span(arr).subspan(1)));
  }
  return std::unexpected(
      ScopeReadError::invalid_type(describe_found(value), "internally tagged enum OperationScope"));
}

ScopeResult<OperationScope> read_run_scope_from_content(Content content) {
  ToolSpec tool;
  TMBL_TRY_VOID(read_scope_record(content, kRunShape,
                                  [&](std::size_t, const json::Value& v) -> ScopeResult<void> {
                                    tool = TMBL_TRY(read_tool_spec_from_content(v));
                                    return {};
                                  }));
  return OperationScope::run(std::move(tool));
}

ScopeResult<OperationScope> read_send_scope_from_content(Content content) {
  OriginScope origin;
  TMBL_TRY_VOID(read_scope_record(content, kSendShape,
                                  [&](std::size_t, const json::Value& v) -> ScopeResult<void> {
                                    origin = TMBL_TRY(read_origin_scope_from_content(v));
                                    return {};
                                  }));
  return OperationScope::send(std::move(origin));
}

ScopeResult<ToolSpec> read_tool_spec_from_content(Content content) {
  ToolSpec t;
  TMBL_TRY_VOID(read_scope_record(
      content, kToolSpecShape, [&](std::size_t idx, const json::Value& v) -> ScopeResult<void> {
        switch (idx) {
          case 0:
            t.program = TMBL_TRY(read_scope_text(v));
            break;
          case 1:
            t.publisher = TMBL_TRY(read_scope_optional_text(v));
            break;
          case 2:
            t.distro = TMBL_TRY(read_scope_optional_text(v));
            break;
          case 3:
            t.cwd = TMBL_TRY(read_scope_text(v));
            break;
          case 4:
            t.env_name = TMBL_TRY(read_scope_text(v));
            break;
          case 5:
            if (v.is_null()) {
              t.script_hash.reset();
            } else {
              t.script_hash = TMBL_TRY(read_script_hash_from_content(v));
            }
            break;
          case 6:
            t.bindings = TMBL_TRY(read_tool_bindings_from_content(v));
            break;
          case 7:
            t.carrier = TMBL_TRY(read_carrier_from_content(v));
            break;
          default:
            t.hosts = TMBL_TRY(read_string_list_from_content(v));
            break;
        }
        return {};
      }));
  return t;
}

ScopeResult<std::vector<ToolBinding>> read_tool_bindings_from_content(Content content) {
  std::vector<ToolBinding> out;
  auto read_all = [&](auto begin, std::size_t count) -> ScopeResult<std::vector<ToolBinding>> {
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(TMBL_TRY(read_tool_binding_from_content(*(begin + i))));
    }
    return std::move(out);
  };
  if (content.form() == Content::Form::Elements) {
    const auto elems = content.buffered_elements();
    return read_all(elems.begin(), elems.size());
  }
  if (content.form() == Content::Form::Value && content.value().is_array()) {
    const auto& arr = content.value().get_ref<const json::Array&>();
    return read_all(arr.begin(), arr.size());
  }
  return std::unexpected(ScopeReadError::invalid_type(describe_found(content), "a sequence"));
}

ScopeResult<ToolBinding> read_tool_binding_from_content(Content content) {
  ToolBinding b;
  TMBL_TRY_VOID(read_scope_record(content, kToolBindingShape,
                                  [&](std::size_t idx, const json::Value& v) -> ScopeResult<void> {
                                    switch (idx) {
                                      case 0:
                                        b.field_id = TMBL_TRY(uuid_from_content(v));
                                        break;
                                      case 1:
                                        b.env_name = TMBL_TRY(read_scope_text(v));
                                        break;
                                      case 2:
                                        b.carrier = TMBL_TRY(read_carrier_from_content(v));
                                        break;
                                      default:
                                        b.hosts = TMBL_TRY(read_string_list_from_content(v));
                                        break;
                                    }
                                    return {};
                                  }));
  return b;
}

ScopeResult<ScriptHash> read_script_hash_from_content(Content content) {
  ScriptHash h;
  TMBL_TRY_VOID(read_scope_record(content, kScriptHashShape,
                                  [&](std::size_t idx, const json::Value& v) -> ScopeResult<void> {
                                    (idx == 0 ? h.path : h.sha256) = TMBL_TRY(read_scope_text(v));
                                    return {};
                                  }));
  return h;
}

ScopeResult<OriginScope> read_origin_scope_from_content(Content content) {
  OriginScope o;
  TMBL_TRY_VOID(read_scope_record(content, kOriginScopeShape,
                                  [&](std::size_t, const json::Value& v) -> ScopeResult<void> {
                                    o.hosts = TMBL_TRY(read_string_list_from_content(v));
                                    return {};
                                  }));
  return o;
}

ScopeResult<Carrier> read_carrier_from_content(Content content) {
  constexpr std::string_view kSingleKey = "map with a single key";
  if (content.form() == Content::Form::Members) {
    const auto members = content.buffered_members();
    if (members.size() != 1)
      return std::unexpected(ScopeReadError::invalid_value("map", kSingleKey));
    const Carrier c = TMBL_TRY(carrier_named(members.front().name));
    TMBL_TRY_VOID(check_unit_content(members.front().value));
    return c;
  }
  if (content.form() == Content::Form::Value) {
    const json::Value& v = content.value();
    if (v.is_string()) {
      const auto& s = v.get_ref<const json::Value::string_t&>();
      return carrier_named(std::string_view(s.data(), s.size()));
    }
    if (v.is_object()) {
      const auto& obj = v.get_ref<const json::Object&>();
      if (obj.size() != 1) return std::unexpected(ScopeReadError::invalid_value("map", kSingleKey));
      const auto& [key, inner] = *obj.begin();
      const Carrier c = TMBL_TRY(carrier_named(std::string_view(key.data(), key.size())));
      TMBL_TRY_VOID(check_unit_content(inner));
      return c;
    }
  }
  return std::unexpected(ScopeReadError::invalid_type(describe_found(content), "string or map"));
}

ScopeResult<Uuid> uuid_from_content(Content content) {
  if (content.form() == Content::Form::Value && content.value().is_string()) {
    const auto& s = content.value().get_ref<const json::Value::string_t&>();
    if (const auto u = Uuid::parse(std::string_view(s.data(), s.size()))) return *u;
    return std::unexpected(
        ScopeReadError::invalid_value(describe_found(content.value()), kUuidExpectation));
  }
  return std::unexpected(ScopeReadError::invalid_type(describe_found(content), kUuidExpectation));
}

ScopeResult<std::vector<std::string>> read_string_list_from_content(Content content) {
  std::vector<std::string> out;
  auto read_all = [&](auto begin, std::size_t count) -> ScopeResult<std::vector<std::string>> {
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(TMBL_TRY(read_scope_text(*(begin + i))));
    return std::move(out);
  };
  if (content.form() == Content::Form::Elements) {
    const auto elems = content.buffered_elements();
    return read_all(elems.begin(), elems.size());
  }
  if (content.form() == Content::Form::Value && content.value().is_array()) {
    const auto& arr = content.value().get_ref<const json::Array&>();
    return read_all(arr.begin(), arr.size());
  }
  return std::unexpected(ScopeReadError::invalid_type(describe_found(content), "a sequence"));
}

ScopeResult<std::string> read_string_from_content(Content content) {
  if (content.form() == Content::Form::Value) return read_scope_text(content.value());
  return std::unexpected(ScopeReadError::invalid_type(describe_found(content), "a string"));
}

// ---- writers ----

void write_carrier_field(json::Writer& out, Carrier carrier) {
  out.key("carrier");
  out.string(carrier_name(carrier));
}

void write_tool_binding_json(json::Writer& out, const ToolBinding& binding) {
  out.begin_object();
  out.key("field_id");
  out.string(binding.field_id.to_string());
  out.key("env_name");
  out.string(binding.env_name);
  if (binding.carrier != Carrier::Env) write_carrier_field(out, binding.carrier);
  if (!binding.hosts.empty()) {
    out.key("hosts");
    write_string_list(out, binding.hosts);
  }
  out.end_object();
}

void write_tool_bindings_field(json::Writer& out, std::span<const ToolBinding> bindings) {
  out.key("bindings");
  out.begin_array();
  for (const auto& b : bindings) write_tool_binding_json(out, b);
  out.end_array();
}

void write_tool_spec_json(json::Writer& out, const ToolSpec& tool) {
  out.begin_object();
  out.key("program");
  out.string(tool.program);
  out.key("publisher");
  if (tool.publisher) {
    out.string(*tool.publisher);
  } else {
    out.null();
  }
  if (tool.distro) {
    out.key("distro");
    out.string(*tool.distro);
  }
  out.key("cwd");
  out.string(tool.cwd);
  out.key("env_name");
  out.string(tool.env_name);
  out.key("script_hash");
  if (tool.script_hash) {
    out.begin_object();
    out.key("path");
    out.string(tool.script_hash->path);
    out.key("sha256");
    out.string(tool.script_hash->sha256);
    out.end_object();
  } else {
    out.null();
  }
  write_tool_bindings_field(out, tool.bindings);
  if (tool.carrier != Carrier::Env) write_carrier_field(out, tool.carrier);
  if (!tool.hosts.empty()) {
    out.key("hosts");
    write_string_list(out, tool.hosts);
  }
  out.end_object();
}

void write_operation_scope_json(json::Writer& out, const OperationScope& scope) {
  out.begin_object();
  out.key(kScopeTag);
  if (scope.is_run()) {
    out.string("run");
    out.key("tool");
    write_tool_spec_json(out, scope.tool());
  } else {
    out.string("send");
    out.key("origin");
    out.begin_object();
    out.key("hosts");
    write_string_list(out, scope.origin().hosts);
    out.end_object();
  }
  out.end_object();
}

void write_operation_scope_field(json::Writer& out, const OperationScope& scope) {
  out.key("scope");
  write_operation_scope_json(out, scope);
}

}  // namespace tamberlyn::vault
