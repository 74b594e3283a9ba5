// The request side of the execution channel: commands and request lines against golden text,
// the forms the readers accept and refuse, and the digests against Python's hashlib.
#include "broker/request.h"

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broker/request_json.h"
#include "common/crypto.h"
#include "common/json.h"
#include "support/execution_records.h"

namespace tamberlyn::broker {
namespace {

using test::kIdA;
using test::kIdB;
using test::kIdC;
using test::kIdD;
using test::kRequestId;

struct GoldenCommand {
  const char* name;
  ExecutionCommand command;
};

ToolRequest minimal_tool() {
  ToolRequest tool;
  tool.program = "/usr/bin/env";
  tool.cwd = "/home/dev";
  tool.env_name = "API_KEY";
  return tool;
}

ToolRequest full_tool() {
  ToolRequest tool;
  tool.program = "/usr/bin/curl";
  tool.args = {"-s", "\x01\x1f\b\f"};
  tool.cwd = "/srv";
  tool.env_name = "TMBL_GROUP";
  tool.bindings = {
      vault::ToolBinding{kIdC, "DB_PASS", vault::Carrier::File, {}},
      vault::ToolBinding{kIdD, "TOKEN", vault::Carrier::Proxy, {"api.example.com"}},
  };
  tool.distro = "Ubuntu-24.04";
  tool.session = true;
  tool.group = kIdA;
  tool.carrier = vault::Carrier::Proxy;
  tool.hosts = {"api.example.com", "uploads.example.com"};
  return tool;
}

ai::SendRequest item_post() {
  ai::SendRequest request;
  request.method = "POST";
  request.url = "https://api.example.com/v1/items";
  request.headers = {{"Authorization", "Bearer {{tmbl}}"}, {"Accept", "*/*"}};
  request.body = "{\"name\":\"x\"}";
  return request;
}

ai::SendRequest bare_get() {
  ai::SendRequest request;
  request.method = "GET";
  request.url = "https://api.example.com/";
  return request;
}

std::vector<GoldenCommand> golden_commands() {
  return {
      {"connection_status", {ConnectionStatusCommand{true}}},
      {"connection_status_default", {ConnectionStatusCommand{}}},
      {"projects", {ProjectsCommand{}}},
      {"project_list", {ProjectCommand{kIdA, ProjectAction{ProjectListAction{}}}}},
      {"project_write",
       {ProjectCommand{kIdA,
                       ProjectAction{ProjectWriteAction{"docs/노트.md", std::nullopt,
                                                        "# 제목\n\t\"quoted\" \\ end\r\n"}}}}},
      {"fields_first", {FieldsCommand{}}},
      {"shared_fields_after", {SharedFieldsCommand{kIdB}}},
      {"shared_value", {SharedValueCommand{kIdB, kIdC, 8192}}},
      {"operations_first", {OperationsCommand{}}},
      {"execute_run",
       {ExecuteCommand{kIdD, ai::OperationWireInput::run({"--verbose", "a b"}, false)}}},
      {"execute_send", {ExecuteCommand{kIdD, ai::OperationWireInput::send(item_post())}}},
      {"result", {ResultCommand{kRequestId, 0}}},
      {"result_wait", {ResultCommand{kRequestId, UINT64_MAX}}},
      {"run_minimal", {RunCommand{kIdB, minimal_tool()}}},
      {"run_full", {RunCommand{kIdB, full_tool()}}},
      {"send_bare", {SendCommand{kIdB, bare_get()}}},
      {"stop", {StopCommand{kRequestId}}},
  };
}

std::string canonical(const ExecutionCommand& command) {
  return test::written(command, write_execution_command);
}

std::expected<ExecutionCommand, std::string> read_command(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().message);
  auto command = read_execution_command(*value);
  if (!command) return std::unexpected(command.error().message);
  return *command;
}

Key32 counting_token() {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return Key32(bytes);
}

ExecutionRequest operations_request() {
  ExecutionRequest request;
  request.diagnostics = true;
  request.request_id = kRequestId;
  request.connection_id = kIdA;
  request.session_token = "q2Jx7nVd0Ew5LkTzR8mYc3HfA9sPuG4bN1oWiX6eDyZ";
  request.connection_token = counting_token();
  request.lock_epoch = 3;
  request.command = ExecutionCommand{OperationsCommand{}};
  return request;
}

TEST(ExecutionCommand, GoldenTextBothWays) {
  const auto lines = test::golden("commands");
  const auto cases = golden_commands();
  ASSERT_EQ(lines.size(), cases.size());
  std::vector<CommandKind> seen;
  for (const GoldenCommand& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(lines.contains(c.name));
    EXPECT_EQ(canonical(c.command), lines.at(c.name));
    auto back = read_command(lines.at(c.name));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.command);
    seen.push_back(c.command.kind());
  }
  for (std::size_t k = 0; k < std::size(kCommandNames); ++k) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<CommandKind>(k)), seen.end())
        << kCommandNames[k];
  }
}

TEST(ExecutionCommand, AcceptedFormsWriteBackCanonically) {
  const auto lines = test::golden("commands");
  constexpr const char* kId = "018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071";
  const std::string field = R"("field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4")";
  const struct {
    std::string input;
    const char* golden;
  } rows[] = {
      {R"({"action":"connection_status"})", "connection_status_default"},
      {R"({"action":"fields"})", "fields_first"},
      {R"({"action":"fields","after":null})", "fields_first"},
      {R"({"after":null,"action":"operations"})", "operations_first"},
      {R"({"action":"projects","whatever":[1,{"x":null}],"after":"no"})", "projects"},
      {R"(["projects"])", "projects"},
      {R"({"action":"result","attempt_id":")" + std::string(kId) + R"("})", "result"},
      {R"({"action":"result","attempt_id":"018F2B3C-4D5E-7F60-8A1B-2C3D4E5F6071"})", "result"},
      {R"({"action":"result","attempt_id":"{018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071}"})", "result"},
      {R"({"action":"result","attempt_id":"urn:uuid:018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"})",
       "result"},
      {R"({"action":"result","attempt_id":"018F2B3C4D5E7F608A1B2C3D4E5F6071"})", "result"},
      {R"(["result",")" + std::string(kId) + R"("])", "result"},
      {R"(["stop",")" + std::string(kId) + R"("])", "stop"},
      {R"({"action":"shared_value","field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4",)"
       R"("revision":"2d8c3e4f-5061-4c7d-ae8f-90a1b2c3d4e5","offset":8192})",
       "shared_value"},
      {R"({"action":"run",)" + field +
           R"(,"tool":{"program":"/usr/bin/env","cwd":"/home/dev","env_name":"API_KEY"}})",
       "run_minimal"},
      {R"({"action":"run",)" + field +
           R"(,"tool":{"program":"/usr/bin/env","cwd":"/home/dev","env_name":"API_KEY",)"
           R"("carrier":"env","distro":null,"group":null,"hosts":[],"bindings":[],"args":[]}})",
       "run_minimal"},
      {R"({"action":"run",)" + field + R"(,"tool":["/usr/bin/env",[],"/home/dev","API_KEY"]})",
       "run_minimal"},
      {R"({"action":"send",)" + field +
           R"(,"request":{"method":"GET","url":"https://api.example.com/"}})",
       "send_bare"},
      {R"({"action":"send",)" + field +
           R"(,"request":{"url":"https://api.example.com/","headers":[],"body":null,"method":"GET"}})",
       "send_bare"},
      {R"({"action":"execute","grant_id":"3e9d4f50-6172-4d8e-bf90-a1b2c3d4e5f6",)"
       R"("input":{"request":{"method":"POST","url":"https://api.example.com/v1/items",)"
       R"("headers":[["Authorization","Bearer {{tmbl}}"],["Accept","*/*"]],)"
       R"("body":"{\"name\":\"x\"}"},"operation":1}})",
       "execute_send"},
      {R"({"action":"execute","grant_id":"3e9d4f50-6172-4d8e-bf90-a1b2c3d4e5f6",)"
       R"("input":[0,["--verbose","a b"]]})",
       "execute_run"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto command = read_command(row.input);
    ASSERT_TRUE(command.has_value()) << command.error();
    EXPECT_EQ(canonical(*command), lines.at(row.golden));
  }
  // A run input without members: no arguments, not a session.
  auto bare = read_command(
      R"({"action":"execute","grant_id":"3e9d4f50-6172-4d8e-bf90-a1b2c3d4e5f6","input":{"operation":"run"}})");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(std::get<ExecuteCommand>(bare->value).input, ai::OperationWireInput::run({}, false));
}

TEST(ExecutionCommand, RefusedForms) {
  const std::string field = R"("field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4")";
  const std::string attempt = R"("attempt_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071")";
  const std::string tool = R"("program":"/bin/true","cwd":"/","env_name":"K")";
  const std::string grant = R"("grant_id":"3e9d4f50-6172-4d8e-bf90-a1b2c3d4e5f6")";
  const std::string all_names =
      "one of `connection_status`, `projects`, `project`, `fields`, `shared_fields`, "
      "`shared_value`, `operations`, `execute`, `result`, `run`, `send`, `stop`";
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } rows[] = {
      {"wrong case", R"({"action":"Run"})", "unknown variant `Run`, expected " + all_names},
      {"tag as number", R"({"action":9})",
       "invalid type: integer `9`, expected variant identifier"},
      {"no tag", R"({"after":null})", "missing field `action`"},
      {"tag twice", R"({"action":"stop","action":"stop"})", "repeated key"},
      {"not an object", R"("fields")",
       "invalid type: string \"fields\", expected internally tagged enum ExecutionCommand"},
      {"null", "null",
       "invalid type: unit value, expected internally tagged enum ExecutionCommand"},
      {"unknown key", R"({"action":"fields","extra":1})",
       "unknown field `extra`, expected `action` or `after`"},
      {"projects array extra", R"(["projects",1])",
       "invalid length 2, expected fewer elements in array"},
      {"wait fraction", "{\"action\":\"result\"," + attempt + ",\"wait_ms\":1.5}",
       "invalid type: floating point `1.5`, expected u64"},
      {"wait negative", "{\"action\":\"result\"," + attempt + ",\"wait_ms\":-1}",
       "invalid value: integer `-1`, expected u64"},
      {"wait string", "{\"action\":\"result\"," + attempt + ",\"wait_ms\":\"5\"}",
       "invalid type: string \"5\", expected u64"},
      {"wait 2^64", "{\"action\":\"result\"," + attempt + ",\"wait_ms\":18446744073709551616}",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"no revision",
       R"({"action":"shared_value","field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4"})",
       "missing field `revision`"},
      {"after not uuid", R"({"action":"operations","after":"x"})",
       "invalid value: string \"x\", expected a formatted UUID string"},
      {"no env_name",
       "{\"action\":\"run\"," + field +
           R"(,"tool":{"program":"/bin/true","cwd":"/","group":null}})",
       "missing field `env_name`"},
      {"carrier wrong case",
       "{\"action\":\"run\"," + field + ",\"tool\":{" + tool + R"(,"carrier":"Env"}})",
       "unknown variant `Env`, expected one of `env`, `file`, `proxy`, `agent`"},
      {"carrier ssh",
       "{\"action\":\"run\"," + field + ",\"tool\":{" + tool + R"(,"carrier":"ssh"}})",
       "unknown variant `ssh`, expected one of `env`, `file`, `proxy`, `agent`"},
      {"group not uuid",
       "{\"action\":\"run\"," + field + ",\"tool\":{" + tool + R"(,"group":"g"}})",
       "invalid value: string \"g\", expected a formatted UUID string"},
      {"unknown tool key",
       "{\"action\":\"run\"," + field + ",\"tool\":{" + tool + R"(,"shell":true}})",
       "unknown field `shell`, expected one of `program`, `args`, `cwd`, `env_name`, `bindings`, "
       "`distro`, `session`, `group`, `carrier`, `hosts`"},
      {"header object",
       "{\"action\":\"send\"," + field +
           R"(,"request":{"method":"GET","url":"https://a.example/",)"
           R"("headers":[{"name":"a","value":"b"}]}})",
       "invalid type: map, expected a tuple of size 2"},
      {"header single",
       "{\"action\":\"send\"," + field +
           R"(,"request":{"method":"GET","url":"https://a.example/","headers":[["a"]]}})",
       "invalid length 1, expected a tuple of size 2"},
      {"header triple",
       "{\"action\":\"send\"," + field +
           R"(,"request":{"method":"GET","url":"https://a.example/",)"
           R"("headers":[["a","b","c"]]}})",
       "invalid length 3, expected a tuple of size 2"},
      {"headers null",
       "{\"action\":\"send\"," + field +
           R"(,"request":{"method":"GET","url":"https://a.example/","headers":null}})",
       "invalid type: unit value, expected a sequence"},
      {"input index 2", "{\"action\":\"execute\"," + grant + R"(,"input":{"operation":2}})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"input without tag", "{\"action\":\"execute\"," + grant + R"(,"input":{"args":[]}})",
       "missing field `operation`"},
      {"input unknown key",
       "{\"action\":\"execute\"," + grant + R"(,"input":{"operation":"run","request":{}}})",
       "unknown field `request`, expected one of `operation`, `args`, `session`"},
      {"input send over http",
       "{\"action\":\"execute\"," + grant +
           R"(,"input":{"operation":"send","request":{"method":"GET","url":"http://api.example.com/"}}})",
       "URL must be an absolute address starting with https"},
      {"input send banned header",
       "{\"action\":\"execute\"," + grant +
           R"(,"input":{"operation":"send","request":{"method":"GET","url":"https://api.example.com/",)"
           R"("headers":[["Content-Length","1"]]}}})",
       "Check the header name and value"},
      {"trailing text", R"({"action":"projects"} {})", "trailing characters"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto command = read_command(row.input);
    ASSERT_FALSE(command.has_value()) << canonical(*command);
    EXPECT_EQ(command.error(), row.error);
  }
  // The same request that an execute input refuses reads as a send command: its rules are the
  // relay's to apply there.
  EXPECT_TRUE(read_command("{\"action\":\"send\"," + field +
                           R"(,"request":{"method":"GET","url":"http://api.example.com/"}})")
                  .has_value());
}

TEST(ExecutionRequest, GoldenLinesBothWays) {
  const auto lines = test::golden("requests");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(test::written(operations_request(), write_execution_request), lines.at("operations"));

  ExecutionRequest defaults;
  defaults.protocol = 5;  // read here; refusing it is the server's step
  defaults.request_id = kIdB;
  defaults.connection_id = kIdC;
  std::array<std::uint8_t, 32> half{};
  std::fill(half.begin(), half.begin() + 16, 0xff);
  defaults.connection_token = Key32(half);
  defaults.lock_epoch = UINT64_MAX;
  defaults.command = ExecutionCommand{ProjectsCommand{}};
  EXPECT_EQ(test::written(defaults, write_execution_request), lines.at("defaults"));

  auto read_back = parse_execution_request(lines.at("operations"));
  ASSERT_TRUE(read_back.has_value()) << read_back.error().message;
  EXPECT_EQ(*read_back, operations_request());
  auto read_defaults = parse_execution_request(lines.at("defaults") + " \t\r\n");
  ASSERT_TRUE(read_defaults.has_value()) << read_defaults.error().message;
  EXPECT_EQ(*read_defaults, defaults);
}

TEST(ExecutionRequest, AcceptedAndRefusedLines) {
  const std::string line = test::golden("requests").at("operations");
  auto with = [&](std::string_view from, std::string_view to) {
    std::string out = line;
    const auto at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return out.replace(at, from.size(), to);
  };
  std::string token31 = "[0";
  for (int i = 1; i < 31; ++i) token31 += "," + std::to_string(i);
  const std::string token_text = R"("connection_token":)";

  // Without diagnostics: false. The command may come before the envelope's other members.
  auto no_diagnostics = parse_execution_request(with(R"("diagnostics":true,)", ""));
  ASSERT_TRUE(no_diagnostics.has_value()) << no_diagnostics.error().message;
  EXPECT_FALSE(no_diagnostics->diagnostics);

  const struct {
    const char* name;
    std::string input;
    std::string error;
  } rows[] = {
      {"unknown key", with(R"("lock_epoch":3)", R"("lock_epoch":3,"deadline_ms":1)"),
       "unknown field `deadline_ms`, expected one of `diagnostics`, `protocol`, `request_id`, "
       "`connection_id`, `session_token`, `connection_token`, `lock_epoch`, `command`"},
      {"repeated key", with(R"("lock_epoch":3)", R"("lock_epoch":3,"lock_epoch":3)"),
       "repeated key"},
      {"31 token bytes", with(token_text + token31 + ",31]", token_text + token31 + "]"),
       "invalid length 31, expected an array of 32 bytes"},
      {"33 token bytes", with(token_text + token31 + ",31]", token_text + token31 + ",31,32]"),
       "invalid length 33, expected an array of 32 bytes"},
      {"token byte 256", with("29,30,31]", "29,30,256]"),
       "invalid value: element 31, expected an integer from 0 to 255"},
      {"token as string", with(token_text + token31 + ",31]", token_text + R"("AAEC")"),
       "invalid type: string, expected an array of 32 bytes"},
      {"protocol negative", with(R"("protocol":6)", R"("protocol":-1)"),
       "invalid value: integer `-1`, expected u32"},
      {"protocol fraction", with(R"("protocol":6)", R"("protocol":1.5)"),
       "invalid type: floating point `1.5`, expected u32"},
      {"protocol past u32", with(R"("protocol":6)", R"("protocol":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"epoch 2^64", with(R"("lock_epoch":3)", R"("lock_epoch":18446744073709551616)"),
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"token not text",
       with(R"("session_token":"q2Jx7nVd0Ew5LkTzR8mYc3HfA9sPuG4bN1oWiX6eDyZ")",
            R"("session_token":7)"),
       "invalid type: integer `7`, expected a string"},
      {"no command", with(R"(,"command":{"action":"operations","after":null})", ""),
       "missing field `command`"},
      {"command refused", with(R"("action":"operations")", R"("action":"Operations")"),
       "unknown variant `Operations`, expected one of `connection_status`, `projects`, "
       "`project`, `fields`, `shared_fields`, `shared_value`, `operations`, `execute`, "
       "`result`, `run`, `send`, `stop`"},
      {"second object", line + "\n" + line, "trailing characters"},
      {"not json", "{\"diagnostics\":", "unexpected end of input"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto request = parse_execution_request(row.input);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message, row.error);
  }
}

TEST(ExecutionRequest, TokensAreWipedWhenReleased) {
  // A short session token sits inside the string object; the request's own wipe must reach it.
  alignas(ExecutionRequest) unsigned char storage[sizeof(ExecutionRequest)];
  auto* request = new (storage) ExecutionRequest();
  request->session_token = "short-token";
  request->connection_token = counting_token();
  request->~ExecutionRequest();
  const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
  EXPECT_EQ(bytes.find("short-token"), std::string_view::npos);
  EXPECT_EQ(bytes.find(std::string_view("\x10\x11\x12\x13\x14\x15\x16\x17", 8)),
            std::string_view::npos);
}

TEST(ExecutionDigests, MatchPythonHashlib) {
  const auto command_digests = test::python_digests("commands", "text");
  const auto cases = golden_commands();
  ASSERT_EQ(command_digests.size(), cases.size());
  for (const GoldenCommand& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crypto::hex_lower(execution_command_digest(c.command)), command_digests.at(c.name));
  }
  const auto token_digests = test::python_digests("requests", "token");
  ASSERT_EQ(token_digests.size(), 2u);
  EXPECT_EQ(crypto::hex_lower(connection_token_digest(counting_token())),
            token_digests.at("operations"));
  // Equal commands read from different texts have one digest.
  auto upper =
      read_command(R"({"attempt_id":"{018F2B3C-4D5E-7F60-8A1B-2C3D4E5F6071}","action":"result"})");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(crypto::hex_lower(execution_command_digest(*upper)), command_digests.at("result"));
}

}  // namespace
}  // namespace tamberlyn::broker
