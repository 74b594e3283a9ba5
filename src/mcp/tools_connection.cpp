// The connection's metadata tools: its state, the labels it may use, its approved operations.

#include "mcp/tool_family.h"

namespace tamberlyn::mcp {

namespace {

using K = MemberKind;

constexpr std::string_view kStatusDescription =
    "Checks this MCP registration and the vault lock state. OK means this registration is "
    "approved in the current unlocked vault. connection reports its registration_id and state. "
    "If the connection is disabled, ask the user to turn it on in Tamberlyn Settings > AI; "
    "metadata calls do not show a connection card. Does not return values.";

constexpr std::string_view kFieldsDescription =
    "Finds labels for items for which the user enabled AI access. Turning on the AI in Tamberlyn "
    "Settings > AI grants connection permission. A pending or denied registration stays denied "
    "until the person enables it; this call never opens a connection card. Reconnecting the "
    "same registration only refreshes transport, never permissions. It cannot read, search, "
    "view, or copy values, and finding labels is not approval to run an operation. record is "
    "the group name; record_id is the group ID to pass as group to tamberlyn_run.";

constexpr std::string_view kOperationsDescription =
    "Lists operations approved by the user for this AI connection. Does not return secret "
    "values. If next_after is present, use it to fetch the next list.";

constexpr MemberDecl kOperationsArgsMembers[] = {
    {.name = "request_id",
     .kind = K::TextOrNull,
     .description =
         "Optional request ID for correlating an approval-list query. This does not grant "
         "permission.",
     .read = arg<&OperationsArgs::request_id>},
    {.name = "after",
     .kind = K::TextOrNull,
     .description = "Cursor from the previous list's next_after. Omit it for the first query.",
     .read = arg<&OperationsArgs::after>},
};

constexpr MemberDecl kFieldsArgsMembers[] = {
    {.name = "request_id",
     .kind = K::TextOrNull,
     .description =
         "Optional request ID for correlating a metadata query. This does not request "
         "connection permission.",
     .read = arg<&FieldsArgs::request_id>},
};

}  // namespace

const RecordDecl kOperationsArgsDecl{"OperationsArgs", kOperationsArgsMembers};
const RecordDecl kFieldsArgsDecl{"FieldsArgs", kFieldsArgsMembers};

ArgsResult<OperationsArgs> parse_operations_args(const json::Value& arguments,
                                                 std::span<const std::string> repeated_keys) {
  return read_args<OperationsArgs>(arguments, kOperationsArgsDecl, kRootPointer,
                                  ReadContext{repeated_keys});
}

ArgsResult<FieldsArgs> parse_fields_args(const json::Value& arguments,
                                         std::span<const std::string> repeated_keys) {
  return read_args<FieldsArgs>(arguments, kFieldsArgsDecl, kRootPointer,
                              ReadContext{repeated_keys});
}

std::string tamberlyn_status(const ToolCallContext& ctx) {
  return connection_check(ctx, std::nullopt, false);
}

std::string tamberlyn_fields(const FieldsArgs& args, const ToolCallContext& ctx) {
  std::optional<Uuid> request_id;
  if (!parse_optional_uuid(args.request_id, request_id)) return refusal();
  return connection_check(ctx, request_id, true);
}

std::string tamberlyn_operations(const OperationsArgs& args, const ToolCallContext& ctx) {
  // The request id only correlates the caller's query; it is not sent.
  std::optional<Uuid> after;
  if (!parse_optional_uuid(args.after, after)) return refusal();
  return send_command(ctx, {broker::OperationsCommand{after}});
}

void add_connection_tools(ToolRouter& t) {
  using P = AnnotationProfile;
  add_tool(t, "tamberlyn_status", kStatusDescription, empty_object_schema(), P::Query,
           handler(&tamberlyn_status));
  add_tool(t, "tamberlyn_fields", kFieldsDescription, cached_input_schema(kFieldsArgsDecl),
           P::Query, handler<FieldsArgs>(&parse_fields_args, &tamberlyn_fields));
  add_tool(t, "tamberlyn_operations", kOperationsDescription, build_operations_input_schema(),
           P::Query, handler<OperationsArgs>(&parse_operations_args, &tamberlyn_operations));
}

}  // namespace tamberlyn::mcp
