// The server's answers request by request: the agreed protocol version, the server
// information with its icon and instructions, the protocol-metadata checks, the methods it
// does not offer, and the routing of tool calls.
#include "mcp/requests.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "mcp/server_info.h"

namespace tamberlyn::mcp {
namespace {

ClientMessage request(const std::string& frame) {
  DecodedFrame d = decode_client_frame(frame);
  EXPECT_EQ(d.verdict, FrameVerdict::Message) << frame;
  return std::move(d.message);
}

std::string initialize_frame(std::string_view version) {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
         std::string(version) +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
}

std::string frame(std::string_view method, std::string_view params = "") {
  std::string f = R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + "\"";
  if (!params.empty()) f += ",\"params\":" + std::string(params);
  return f + "}";
}

std::string meta(std::string_view version, bool capabilities = true) {
  std::string m = R"({"_meta":{"io.modelcontextprotocol/protocolVersion":")" +
                  std::string(version) + "\"";
  if (capabilities) m += R"(,"io.modelcontextprotocol/clientCapabilities":{})";
  return m + "}}";
}

json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

struct Fixture : testing::Test {
  McpSession session{std::nullopt, absent_broker()};

  McpAnswer answer(const std::string& text) { return handle_mcp_request(session, request(text)); }

  json::Value result(const std::string& text) {
    McpAnswer a = answer(text);
    if (auto* call = std::get_if<PendingToolCall>(&a)) {
      ToolCallContext ctx{session.connection_id(), session.broker(), CancelToken(), nullptr};
      return parse(tool_result_json(call->body(ctx), call->result_type_complete));
    }
    const auto* r = std::get_if<std::string>(&a);
    EXPECT_NE(r, nullptr) << text;
    return r != nullptr ? parse(*r) : json::Value();
  }

  RpcError error(const std::string& text) {
    McpAnswer a = answer(text);
    const auto* e = std::get_if<RpcError>(&a);
    EXPECT_NE(e, nullptr) << text;
    return e != nullptr ? *e : RpcError{};
  }
};

using Requests = Fixture;

TEST_F(Requests, InitializeEchoesKnownVersionsBeforeTheFutureOne) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"},
      {"2025-06-18 ", "2025-11-25"}, {"", "2025-11-25"},
  };
  const std::string reference = std::get<std::string>(answer(initialize_frame("2025-11-25")));
  for (const auto& [asked, agreed] : cases) {
    SCOPED_TRACE(std::string(asked));
    const std::string got = std::get<std::string>(answer(initialize_frame(asked)));
    std::string expected = reference;
    expected.replace(expected.find("2025-11-25"), 10, agreed);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(Requests, ServerInformationHasItsMembersInOrder) {
  const std::string info = build_server_info();
  const json::Value v = parse(info);
  EXPECT_TRUE(info.starts_with(
      R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"tamberlyn","title":"Tamberlyn","version":"0.1.54","icons":[{"src":"data:image/png;base64,)"))
      << info;
  EXPECT_NE(info.find(R"(","mimeType":"image/png","sizes":["32x32"]}]},"instructions":")"),
            std::string::npos);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v["serverInfo"].size(), 4u);

  // The icon is the PNG carried in the program: 721 bytes, 32 by 32, 8-bit RGBA.
  const auto& src = v["serverInfo"]["icons"][0]["src"].get_ref<const json::Value::string_t&>();
  const std::string_view prefix = "data:image/png;base64,";
  auto png = base64_decode(std::string_view(src.data(), src.size()).substr(prefix.size()),
                           Base64Variant::Standard);
  ASSERT_TRUE(png);
  ASSERT_EQ(png->size(), 721u);
  EXPECT_TRUE(std::equal(png->begin(), png->end(), server_icon_png().begin()));
  const std::vector<std::uint8_t> header(png->begin(), png->begin() + 26);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
                                               0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 32, 0, 0, 0,
                                               32, 8, 6}));

  const std::string instructions = server_instructions();
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 5);
  EXPECT_TRUE(instructions.starts_with("Use Tamberlyn for secrets without reading them."));
  EXPECT_TRUE(instructions.ends_with("Project contents/results reach the AI."));
  EXPECT_EQ(v["instructions"], json::Value(instructions));
}

TEST_F(Requests, MetadataChecksComeBeforeTheAnswer) {
  const RpcError unsupported = error(frame("tools/list", meta("2099-01-01")));
  EXPECT_EQ(unsupported.code, -32022);
  EXPECT_EQ(unsupported.message, "Unsupported protocol version");
  EXPECT_EQ(unsupported.data,
            R"({"requested":"2099-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]})");
  // Even a request that would otherwise be fine, or one this server does not offer.
  EXPECT_EQ(error(frame("no/such", meta("2025-13-01"))).code, -32022);

  const std::string both =
      "request _meta is missing or has malformed required fields: "
      "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities";
  EXPECT_EQ(error(frame("server/discover")), (RpcError{-32602, both, std::nullopt}));
  EXPECT_EQ(error(frame("tools/list", meta("2026-07-28", false))).message,
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/clientCapabilities");
  EXPECT_EQ(error(frame("tools/list",
                        R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"roots":1}}})"))
                .message,
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/clientCapabilities");

  const json::Value discovered = result(frame("server/discover", meta("2025-11-25")));
  EXPECT_EQ(discovered["supportedVersions"],
            parse(R"(["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"])"));
  EXPECT_EQ(discovered["serverInfo"]["name"], json::Value("tamberlyn"));

  // A session opened without initialize needs the metadata on every request.
  session.mark_opened_without_initialize();
  EXPECT_EQ(error(frame("ping")).message, both);
  EXPECT_EQ(result(frame("ping", meta("2025-06-18"))), json::Value::object());
}

TEST_F(Requests, ResultTypeFollowsTheEffectiveVersion) {
  auto has_result_type = [&](const std::string& text) {
    return result(text).contains("resultType");
  };
  EXPECT_FALSE(has_result_type(frame("tools/list")));
  EXPECT_TRUE(has_result_type(frame("tools/list", meta("2026-07-28"))));
  EXPECT_EQ(result(frame("tools/list", meta("2026-07-28")))["resultType"], json::Value("complete"));
  (void)answer(initialize_frame("2025-06-18"));
  EXPECT_FALSE(has_result_type(frame("tools/list")));
  EXPECT_FALSE(has_result_type(frame("tools/call", R"({"name":"tamberlyn_status"})")));
  // The version the client asked for in initialize counts, not the one it was given.
  (void)answer(initialize_frame("2026-07-28"));
  EXPECT_TRUE(has_result_type(frame("tools/list")));
  EXPECT_TRUE(has_result_type(frame("tools/call", R"({"name":"tamberlyn_status"})")));
  EXPECT_FALSE(parse(std::get<std::string>(answer(initialize_frame("2026-07-28"))))
                   .contains("resultType"));
}

TEST_F(Requests, MethodsNotOfferedGetEmptyListsOrMethodNotFound) {
  EXPECT_EQ(result(frame("ping")), json::Value::object());
  EXPECT_EQ(result(frame("prompts/list")), parse(R"({"prompts":[]})"));
  EXPECT_EQ(result(frame("resources/list")), parse(R"({"resources":[]})"));
  EXPECT_EQ(result(frame("resources/templates/list")), parse(R"({"resourceTemplates":[]})"));
  EXPECT_EQ(result(frame("completion/complete",
                         R"({"ref":{"type":"ref/prompt","name":"x"},"argument":{"name":"a","value":"b"}})")),
            parse(R"({"completion":{"values":[]}})"));
  for (const char* method :
       {"prompts/get", "resources/read", "resources/subscribe", "resources/unsubscribe",
        "logging/setLevel", "subscriptions/listen", "tasks/get", "tasks/update", "tasks/cancel",
        "no/such/method", "sampling/createMessage"}) {
    SCOPED_TRACE(method);
    std::string params;
    if (std::string_view(method) == "prompts/get") params = R"({"name":"p"})";
    if (std::string_view(method).starts_with("resources/")) params = R"({"uri":"file:///x"})";
    if (std::string_view(method) == "logging/setLevel") params = R"({"level":"info"})";
    EXPECT_EQ(error(frame(method, params)), (RpcError{-32601, method, std::nullopt}));
  }
}

TEST_F(Requests, ToolsListsElevenToolsInNameOrder) {
  const json::Value list = result(frame("tools/list", R"({"cursor":"ignored"})"));
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> names;
  for (const json::Value& t : list["tools"]) {
    const auto& n = t["name"].get_ref<const json::Value::string_t&>();
    names.emplace_back(n.data(), n.size());
    EXPECT_EQ(t.size(), 4u);
    for (const char* absent : {"title", "outputSchema", "icons", "_meta"}) {
      EXPECT_FALSE(t.contains(absent)) << absent;
    }
    EXPECT_FALSE(t["inputSchema"].contains("title"));
    EXPECT_FALSE(t["annotations"].contains("idempotentHint"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "tamberlyn_fields", "tamberlyn_operations", "tamberlyn_project",
                       "tamberlyn_projects", "tamberlyn_read_shared_field", "tamberlyn_result",
                       "tamberlyn_run", "tamberlyn_send", "tamberlyn_shared_fields",
                       "tamberlyn_status", "tamberlyn_stop"}));
  EXPECT_EQ(std::get<std::string>(answer(frame("tools/list"))),
            std::get<std::string>(answer(frame("tools/list"))));
  // The two tools over one record share one schema object.
  const ToolRouter table = build_tool_router();
  EXPECT_EQ(table.at("tamberlyn_shared_fields").tool.input_schema,
            table.at("tamberlyn_operations").tool.input_schema);
  EXPECT_EQ(table.at("tamberlyn_status").tool.input_schema,
            table.at("tamberlyn_projects").tool.input_schema);
  EXPECT_EQ(build_tool_router().at("tamberlyn_run").tool.input_schema,
            table.at("tamberlyn_run").tool.input_schema);
}

TEST_F(Requests, ToolCallsAnswerTextOrInvalidParams) {
  for (const char* name : {"TAMBERLYN_STATUS", "tamberlyn_status ", "tamberlyn", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error(frame("tools/call", std::string(R"({"name":")") + name + "\"}")),
              (RpcError{-32602, "tool not found", std::nullopt}));
  }
  const RpcError bad = error(frame("tools/call", R"({"name":"tamberlyn_run","arguments":{}})"));
  EXPECT_EQ(bad, (RpcError{-32602, "failed to deserialize parameters: missing field `program`",
                           std::nullopt}));
  EXPECT_EQ(error(frame("tools/call",
                        R"({"name":"tamberlyn_stop","arguments":{"attempt_id":"a","attempt_id":"b"}})"))
                .message,
            "failed to deserialize parameters: duplicate field `attempt_id`");
  // A repeat outside the arguments is no fault of theirs.
  EXPECT_TRUE(std::holds_alternative<PendingToolCall>(
      answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","name":"tamberlyn_projects"}})")));

  // Without a connection the broker call is refused, as an ordinary result.
  const json::Value denied =
      result(frame("tools/call", R"({"name":"tamberlyn_stop","arguments":{"attempt_id":"0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e"}})"));
  EXPECT_EQ(denied["isError"], json::Value(false));
  ASSERT_EQ(denied["content"].size(), 1u);
  EXPECT_EQ(denied["content"][0]["type"], json::Value("text"));
  const json::Value receipt = parse(std::string(
      denied["content"][0]["text"].get_ref<const json::Value::string_t&>().c_str()));
  EXPECT_EQ(receipt["code"], json::Value("DENIED"));
  EXPECT_EQ(receipt["reason"], json::Value("access_denied"));
  // Arguments are optional for the tools that take none, and ignored when given.
  EXPECT_EQ(result(frame("tools/call", R"({"name":"tamberlyn_status","arguments":{"x":1}})"))["isError"],
            json::Value(false));
}

}  // namespace
}  // namespace tamberlyn::mcp
