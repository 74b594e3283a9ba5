// The table of the eleven MCP tools: for each, the Tool object that tools/list publishes (name,
// description, input schema, annotations) and the handler that reads a call's arguments and
// hands back the body to run. Each tool family's file (tools_*.cpp) adds its own rows. A table
// is built afresh for every listing and every call; the input schemas come from a per-thread
// cache, so nothing in it is generated twice on a thread.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"
#include "mcp/tools.h"

namespace tamberlyn::mcp {

enum class AnnotationProfile {
  Query,      // reads only
  Acting,     // may change things outside, beyond the vault
  ValueRead,  // hands out a shared value
};

struct Tool {
  std::string name;
  std::string_view description;
  std::shared_ptr<const json::Value> input_schema;  // shared, never changed
  AnnotationProfile annotations = AnnotationProfile::Query;
};

// A body ready to run: the read arguments bound in.
using ToolBody = std::function<std::string(const ToolCallContext&)>;

// Reads the call's arguments object ({} when the call had none) and the JSON Pointers, relative
// to it, of its repeated keys; the fault's description when the arguments do not read.
using ToolHandler = std::function<std::expected<ToolBody, std::string>(
    const json::Value& arguments, std::span<const std::string> repeated_keys)>;

struct ToolEntry {
  Tool tool;
  ToolHandler handler;
};

// Keyed by name, compared byte for byte; iteration is the listing order.
using ToolRouter = std::map<std::string, ToolEntry, std::less<>>;

[[nodiscard]] ToolRouter build_tool_router();

// The input schema shared by tamberlyn_shared_fields and tamberlyn_operations, from this
// thread's cache.
[[nodiscard]] std::shared_ptr<const json::Value> build_operations_input_schema();

// The Tool object: name, description, inputSchema, annotations (readOnlyHint, destructiveHint,
// openWorldHint).
void write_tool(json::Writer& out, const Tool& tool);

// {"tools":[...]} of a fresh table, sorted by name; with `result_type_complete` also
// "resultType":"complete".
[[nodiscard]] std::string write_tools_list_result(bool result_type_complete);

}  // namespace tamberlyn::mcp
