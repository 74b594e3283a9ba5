// Operation scopes and tool specs: what an AI grant allows (running a program or sending HTTPS
// requests) and how a run hands secret values to the program. Plain values with deep copies;
// equality compares every member exactly (no normalisation of case, order or repeats).
//
// This header holds the records, their equality, the JSON writers and the one formatter of the
// reader error texts. The readers, which need the generic JSON value, are in scopes_json.h.
// Nothing here validates lengths, counts or characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_members.h"
#include "common/uuid.h"
#include "vault/model/carrier_rows.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::vault {

// A script run by an interpreter and its digest (an opaque text made by the relay).
struct ScriptHash {
  std::string path;
  std::string sha256;

  bool operator==(const ScriptHash&) const = default;
};

// One further field bound into a run.
struct ToolBinding {
  Uuid field_id;
  std::string env_name;
  Carrier carrier = Carrier::Env;
  std::vector<std::string> hosts;

  bool operator==(const ToolBinding&) const = default;
};

// The approved target of a run.
struct ToolSpec {
  std::string program;
  std::optional<std::string> publisher;
  std::optional<std::string> distro;
  std::string cwd;
  std::string env_name;
  std::optional<ScriptHash> script_hash;
  std::vector<ToolBinding> bindings;
  Carrier carrier = Carrier::Env;
  std::vector<std::string> hosts;

  bool operator==(const ToolSpec&) const = default;
};

// The hosts a send may reach.
struct OriginScope {
  std::vector<std::string> hosts;

  bool operator==(const OriginScope&) const = default;
};

// The operation a grant allows: run (a ToolSpec) or send (an OriginScope). Two scopes are equal
// when they have the same variant and equal content.
struct OperationScope {
  std::variant<ToolSpec, OriginScope> value;

  static OperationScope run(ToolSpec tool) { return OperationScope{std::move(tool)}; }
  static OperationScope send(OriginScope origin) { return OperationScope{std::move(origin)}; }

  bool is_run() const noexcept { return value.index() == 0; }
  bool is_send() const noexcept { return value.index() == 1; }
  // Require the matching variant.
  const ToolSpec& tool() const { return std::get<ToolSpec>(value); }
  ToolSpec& tool() { return std::get<ToolSpec>(value); }
  const OriginScope& origin() const { return std::get<OriginScope>(value); }
  OriginScope& origin() { return std::get<OriginScope>(value); }

  bool operator==(const OperationScope&) const = default;
};

// Writers append compact JSON; the `_field` forms append one member (the writer places the
// comma). They cannot fail short of running out of memory.
//
// Member `scope`: {"operation":"run","tool":{...}} or
// {"operation":"send","origin":{"hosts":[...]}}.
void write_operation_scope_field(json::Writer& out, const OperationScope& scope);
// One scope object, without a member name.
void write_operation_scope_json(json::Writer& out, const OperationScope& scope);
// One ToolSpec object: publisher and script_hash always (null when none), distro only when
// present, bindings always, carrier unless env, hosts unless empty.
void write_tool_spec_json(json::Writer& out, const ToolSpec& tool);
// Member `bindings` with the array of binding objects.
void write_tool_bindings_field(json::Writer& out, std::span<const ToolBinding> bindings);
// One ToolBinding object: field_id, env_name, carrier unless env, hosts unless empty.
void write_tool_binding_json(json::Writer& out, const ToolBinding& binding);
// Member `carrier` with the carrier's name; written whatever it is given.
void write_carrier_field(json::Writer& out, Carrier carrier);

// A reader error. Its text reaches AI clients, so every reader builds it with the factories
// below and nowhere else, which keeps the wording uniform:
//   missing field `cwd`
//   duplicate field `cwd`
//   unknown field `x`, expected `tool` | `run` or `send` | one of `a`, `b`, `c`
//   unknown variant `x`, expected ... (same joining)
//   invalid length 4, expected struct ToolSpec with 9 elements
//   invalid value: map, expected map with a single key
//   invalid type: unit value | boolean `true` | integer `5` | floating point `1.5` |
//                 string "text" | sequence | map, expected struct ToolSpec
struct [[nodiscard]] ScopeReadError {
  std::string message;

  static ScopeReadError missing_field(std::string_view name);
  static ScopeReadError duplicate_field(std::string_view name);
  static ScopeReadError unknown_field(std::string_view name,
                                      std::span<const std::string_view> expected);
  static ScopeReadError unknown_variant(std::string_view name,
                                        std::span<const std::string_view> expected);
  static ScopeReadError invalid_length(std::size_t length, std::string_view expectation);
  // `found` is the description of what was found ("map", "string \"x\"", ...).
  static ScopeReadError invalid_value(std::string_view found, std::string_view expectation);
  static ScopeReadError invalid_type(std::string_view found, std::string_view expectation);

  bool operator==(const ScopeReadError&) const = default;
};

using json::array_length_expectation;

// The member names of a ToolBinding, in table order.
inline constexpr std::string_view kToolBindingFieldNames[] = {"field_id", "env_name", "carrier",
                                                              "hosts"};

// The ToolBinding field index of a member name (field_id 0, env_name 1, carrier 2, hosts 3),
// or the unknown-field error naming the four keys.
[[nodiscard]] std::expected<std::size_t, ScopeReadError> match_tool_binding_field_name(
    std::string_view name);

}  // namespace tamberlyn::vault
