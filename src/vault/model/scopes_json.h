// Readers of operation scopes, tool specs, bindings and carriers. A record reads from a JSON
// object (members in any order, each at most once, unknown members refused, missing optional
// members defaulted) or from an array of its fields in table order. Errors carry the texts of
// ScopeReadError (scopes.h); a reader stops at the first one and returns nothing partial.
//
// Tagged reading is split so that it serves both a parsed value and members gathered straight
// from JSON text: a MapWalker hands out an object's members one by one (a walker over text may
// hand out a name twice), next_tagged_map_entry separates the tag from the members to buffer,
// and the *_from_content readers take what was buffered.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/uuid.h"
#include "vault/model/scopes.h"

namespace tamberlyn::vault {

template <class T>
using ScopeResult = std::expected<T, ScopeReadError>;

// One member of an object, as handed out by a walk and kept for a later reader.
struct BufferedMember {
  std::string name;
  json::Value value;
};

// What a record reader reads: one JSON value, the members of an object gathered one by one
// (where a name may repeat), or a run of array elements (such as what follows a scope's tag).
// A non-owning view: the referenced storage must outlive the reader call.
class Content {
 public:
  enum class Form { Value, Members, Elements };

  Content(const json::Value& value) noexcept : form_(Form::Value), value_(&value) {}  // NOLINT
  static Content members(std::span<const BufferedMember> members) noexcept {
    Content c;
    c.form_ = Form::Members;
    c.members_ = members;
    return c;
  }
  static Content elements(std::span<const json::Value> elements) noexcept {
    Content c;
    c.form_ = Form::Elements;
    c.elements_ = elements;
    return c;
  }

  Form form() const noexcept { return form_; }
  // Form::Value only.
  const json::Value& value() const noexcept { return *value_; }
  std::span<const BufferedMember> buffered_members() const noexcept { return members_; }
  std::span<const json::Value> buffered_elements() const noexcept { return elements_; }

 private:
  Content() = default;
  Form form_ = Form::Value;
  const json::Value* value_ = nullptr;
  std::span<const BufferedMember> members_;
  std::span<const json::Value> elements_;
};

// Hands out the members of one object in order. A walker over a parsed object never repeats a
// name; a walker over JSON text may, and the readers then report the duplicate.
class MapWalker {
 public:
  virtual ~MapWalker() = default;
  // The next member, none after the last, or an error of the walker's source.
  virtual ScopeResult<std::optional<BufferedMember>> next() = 0;
};

// Walks a parsed JSON object (copies each member's value as it is handed out).
class ValueMapWalker final : public MapWalker {
 public:
  explicit ValueMapWalker(const json::Object& object) noexcept
      : it_(object.begin()), end_(object.end()) {}
  ScopeResult<std::optional<BufferedMember>> next() override;

 private:
  json::Object::const_iterator it_;
  json::Object::const_iterator end_;
};

struct TaggedMapEntry {
  bool is_tag = false;    // the member's name equals the tag name exactly
  BufferedMember member;  // the tag's value, or a member to buffer
};

// One step of tagged reading: the next member of the walk, marked as the tag or not; none after
// the last member.
[[nodiscard]] ScopeResult<std::optional<TaggedMapEntry>> next_tagged_map_entry(
    MapWalker& walker, std::string_view tag_name);

// A scope from a JSON object or array (anything else: "invalid type: ..., expected internally
// tagged enum OperationScope").
[[nodiscard]] ScopeResult<OperationScope> read_operation_scope(const json::Value& value);
// A scope object given member by member (for walkers over JSON text).
[[nodiscard]] ScopeResult<OperationScope> read_operation_scope_members(MapWalker& walker);

// The variant readers: the scope's members other than the tag, or the array rest after it.
[[nodiscard]] ScopeResult<OperationScope> read_run_scope_from_content(Content content);
[[nodiscard]] ScopeResult<OperationScope> read_send_scope_from_content(Content content);

[[nodiscard]] ScopeResult<ToolSpec> read_tool_spec_from_content(Content content);
[[nodiscard]] ScopeResult<std::vector<ToolBinding>> read_tool_bindings_from_content(
    Content content);
[[nodiscard]] ScopeResult<ToolBinding> read_tool_binding_from_content(Content content);
[[nodiscard]] ScopeResult<ScriptHash> read_script_hash_from_content(Content content);
[[nodiscard]] ScopeResult<OriginScope> read_origin_scope_from_content(Content content);
// A name string, or an object whose single member is the name with null or {} as its value.
[[nodiscard]] ScopeResult<Carrier> read_carrier_from_content(Content content);
// A UUID in any standard text form ("a formatted UUID string").
[[nodiscard]] ScopeResult<Uuid> uuid_from_content(Content content);
// An array of strings (null is not an empty list).
[[nodiscard]] ScopeResult<std::vector<std::string>> read_string_list_from_content(Content content);
[[nodiscard]] ScopeResult<std::string> read_string_from_content(Content content);

// What a reader error says it found: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
using json::describe_found;
std::string describe_found(Content content);

}  // namespace tamberlyn::vault
