// The tools' argument readers against the faults an assistant makes (unknown, missing,
// repeated and ill-typed members, in nested records too), and the generated schemas against the
// declarations the readers use.
#include "mcp/tool_args.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/messages.h"

namespace tamberlyn::mcp {
namespace {

// Arguments as a frame brings them: parsed with repeats kept and reported.
struct Arguments {
  json::Value value;
  std::vector<std::string> repeated;
};

Arguments args(std::string_view text) {
  Arguments a;
  auto v = json::parse(text, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast,
                                                .repeated_keys = &a.repeated});
  EXPECT_TRUE(v) << text;
  if (v) a.value = std::move(*v);
  return a;
}

// A reader's verdict: empty when it read, else its fault.
using Verdict = std::function<std::string(const Arguments&)>;

template <class T>
Verdict verdict(ArgsResult<T> (*reader)(const json::Value&, std::span<const std::string>)) {
  return [reader](const Arguments& a) -> std::string {
    auto r = reader(a.value, a.repeated);
    return r ? std::string() : r.error();
  };
}

TEST(ToolArgs, ReadersRefuseWhatTheRecordsDoNotDeclare) {
  const Verdict run = verdict(&parse_run_args);
  const Verdict send = verdict(&parse_send_args);
  const Verdict result = verdict(&parse_result_args);
  const Verdict project = verdict(&parse_project_args);
  const Verdict shared = verdict(&parse_shared_value_args);
  const Verdict operations = verdict(&parse_operations_args);
  struct Case {
    const char* name;
    const Verdict* reader;
    const char* arguments;
    const char* fault;  // empty: reads
  };
  const Case cases[] = {
      {"run, minimal", &run, R"({"program":"/bin/true","cwd":"/"})", ""},
      {"run, nothing", &run, "{}", "missing field `program`"},
      {"run, no cwd", &run, R"({"program":"/bin/true"})", "missing field `cwd`"},
      {"run, misspelt", &run, R"({"program":"p","cwd":"/","env":"X"})",
       "unknown field `env`, expected one of `field_id`, `group`, `session`, `program`, `args`, "
       "`cwd`, `env_name`, `request_id`, `bindings`, `carrier`, `hosts`"},
      {"run, repeated", &run, R"({"program":"a","cwd":"/","program":"b"})",
       "duplicate field `program`"},
      {"run, null where null means none", &run,
       R"({"program":"p","cwd":"/","field_id":null,"carrier":null,"request_id":null})", ""},
      {"run, null boolean", &run, R"({"program":"p","cwd":"/","session":null})",
       "invalid type: unit value"},
      {"run, null list", &run, R"({"program":"p","cwd":"/","args":null})", "invalid type: unit value"},
      {"run, number for text", &run, R"({"program":1,"cwd":"/"})", "invalid type: integer `1`"},
      {"run, binding ok", &run,
       R"({"program":"p","cwd":"/","bindings":[{"field_id":"f","env_name":"A","carrier":null,"hosts":["h"]}]})",
       ""},
      {"run, binding without env_name", &run,
       R"({"program":"p","cwd":"/","bindings":[{"field_id":"f"}]})", "missing field `env_name`"},
      {"run, binding with an extra key", &run,
       R"({"program":"p","cwd":"/","bindings":[{"field_id":"f","env_name":"A","x":1}]})",
       "unknown field `x`, expected one of `field_id`, `env_name`, `carrier`, `hosts`"},
      {"run, binding key repeated", &run,
       R"({"program":"p","cwd":"/","bindings":[{"field_id":"f","env_name":"A"},{"field_id":"f","env_name":"A","env_name":"B"}]})",
       "duplicate field `env_name`"},
      {"run, bindings not a list", &run, R"({"program":"p","cwd":"/","bindings":{}})",
       "invalid type: map"},
      {"run, arguments not an object", &run, "[]", "invalid type: sequence, expected struct RunArgs"},
      {"send, minimal", &send, R"({"field_id":"f","method":"get","url":"u"})", ""},
      {"send, no url", &send, R"({"field_id":"f","method":"GET"})", "missing field `url`"},
      {"send, header without value", &send,
       R"({"field_id":"f","method":"GET","url":"u","headers":[{"name":"a"}]})",
       "missing field `value`"},
      {"send, negative wait", &send, R"({"field_id":"f","method":"GET","url":"u","wait_seconds":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"send, fractional wait", &send,
       R"({"field_id":"f","method":"GET","url":"u","wait_seconds":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"send, null wait", &send, R"({"field_id":"f","method":"GET","url":"u","wait_seconds":null})",
       ""},
      {"result, no attempt", &result, R"({"wait_seconds":3})", "missing field `attempt_id`"},
      {"shared value, offset text", &shared, R"({"field_id":"f","revision":"r","offset":"1"})",
       "invalid type: string"},
      {"operations, empty", &operations, "{}", ""},
      {"operations, after a number", &operations, R"({"after":1})", "invalid type: integer `1`"},
      {"project, read", &project,
       R"({"project_id":"p","operation":{"action":"read","path":"README.md"}})", ""},
      {"project, no action", &project, R"({"project_id":"p","operation":{"path":"README.md"}})",
       "missing field `action`"},
      {"project, unknown action", &project,
       R"({"project_id":"p","operation":{"action":"delete","path":"a"}})", "unknown variant `delete`"},
      {"project, operation as a string", &project,
       R"({"project_id":"p","operation":"{\"action\":\"list\"}"})", "invalid type: string"},
      {"project, repeat inside the operation", &project,
       R"({"project_id":"p","operation":{"action":"read","path":"a","path":"b"}})",
       "duplicate field `path`"},
      {"project, no operation", &project, R"({"project_id":"p"})", "missing field `operation`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fault = (*c.reader)(args(c.arguments));
    if (std::string_view(c.fault).empty()) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
    }
  }
}

TEST(ToolArgs, AbsentMembersTakeTheirDefaults) {
  auto run = parse_run_args(args(R"({"program":"p","cwd":"c"})").value);
  ASSERT_TRUE(run);
  EXPECT_EQ(*run, (RunArgs{.program = "p", .cwd = "c"}));
  auto shared = parse_shared_value_args(args(R"({"field_id":"f","revision":"r"})").value);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->offset, 0u);
  auto send = parse_send_args(
      args(R"({"field_id":"f","method":"m","url":"u","headers":[{"name":"n","value":"v"}],"body":"b","wait_seconds":600})")
          .value);
  ASSERT_TRUE(send);
  EXPECT_EQ(send->headers, (std::vector<SendHeader>{{"n", "v"}}));
  EXPECT_EQ(send->body, "b");
  EXPECT_EQ(send->wait_seconds, 600u);
}

// The readers and the schemas come from one declaration: every declared member is a schema
// property, the required ones are listed in order, and a key outside the declaration is
// refused by the reader and by `additionalProperties`.
TEST(ToolArgs, SchemasFollowTheDeclarations) {
  struct Record {
    const RecordDecl* decl;
    Verdict reader;
  };
  const Record records[] = {
      {&kProjectArgsDecl, verdict(&parse_project_args)},
      {&kOperationsArgsDecl, verdict(&parse_operations_args)},
      {&kSharedValueArgsDecl, verdict(&parse_shared_value_args)},
      {&kFieldsArgsDecl, verdict(&parse_fields_args)},
      {&kRunArgsDecl, verdict(&parse_run_args)},
      {&kSendArgsDecl, verdict(&parse_send_args)},
      {&kStopArgsDecl, verdict(&parse_stop_args)},
      {&kResultArgsDecl, verdict(&parse_result_args)},
  };
  for (const Record& r : records) {
    SCOPED_TRACE(std::string(r.decl->name));
    const json::Value schema = generate_root_schema(*r.decl);
    EXPECT_EQ(schema["title"], json::Value(r.decl->name));
    EXPECT_EQ(schema["$schema"], json::Value(kJsonSchemaDraft202012));
    EXPECT_EQ(schema["additionalProperties"], json::Value(false));
    json::Value required = json::Value::array();
    for (const MemberDecl& m : r.decl->members) {
      EXPECT_TRUE(schema["properties"].contains(json::Object::key_type(m.name.data(), m.name.size())))
          << m.name;
      if (m.required) required.push_back(json::Value(m.name));
    }
    EXPECT_EQ(schema["properties"].size(), r.decl->members.size());
    if (required.empty()) {
      EXPECT_FALSE(schema.contains("required"));
    } else {
      EXPECT_EQ(schema["required"], required);
    }
    EXPECT_TRUE(r.reader(args(R"({"zz_not_declared":1})")).starts_with("unknown field `zz_not_declared`"));
  }
  EXPECT_EQ(json::write_compact(build_send_headers_schema()),
            SecretString(R"({"items":{"additionalProperties":false,"properties":{"name":{"type":"string"},"value":{"type":"string"}},"required":["name","value"],"type":"object"},"type":"array"})"));
  EXPECT_EQ(build_run_bindings_schema()["items"], build_run_binding_schema());
  EXPECT_EQ(build_run_binding_schema()["required"],
            json::parse(R"(["field_id","env_name"])").value());
  const json::Value actions = project_action_schema();
  ASSERT_EQ(actions.size(), 1u);
  ASSERT_EQ(actions["oneOf"].size(), 7u);
  std::vector<std::string> names;
  for (const json::Value& v : actions["oneOf"]) {
    const auto& c = v["properties"]["action"]["const"].get_ref<const json::Value::string_t&>();
    names.emplace_back(c.data(), c.size());
    EXPECT_EQ(v["required"][0], json::Value("action"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"list", "read", "write", "edit", "run", "result", "stop"}));
}

}  // namespace
}  // namespace tamberlyn::mcp
