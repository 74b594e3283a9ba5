// What a tool family's file uses to declare its tools in one place: the published Tool, the
// argument record with its reader, and the body, registered into the table by the family's
// add_*_tools function. A tool over an existing broker command is a few lines in its family's
// file; a new family is a new file, its line in the CMakeLists, and its add_*_tools declared
// below and called by build_tool_router.
//
// Includes the generic JSON value (nlohmann); include from the mcp library's .cpp files only.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "common/uuid.h"
#include "mcp/tool_args.h"
#include "mcp/tool_table.h"
#include "mcp/tools.h"
#include "vault/model/scopes.h"

namespace tamberlyn::mcp {

// ---- The families ---------------------------------------------------------------------------

void add_project_tools(ToolRouter& table);     // tamberlyn_projects, tamberlyn_project
void add_connection_tools(ToolRouter& table);  // tamberlyn_status, _fields, _operations
void add_shared_field_tools(ToolRouter& table);  // tamberlyn_shared_fields, _read_shared_field
void add_run_tools(ToolRouter& table);         // tamberlyn_run, _stop, _result
void add_send_tools(ToolRouter& table);        // tamberlyn_send

// ---- Registration ---------------------------------------------------------------------------

using SharedSchema = std::shared_ptr<const json::Value>;

// The published input schema of a root record, from this thread's cache; a schema that fails
// its test ends the process (a fault of the build, never of the caller).
[[nodiscard]] SharedSchema cached_input_schema(const RecordDecl& record);

// {"properties":{},"type":"object"}, shared by the tools without arguments.
[[nodiscard]] SharedSchema empty_object_schema();

template <class Args>
using ArgsReader = ArgsResult<Args> (*)(const json::Value&, std::span<const std::string>);
template <class Args>
using ArgsBody = std::string (*)(const Args&, const ToolCallContext&);

template <class Args>
ToolHandler handler(ArgsReader<Args> reader, ArgsBody<Args> body) {
  return [reader, body](const json::Value& arguments, std::span<const std::string> repeated)
             -> std::expected<ToolBody, std::string> {
    ArgsResult<Args> args = reader(arguments, repeated);
    if (!args) return std::unexpected(std::move(args).error());
    return ToolBody([args = std::move(*args), body](const ToolCallContext& ctx) {
      return body(args, ctx);
    });
  };
}

// The tools without arguments ignore whatever they are given.
[[nodiscard]] ToolHandler handler(std::string (*body)(const ToolCallContext&));

void add_tool(ToolRouter& table, std::string name, std::string_view description,
              SharedSchema schema, AnnotationProfile annotations, ToolHandler h);

// ---- Reading arguments ----------------------------------------------------------------------

// Shared by the tools that take a retried request id.
inline constexpr std::string_view kRequestIdRetryDescription =
    "Keep request_id while waiting for approval or querying the same attempt. After a denial, "
    "never retry automatically. Only if the user explicitly asks to try again, omit request_id "
    "to start a new approval request.";

struct ReadContext {
  std::span<const std::string> repeated;
};

// The pointer of the arguments object itself.
inline const std::string kRootPointer;

// The structure of one record: an object, no key repeated, none undeclared, the required ones
// present. Each present member that is not a null standing for "not given" is read by its own
// reader, in declaration order, into `record`, which must be of the type the declaration's
// members belong to.
[[nodiscard]] ArgsResult<void> read_declared(const json::Value& value, const RecordDecl& decl,
                                             const std::string& pointer, const ReadContext& ctx,
                                             void* record);

// A record of type T read by its declaration.
template <class T>
ArgsResult<T> read_args(const json::Value& value, const RecordDecl& decl,
                        const std::string& pointer, const ReadContext& ctx) {
  T out{};
  TMBL_TRY_VOID(read_declared(value, decl, pointer, ctx, &out));
  return out;
}

// The first repeated key directly inside `pointer` (or anywhere below it, when `deep`).
[[nodiscard]] std::optional<std::string> repeated_key_under(std::span<const std::string> repeated,
                                                            std::string_view pointer, bool deep);

template <class T>
ArgsResult<T> from_json(json::ReadResult<T> r) {
  if (!r) return std::unexpected(std::move(r).error().message);
  return std::move(*r);
}

[[nodiscard]] ArgsResult<std::string> read_text_member(const json::Value& v);
[[nodiscard]] ArgsResult<std::optional<std::string>> read_optional_text_member(
    const json::Value& v);
[[nodiscard]] ArgsResult<std::vector<std::string>> read_text_list_member(const json::Value& v);

template <class T, class ReadOne>
ArgsResult<std::vector<T>> read_record_list(const json::Value& value, const std::string& pointer,
                                            ReadOne read_one) {
  if (!value.is_array()) {
    return std::unexpected(json::invalid_type_error(value, "a sequence").message);
  }
  std::vector<T> out;
  const auto& items = value.get_ref<const json::Array&>();
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(TMBL_TRY(read_one(items[i], pointer + "/" + std::to_string(i))));
  }
  return out;
}

template <auto Ptr>
using ArgMember = json::codec::MemberPointer<decltype(Ptr)>;

template <class V>
inline constexpr bool kIsRecordList = false;
template <class U>
inline constexpr bool kIsRecordList<std::vector<U>> = !std::is_same_v<U, std::string>;

// The reader of a member, by the member's type: a text, an optional text, a boolean, a text
// list, an unsigned number, an optional one, or a list of the records of `items`.
template <auto Ptr>
ArgsResult<void> read_arg(const MemberDecl& member, const json::Value& v, void* record,
                          const std::string& pointer, const ReadContext& ctx) {
  using V = typename ArgMember<Ptr>::Type;
  V& out = static_cast<typename ArgMember<Ptr>::Owner*>(record)->*Ptr;
  if constexpr (std::is_same_v<V, std::string>) {
    out = TMBL_TRY(read_text_member(v));
  } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    out = TMBL_TRY(read_optional_text_member(v));
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    out = TMBL_TRY(read_text_list_member(v));
  } else if constexpr (std::is_same_v<V, bool>) {
    out = TMBL_TRY(from_json(json::read_bool(v)));
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    out = TMBL_TRY(from_json(json::read_u64(v)));
  } else if constexpr (std::is_same_v<V, std::optional<std::uint64_t>>) {
    out = TMBL_TRY(from_json(json::read_optional_u64(v)));
  } else {
    static_assert(kIsRecordList<V>, "no reader for this member's type");
    using U = typename V::value_type;
    out = TMBL_TRY(read_record_list<U>(v, pointer, [&](const json::Value& item,
                                                       const std::string& p) {
      return read_args<U>(item, *member.items, p, ctx);
    }));
  }
  return {};
}

// The same with a reader of its own: ArgsResult<V>(value, pointer, ctx).
template <auto Ptr, auto Read>
ArgsResult<void> read_arg_by(const MemberDecl&, const json::Value& v, void* record,
                             const std::string& pointer, const ReadContext& ctx) {
  auto& out = static_cast<typename ArgMember<Ptr>::Owner*>(record)->*Ptr;
  out = TMBL_TRY(Read(v, pointer, ctx));
  return {};
}

template <auto Ptr>
inline constexpr ArgReader arg = &read_arg<Ptr>;
template <auto Ptr, auto Read>
inline constexpr ArgReader arg_by = &read_arg_by<Ptr, Read>;

// ---- Schemas --------------------------------------------------------------------------------

[[nodiscard]] json::Value member_schema(const MemberDecl& m);
[[nodiscard]] json::Value object_schema(const RecordDecl& record);

// ---- Bodies ---------------------------------------------------------------------------------

[[nodiscard]] std::optional<Uuid> parse_uuid(const std::string& text);

// An optional identifier: absent is fine, present must parse.
[[nodiscard]] bool parse_optional_uuid(const std::optional<std::string>& text,
                                       std::optional<Uuid>& out);

// The refusal receipt's text, sent nowhere.
[[nodiscard]] std::string refusal(const std::optional<Uuid>& request_id = std::nullopt,
                                  const std::optional<std::string>& detail = std::nullopt);

// One command through the broker, its receipt's text.
[[nodiscard]] std::string send_command(const ToolCallContext& ctx,
                                       const broker::ExecutionCommand& command,
                                       const std::optional<Uuid>& request_id = std::nullopt);

// The connection check on the exchange pool; a lost one is UNAVAILABLE.
[[nodiscard]] std::string connection_check(const ToolCallContext& ctx,
                                           const std::optional<Uuid>& request_id,
                                           bool request_approval);

// Whole milliseconds left until `deadline`, rounded down, 0 once it has passed, at most 15 s.
[[nodiscard]] std::uint64_t remaining_wait_ms(const ToolCallContext& ctx, MonoTime deadline);

[[nodiscard]] bool is_pending(const broker::ExecutionReceipt& receipt);

// The approval wait of runs and sends: the same command resent every 3 s, under the id of the
// last reply, while the user has not decided.
[[nodiscard]] broker::ExecutionReceipt await_approval(const ToolCallContext& ctx,
                                                      const broker::ExecutionCommand& command,
                                                      broker::ExecutionReceipt reply);

inline constexpr std::uint64_t kMaxWaitSeconds = 60;

}  // namespace tamberlyn::mcp
