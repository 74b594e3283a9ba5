#include "mcp/tool_table.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <variant>

#include "mcp/tool_family.h"

namespace tamberlyn::mcp {

namespace {

// ---- Input schemas -------------------------------------------------------------------------

// Per thread, keyed by the record: the generated schema (with its title), and the outcome of
// its test (the published schema, or why it failed).
struct SchemaCache {
  std::map<const RecordDecl*, SharedSchema> generated;
  std::map<const RecordDecl*, std::variant<SharedSchema, std::string>> tested;
};

SchemaCache& schema_cache() {
  thread_local SchemaCache cache;
  return cache;
}

std::variant<SharedSchema, std::string> test_schema(const json::Value& generated) {
  if (!generated.is_object()) return std::string("the schema is not an object");
  const auto& root = generated.get_ref<const json::Object&>();
  const auto type = root.find(json::Object::key_type("type"));
  if (type == root.end() || !type->second.is_string() ||
      type->second.get_ref<const json::Value::string_t&>() != "object") {
    return std::string("its root type is not \"object\"");
  }
  json::Value published = generated;
  published.erase(json::Object::key_type("title"));
  published.erase(json::Object::key_type("description"));
  return std::make_shared<const json::Value>(std::move(published));
}

}  // namespace

SharedSchema cached_input_schema(const RecordDecl& record) {
  SchemaCache& cache = schema_cache();
  auto tested = cache.tested.find(&record);
  if (tested == cache.tested.end()) {
    auto generated = cache.generated.find(&record);
    if (generated == cache.generated.end()) {
      generated = cache.generated
                      .emplace(&record, std::make_shared<const json::Value>(
                                            generate_root_schema(record)))
                      .first;
    }
    tested = cache.tested.emplace(&record, test_schema(*generated->second)).first;
  }
  if (const auto* reason = std::get_if<std::string>(&tested->second)) {
    std::fprintf(stderr, "Invalid input schema for `tamberlyn::mcp::Parameters<tamberlyn::mcp::%.*s>`: %s\n",
                 static_cast<int>(record.name.size()), record.name.data(), reason->c_str());
    std::abort();
  }
  return std::get<SharedSchema>(tested->second);
}

// {"properties":{},"type":"object"}, made once and shared by the tools without arguments.
SharedSchema empty_object_schema() {
  // Never destroyed: tool bodies still running at exit may hold it.
  static const SharedSchema* schema = [] {
    json::Value s = json::Value::object();
    s["properties"] = json::Value::object();
    s["type"] = "object";
    return new SharedSchema(std::make_shared<const json::Value>(std::move(s)));
  }();
  return *schema;
}

// ---- Registration --------------------------------------------------------------------------

ToolHandler handler(std::string (*body)(const ToolCallContext&)) {
  return [body](const json::Value&, std::span<const std::string>)
             -> std::expected<ToolBody, std::string> { return ToolBody(body); };
}

void add_tool(ToolRouter& table, std::string name, std::string_view description,
              SharedSchema schema, AnnotationProfile annotations, ToolHandler h) {
  Tool tool{name, description, std::move(schema), annotations};
  table.insert_or_assign(std::move(name), ToolEntry{std::move(tool), std::move(h)});
}

std::shared_ptr<const json::Value> build_operations_input_schema() {
  return cached_input_schema(kOperationsArgsDecl);
}

ToolRouter build_tool_router() {
  ToolRouter t;
  add_project_tools(t);
  add_connection_tools(t);
  add_shared_field_tools(t);
  add_run_tools(t);
  add_send_tools(t);
  return t;
}

void write_tool(json::Writer& out, const Tool& tool) {
  bool read_only = false;
  bool destructive = false;
  bool open_world = false;
  switch (tool.annotations) {
    case AnnotationProfile::Query:
      read_only = true;
      break;
    case AnnotationProfile::Acting:
      destructive = open_world = true;
      break;
    case AnnotationProfile::ValueRead:
      break;
  }
  out.begin_object();
  out.key("name");
  out.string(tool.name);
  out.key("description");
  out.string(tool.description);
  out.key("inputSchema");
  out.value(*tool.input_schema);
  out.key("annotations");
  out.begin_object();
  out.key("readOnlyHint");
  out.boolean(read_only);
  out.key("destructiveHint");
  out.boolean(destructive);
  out.key("openWorldHint");
  out.boolean(open_world);
  out.end_object();
  out.end_object();
}

std::string write_tools_list_result(bool result_type_complete) {
  const ToolRouter table = build_tool_router();
  json::Writer w;
  w.begin_object();
  w.key("tools");
  w.begin_array();
  for (const auto& [name, entry] : table) write_tool(w, entry.tool);
  w.end_array();
  if (result_type_complete) {
    w.key("resultType");
    w.string("complete");
  }
  w.end_object();
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

}  // namespace tamberlyn::mcp
