// The agent channel's records and the runtime descriptor: exact bytes of the writers, the
// readers' strictness (unknown, repeated and missing members, unknown words), and the refusal
// receipt.
#include "broker/agent.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broker/descriptor.h"
#include "broker/receipt.h"
#include "common/json.h"
#include "support/execution_records.h"

namespace tamberlyn::broker {
namespace {

using test::kIdA;
using test::kIdB;
using test::kRequestId;

constexpr std::string_view kToken = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

BrokerRequest sample_request() {
  BrokerRequest r;
  r.diagnostics = true;
  r.request_id = kRequestId;
  r.action = AgentAction::List;
  r.session_token = SecretString(kToken);
  r.lock_epoch = 7;
  return r;
}

TEST(BrokerRequest, WritesSixMembersInOrderAndReadsThemBack) {
  const std::string line = test::written(sample_request(), write_broker_request);
  EXPECT_EQ(line,
            R"({"diagnostics":true,"protocol":5,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071",)"
            R"("action":"list","session_token":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",)"
            R"("lock_epoch":7})");
  auto back = parse_broker_request(line + "\r\n");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_TRUE(back->diagnostics);
  EXPECT_EQ(back->request_id, kRequestId);
  EXPECT_EQ(back->action, AgentAction::List);
  EXPECT_EQ(std::string_view(back->session_token.data(), back->session_token.size()), kToken);
  EXPECT_EQ(back->lock_epoch, 7u);
}

TEST(BrokerRequest, ReaderTable) {
  const std::string id = R"("request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071")";
  const std::string rest = R"("session_token":"t","lock_epoch":1)";
  struct Row {
    const char* name;
    std::string line;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"diagnostics absent", "{\"protocol\":5," + id + ",\"action\":\"status\"," + rest + "}", true},
      {"array form", R"([false,5,"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","status","t",1])", true},
      {"extra key", "{\"protocol\":5," + id + ",\"action\":\"status\"," + rest + ",\"x\":1}", false},
      {"repeated key",
       "{\"protocol\":5,\"protocol\":5," + id + ",\"action\":\"status\"," + rest + "}", false},
      {"missing lock_epoch",
       "{\"protocol\":5," + id + R"(,"action":"status","session_token":"t"})", false},
      {"unknown action", "{\"protocol\":5," + id + ",\"action\":\"Status\"," + rest + "}", false},
      {"protocol as text", "{\"protocol\":\"5\"," + id + ",\"action\":\"list\"," + rest + "}",
       false},
      {"text after the object",
       "{\"protocol\":5," + id + ",\"action\":\"status\"," + rest + "} x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_broker_request(row.line).has_value(), row.ok);
  }
  // The protocol is the server's check, not the reader's.
  auto six = parse_broker_request("{\"protocol\":6," + id + ",\"action\":\"status\"," + rest + "}");
  ASSERT_TRUE(six);
  EXPECT_EQ(six->protocol, 6u);
}

TEST(AgentReceipt, WriterLeavesOutWhatIsEmptyAndReaderTakesNulls) {
  AgentReceipt ok;
  ok.request_id = kRequestId;
  ok.action = AgentAction::List;
  EXPECT_EQ(test::written(ok, write_agent_receipt),
            R"({"protocol":5,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","action":"list",)"
            R"("code":"OK"})");

  AgentReceipt full = ok;
  full.fields = {AgentFieldView{kIdA, "API 토큰", "", vault::FieldKind::Text, "Build", kIdB}};
  full.connection = ConnectionInfo{kIdB, ConnectionState::Approved};
  full.reason = ai::DenialReason::AccessDenied;
  full.detail = "d";
  const std::string line = test::written(full, write_agent_receipt);
  auto back = parse_agent_receipt(line);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, full);

  auto nulls = parse_agent_receipt(
      R"({"protocol":5,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","action":"status",)"
      R"("code":"LOCKED","reason":null,"detail":null,"connection":null})");
  ASSERT_TRUE(nulls) << nulls.error().message;
  EXPECT_EQ(nulls->code, AgentStatusCode::Locked);
  EXPECT_TRUE(nulls->fields.empty());
  EXPECT_FALSE(nulls->reason || nulls->detail || nulls->connection);

  EXPECT_FALSE(parse_agent_receipt(R"({"protocol":5,"request_id":"018f2b3c-4d5e-7f60-8a1b-)"
                                   R"(2c3d4e5f6071","action":"status","code":"ACCEPTED"})"));
  EXPECT_FALSE(parse_agent_receipt(R"({"protocol":5,"request_id":"018f2b3c-4d5e-7f60-8a1b-)"
                                   R"(2c3d4e5f6071","action":"status","code":"OK","extra":1})"));
  EXPECT_FALSE(parse_agent_receipt(""));
}

TEST(AgentReceipt, RefusalsCarryTheDenialTextOnlyWhenDenied) {
  for (std::uint8_t n = 0; n < 8; ++n) {
    const auto code = static_cast<AgentStatusCode>(n);
    SCOPED_TRACE(std::string(agent_status_code_name(code)));
    const AgentReceipt r = make_agent_error_receipt(kRequestId, AgentAction::Status, code);
    EXPECT_EQ(r.protocol, 5u);
    EXPECT_TRUE(r.fields.empty());
    EXPECT_FALSE(r.connection);
    if (code == AgentStatusCode::Denied) {
      EXPECT_EQ(r.reason, ai::DenialReason::AccessDenied);
      ASSERT_TRUE(r.detail);
      EXPECT_EQ(r.detail->size(), 141u);
      EXPECT_EQ(*r.detail, denial_detail(ai::DenialReason::AccessDenied));
    } else {
      EXPECT_FALSE(r.reason || r.detail);
    }
  }
  // The execution channel's numbering: one up past ACCEPTED.
  EXPECT_EQ(to_broker_status_code(AgentStatusCode::Ok), ai::BrokerStatusCode::Ok);
  EXPECT_EQ(to_broker_status_code(AgentStatusCode::Unavailable), ai::BrokerStatusCode::Unavailable);
  EXPECT_EQ(to_broker_status_code(AgentStatusCode::Denied), ai::BrokerStatusCode::Denied);
  EXPECT_EQ(to_broker_status_code(AgentStatusCode::RateLimited), ai::BrokerStatusCode::RateLimited);
}

TEST(RuntimeDescriptor, ExactBytesAndStrictReader) {
  RuntimeDescriptor d;
  d.endpoint = "/home/u/.local/share/com.wendrop.tamberlyn/runtime/broker.sock";
  d.endpoint_kind = "filesystem";
  d.session_token = SecretString(kToken);
  d.expires_at_ms = 18'446'744'073'709'551'615u;
  d.lock_epoch = 3;
  const std::string text = test::written(d, write_runtime_descriptor);
  EXPECT_EQ(text,
            R"({"protocol":5,"endpoint":"/home/u/.local/share/com.wendrop.tamberlyn/runtime/broker.sock",)"
            R"("endpoint_kind":"filesystem","session_token":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",)"
            R"("expires_at_ms":18446744073709551615,"lock_epoch":3})");
  auto back = parse_runtime_descriptor(as_bytes(text));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->expires_at_ms, d.expires_at_ms);
  EXPECT_EQ(back->endpoint, d.endpoint);

  const std::string missing = text.substr(0, text.find(",\"lock_epoch\"")) + "}";
  const std::string extra = text.substr(0, text.size() - 1) + ",\"x\":null}";
  const std::string repeated = text.substr(0, text.size() - 1) + ",\"lock_epoch\":3}";
  for (const std::string& bad : {missing, extra, repeated, text + "x"}) {
    EXPECT_FALSE(parse_runtime_descriptor(as_bytes(bad))) << bad;
  }
}

}  // namespace
}  // namespace tamberlyn::broker
