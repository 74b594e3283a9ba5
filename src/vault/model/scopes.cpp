#include "vault/model/scopes.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::vault {

namespace {

constexpr std::string_view kScopeTag = "operation";
constexpr std::string_view kScopeVariants[] = {"run", "send"};
constexpr std::string_view kUuidExpectation = "a formatted UUID string";

// ---- record reading ----

constexpr std::size_t kMaxRecordFields = 32;
// The expectation of an array with more elements than the record has fields.
constexpr std::string_view kTooManyElements = "fewer elements in array";

ScopeResult<void> scope_result(json::ReadResult<void> read) {
  if (!read) return std::unexpected(ScopeReadError{std::move(read).error().message});
  return {};
}

// Reads a declared record from one JSON value, buffered members or array elements, member by
// member as they are met, so errors come in input order. Checks unknown and repeated names,
// missing required members and array lengths; fields that never appear keep the caller's
// defaults. A single value is read as the declaration's own reader reads it, with the same
// texts.
template <class T>
ScopeResult<void> read_scope_record(Content content, const json::Record<T>& record, T& out) {
  if (content.form() == Content::Form::Value) {
    return scope_result(json::read_record_into(content.value(), out, record));
  }
  const auto fields = record.members;
  const std::size_t n = fields.size();
  auto on_field = [&](std::size_t i, const json::Value& value) -> ScopeResult<void> {
    return scope_result(fields[i].read(value, out));
  };
  if (content.form() == Content::Form::Elements) {
    const auto elems = content.buffered_elements();
    const std::size_t count = elems.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i < count) {
        TMBL_TRY_VOID(on_field(i, elems[i]));
      } else if (fields[i].spec.required_in_array) {
        return std::unexpected(
            ScopeReadError::invalid_length(i, array_length_expectation(record.expectation, n)));
      }
    }
    if (count > n) return std::unexpected(ScopeReadError::invalid_length(count, kTooManyElements));
    return {};
  }
  std::array<bool, kMaxRecordFields> seen{};
  for (const BufferedMember& m : content.buffered_members()) {
    std::size_t i = 0;
    while (i < n && fields[i].spec.name != m.name) ++i;
    if (i == n) {
      std::vector<std::string_view> names;
      for (const auto& f : fields) names.push_back(f.spec.name);
      return std::unexpected(ScopeReadError::unknown_field(m.name, names));
    }
    if (seen[i]) return std::unexpected(ScopeReadError::duplicate_field(fields[i].spec.name));
    seen[i] = true;
    TMBL_TRY_VOID(on_field(i, m.value));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (fields[i].spec.required_in_object && !seen[i]) {
      return std::unexpected(ScopeReadError::missing_field(fields[i].spec.name));
    }
  }
  return {};
}

ScopeResult<std::string> read_scope_text(const json::Value& v) {
  if (!v.is_string())
    return std::unexpected(ScopeReadError::invalid_type(describe_found(v), "a string"));
  const auto& s = v.get_ref<const json::Value::string_t&>();
  return std::string(s.data(), s.size());
}

// The elements of a sequence given as one value or as buffered elements, each by `read_one`.
template <class T, class ReadOne>
ScopeResult<std::vector<T>> read_list_from_content(Content content, ReadOne read_one) {
  std::span<const json::Value> elements;
  if (content.form() == Content::Form::Elements) {
    elements = content.buffered_elements();
  } else if (content.form() == Content::Form::Value && content.value().is_array()) {
    const auto& arr = content.value().get_ref<const json::Array&>();
    elements = std::span<const json::Value>(arr.data(), arr.size());
  } else {
    return std::unexpected(ScopeReadError::invalid_type(describe_found(content), "a sequence"));
  }
  std::vector<T> out;
  out.reserve(elements.size());
  for (const json::Value& e : elements) out.push_back(TMBL_TRY(read_one(e)));
  return out;
}

// ---- the records ----

// A carrier member: written as its name, read as read_carrier_from_content reads it.
struct CarrierCodec {
  static void write(json::Writer& out, Carrier carrier) { out.string(carrier_name(carrier)); }
  static json::ReadResult<void> read(const json::Value& value, Carrier& out) {
    auto carrier = read_carrier_from_content(value);
    if (!carrier) return std::unexpected(json::ReadError{std::move(carrier).error().message});
    out = *carrier;
    return {};
  }
};
constexpr CarrierCodec kCarrier{};

constexpr json::Member<ScriptHash> kScriptHashMembers[] = {
    json::field<&ScriptHash::path>("path", json::text),
    json::field<&ScriptHash::sha256>("sha256", json::text),
};
constexpr json::Record<ScriptHash> kScriptHashRecord{"struct ScriptHash", kScriptHashMembers};

constexpr json::Member<ToolBinding> kToolBindingMembers[] = {
    json::field<&ToolBinding::field_id>("field_id", json::uuid),
    json::field<&ToolBinding::env_name>("env_name", json::text),
    json::field<&ToolBinding::carrier>("carrier", kCarrier, json::Presence::WrittenWhenSet),
    json::field<&ToolBinding::hosts>("hosts", json::text_list, json::Presence::WrittenWhenSet),
};
constexpr json::Record<ToolBinding> kToolBindingRecord{"struct ToolBinding", kToolBindingMembers};
static_assert([] {
  if (std::size(kToolBindingMembers) != std::size(kToolBindingFieldNames)) return false;
  for (std::size_t i = 0; i < std::size(kToolBindingFieldNames); ++i) {
    if (kToolBindingMembers[i].spec.name != kToolBindingFieldNames[i]) return false;
  }
  return true;
}());

constexpr json::Member<ToolSpec> kToolSpecMembers[] = {
    json::field<&ToolSpec::program>("program", json::text),
    json::field<&ToolSpec::publisher>("publisher", json::nullable(json::text),
                                      json::Presence::Defaulted),
    json::field<&ToolSpec::distro>("distro", json::nullable(json::text),
                                   json::Presence::WrittenWhenSet),
    json::field<&ToolSpec::cwd>("cwd", json::text),
    json::field<&ToolSpec::env_name>("env_name", json::text),
    json::field<&ToolSpec::script_hash>(
        "script_hash", json::nullable(json::record<kScriptHashRecord>), json::Presence::Defaulted),
    json::field<&ToolSpec::bindings>("bindings", json::list(json::record<kToolBindingRecord>),
                                     json::Presence::Defaulted),
    json::field<&ToolSpec::carrier>("carrier", kCarrier, json::Presence::WrittenWhenSet),
    json::field<&ToolSpec::hosts>("hosts", json::text_list, json::Presence::WrittenWhenSet),
};
constexpr json::Record<ToolSpec> kToolSpecRecord{"struct ToolSpec", kToolSpecMembers};

constexpr json::Member<OriginScope> kOriginScopeMembers[] = {
    json::field<&OriginScope::hosts>("hosts", json::text_list),
};
constexpr json::Record<OriginScope> kOriginScopeRecord{"struct OriginScope", kOriginScopeMembers};

// What follows a scope's tag: the one member of its variant.
struct RunMembers {
  ToolSpec tool;
};
constexpr json::Member<RunMembers> kRunMembers[] = {
    json::field<&RunMembers::tool>("tool", json::record<kToolSpecRecord>),
};
constexpr json::Record<RunMembers> kRunRecord{"struct variant OperationScope::Run", kRunMembers};

struct SendMembers {
  OriginScope origin;
};
constexpr json::Member<SendMembers> kSendMembers[] = {
    json::field<&SendMembers::origin>("origin", json::record<kOriginScopeRecord>),
};
constexpr json::Record<SendMembers> kSendRecord{"struct variant OperationScope::Send",
                                                kSendMembers};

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

}  // namespace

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
  for (std::size_t i = 0; i < std::size(kToolBindingFieldNames); ++i) {
    if (kToolBindingFieldNames[i] == name) return i;
  }
  return std::unexpected(ScopeReadError::unknown_field(name, kToolBindingFieldNames));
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
  RunMembers run;
  TMBL_TRY_VOID(read_scope_record(content, kRunRecord, run));
  return OperationScope::run(std::move(run.tool));
}

ScopeResult<OperationScope> read_send_scope_from_content(Content content) {
  SendMembers send;
  TMBL_TRY_VOID(read_scope_record(content, kSendRecord, send));
  return OperationScope::send(std::move(send.origin));
}

ScopeResult<ToolSpec> read_tool_spec_from_content(Content content) {
  ToolSpec t;
  TMBL_TRY_VOID(read_scope_record(content, kToolSpecRecord, t));
  return t;
}

ScopeResult<std::vector<ToolBinding>> read_tool_bindings_from_content(Content content) {
  return read_list_from_content<ToolBinding>(
      content, [](const json::Value& v) { return read_tool_binding_from_content(v); });
}

ScopeResult<ToolBinding> read_tool_binding_from_content(Content content) {
  ToolBinding b;
  TMBL_TRY_VOID(read_scope_record(content, kToolBindingRecord, b));
  return b;
}

ScopeResult<ScriptHash> read_script_hash_from_content(Content content) {
  ScriptHash h;
  TMBL_TRY_VOID(read_scope_record(content, kScriptHashRecord, h));
  return h;
}

ScopeResult<OriginScope> read_origin_scope_from_content(Content content) {
  OriginScope o;
  TMBL_TRY_VOID(read_scope_record(content, kOriginScopeRecord, o));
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
  return read_list_from_content<std::string>(content, read_scope_text);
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
  json::write_record(out, binding, kToolBindingRecord);
}

void write_tool_bindings_field(json::Writer& out, std::span<const ToolBinding> bindings) {
  out.key("bindings");
  out.begin_array();
  for (const auto& b : bindings) write_tool_binding_json(out, b);
  out.end_array();
}

void write_tool_spec_json(json::Writer& out, const ToolSpec& tool) {
  json::write_record(out, tool, kToolSpecRecord);
}

// The tag first, then the variant's one member.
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
    json::write_record(out, scope.origin(), kOriginScopeRecord);
  }
  out.end_object();
}

void write_operation_scope_field(json::Writer& out, const OperationScope& scope) {
  out.key("scope");
  write_operation_scope_json(out, scope);
}

}  // namespace tamberlyn::vault
