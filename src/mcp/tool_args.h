// The argument records of the MCP tools, each declared once as a member table (name, kind,
// schema texts and the member it reads into) from which both its reader and its published JSON
// Schema come, so the two cannot drift apart. A record's
// member table and reader live in its tool family's file (tools_*.cpp); the reading and schema
// machinery they share is in tool_args.cpp.
//
// Readers take the call's `arguments` object (an absent one is read as {}) and the JSON
// Pointers, relative to that object, of the keys the frame repeated. A record admits only its
// declared members, in the top level and in nested records alike; a missing required member,
// a value of the wrong kind and a member given twice fail the read with a short English
// description of the fault. Identifiers stay text here: the tool bodies parse them.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions,
// thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/project_action.h"
#include "common/json.h"

namespace tamberlyn::mcp {

// ---- Declarations --------------------------------------------------------------------------

enum class MemberKind : std::uint8_t {
  Text,
  TextOrNull,
  Boolean,
  TextList,
  RecordList,    // `items` names the nested record
  UnsignedSize,  // an unsigned machine word
  U64OrNull,
  Operation,  // a project action
  Tag,        // a fixed text (`tag`), the variant name of a tagged record
};

// The value a member takes when absent, as the schema announces it; None announces nothing.
enum class MemberDefault : std::uint8_t { None, Null, False, Zero, EmptyList, EmptyText };

struct RecordDecl;
struct MemberDecl;
struct ReadContext;

template <class T>
using ArgsResult = std::expected<T, std::string>;

// Reads one present member into the record at `record` (of the type its declaration belongs
// to); `pointer` is the member's JSON Pointer. Made by `arg<&Record::member>` (tool_family.h).
using ArgReader = ArgsResult<void> (*)(const MemberDecl& member, const json::Value& value,
                                       void* record, const std::string& pointer,
                                       const ReadContext& ctx);

struct MemberDecl {
  std::string_view name;
  MemberKind kind = MemberKind::Text;
  bool required = false;
  MemberDefault default_value = MemberDefault::None;
  std::string_view description = {};  // empty: none
  const RecordDecl* items = nullptr;
  std::string_view tag = {};
  ArgReader read = nullptr;  // none: the member is only published (a variant's tag)
};

struct RecordDecl {
  std::string_view name;  // the record's type name, "RunArgs"
  std::span<const MemberDecl> members;
  std::string_view description = {};  // of the record itself (nested records only)
};

extern const RecordDecl kProjectArgsDecl;
extern const RecordDecl kOperationsArgsDecl;
extern const RecordDecl kSharedValueArgsDecl;
extern const RecordDecl kFieldsArgsDecl;
extern const RecordDecl kRunArgsDecl;
extern const RecordDecl kRunBindingDecl;
extern const RecordDecl kSendArgsDecl;
extern const RecordDecl kSendHeaderDecl;
extern const RecordDecl kStopArgsDecl;
extern const RecordDecl kResultArgsDecl;

// ---- Records -------------------------------------------------------------------------------
// Every member has an initializer, so callers may name only the members they set.

struct ProjectArgs {
  std::string project_id = {};
  broker::ProjectAction operation = {};
  std::optional<std::string> request_id = {};

  bool operator==(const ProjectArgs&) const = default;
};

// For tamberlyn_shared_fields and tamberlyn_operations.
struct OperationsArgs {
  std::optional<std::string> request_id = {};
  std::optional<std::string> after = {};

  bool operator==(const OperationsArgs&) const = default;
};

struct SharedValueArgs {
  std::string field_id = {};
  std::string revision = {};
  std::uint64_t offset = 0;

  bool operator==(const SharedValueArgs&) const = default;
};

struct FieldsArgs {
  std::optional<std::string> request_id = {};

  bool operator==(const FieldsArgs&) const = default;
};

struct RunBinding {
  std::string field_id = {};
  std::string env_name = {};
  std::optional<std::string> carrier = {};
  std::vector<std::string> hosts = {};

  bool operator==(const RunBinding&) const = default;
};

struct RunArgs {
  std::optional<std::string> field_id = {};
  std::optional<std::string> group = {};
  bool session = false;
  std::string program = {};
  std::vector<std::string> args = {};
  std::string cwd = {};
  std::optional<std::string> env_name = {};
  std::optional<std::string> request_id = {};
  std::vector<RunBinding> bindings = {};
  std::optional<std::string> carrier = {};
  std::vector<std::string> hosts = {};

  bool operator==(const RunArgs&) const = default;
};

struct SendHeader {
  std::string name = {};
  std::string value = {};

  bool operator==(const SendHeader&) const = default;
};

struct SendArgs {
  std::string field_id = {};
  std::string method = {};
  std::string url = {};
  std::vector<SendHeader> headers = {};
  std::optional<std::string> body = {};
  std::optional<std::string> request_id = {};
  std::optional<std::uint64_t> wait_seconds = {};

  bool operator==(const SendArgs&) const = default;
};

struct StopArgs {
  std::string attempt_id = {};

  bool operator==(const StopArgs&) const = default;
};

struct ResultArgs {
  std::string attempt_id = {};
  std::optional<std::uint64_t> wait_seconds = {};

  bool operator==(const ResultArgs&) const = default;
};

// ---- Readers -------------------------------------------------------------------------------

[[nodiscard]] ArgsResult<ProjectArgs> parse_project_args(
    const json::Value& arguments, std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<OperationsArgs> parse_operations_args(
    const json::Value& arguments, std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<SharedValueArgs> parse_shared_value_args(
    const json::Value& arguments, std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<FieldsArgs> parse_fields_args(
    const json::Value& arguments, std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<RunArgs> parse_run_args(const json::Value& arguments,
                                                 std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<SendArgs> parse_send_args(const json::Value& arguments,
                                                   std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<StopArgs> parse_stop_args(const json::Value& arguments,
                                                   std::span<const std::string> repeated_keys = {});
[[nodiscard]] ArgsResult<ResultArgs> parse_result_args(
    const json::Value& arguments, std::span<const std::string> repeated_keys = {});

// ---- Schemas -------------------------------------------------------------------------------
// Draft 2020-12 object schemas, written inline (no $ref, no $defs): `type` "object",
// `additionalProperties` false, `properties` (each member's kind, then its description and its
// default), `required` in declaration order when any member is required. The root also carries
// `title` (the record's name) and `$schema`. Objects keep their keys in byte order.

inline constexpr std::string_view kJsonSchemaDraft202012 =
    "https://json-schema.org/draft/2020-12/schema";

[[nodiscard]] json::Value generate_root_schema(const RecordDecl& record);
[[nodiscard]] json::Value build_send_header_schema();
[[nodiscard]] json::Value build_run_binding_schema();
[[nodiscard]] json::Value build_send_headers_schema();
[[nodiscard]] json::Value build_run_bindings_schema();
// The `oneOf` of the seven project actions, in the order list, read, write, edit, run, result,
// stop.
[[nodiscard]] json::Value project_action_schema();

}  // namespace tamberlyn::mcp
