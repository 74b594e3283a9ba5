// The execution receipt and the records inside it: golden lines both ways, the fixed denial
// texts, the refusal receipts, and the forms the reader accepts and refuses.
#include "broker/receipt.h"

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/views_json.h"
#include "common/json.h"
#include "support/execution_records.h"

namespace tamberlyn::broker {
namespace {

using ai::BrokerStatusCode;
using ai::DenialReason;
using test::kIdA;
using test::kIdB;
using test::kIdC;
using test::kIdD;
using test::kRequestId;

ExecutionReceipt base(BrokerStatusCode code) {
  ExecutionReceipt r;
  r.request_id = kRequestId;
  r.code = code;
  return r;
}

struct GoldenReceipt {
  const char* name;
  ExecutionReceipt receipt;
};

std::vector<GoldenReceipt> golden_receipts() {
  std::vector<GoldenReceipt> out;
  out.push_back({"minimal", base(BrokerStatusCode::Ok)});
  out.push_back({"denied", make_execution_error_receipt(kRequestId, BrokerStatusCode::Denied)});
  {
    ExecutionReceipt r =
        set_receipt_reason(base(BrokerStatusCode::Denied), DenialReason::WrongVault);
    r.connection = ConnectionInfo{kIdA, ConnectionState::Unknown};
    out.push_back({"wrong_vault", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::Accepted);
    r.outcome = ExecutionOutcome::Pending;
    ToolResult running;
    running.running = true;
    r.tool_result = running;
    out.push_back({"accepted", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::ApprovalRequired);
    r.approval = ai::ApprovalStatus::Pending;
    out.push_back({"approval", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::Ok);
    r.shared_fields = {SharedField{kIdB, kIdC, "Public key", "Deploy", vault::FieldKind::File}};
    r.fields = {
        AgentFieldView{kIdB, "API 토큰", "", vault::FieldKind::Text, "Build \"ci\"", std::nullopt},
        AgentFieldView{kIdC, "Logo", "PNG", vault::FieldKind::Image, "Brand", kIdD},
    };
    r.operations = {
        AiOperationView{kIdD, kIdB, "API 토큰", "", "Build \"ci\"",
                        vault::OperationScope::send(vault::OriginScope{{"api.example.com"}})}};
    r.next_after = kIdD;
    r.server_time_ms = 1'712'345'678'901;
    out.push_back({"lists", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::Ok);
    r.project =
        R"({"entries":[{"directory":true,"name":"src"},{"directory":false,"name":"README.md"}],)"
        R"("next_after":null})";
    out.push_back({"project", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::Ok);
    SharedValue v;
    v.field_id = kIdB;
    v.revision = kIdC;
    v.total_bytes = 5;
    v.encoding = "utf8";
    v.value = "hello";
    r.shared_value = v;
    out.push_back({"shared_value", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::Ok);
    r.outcome = ExecutionOutcome::Completed;
    ToolResult t;
    t.exit_code = -1;
    t.log = "[REDACTED]\n";
    t.truncated = true;
    t.timed_out = true;
    t.log_withheld = true;
    t.withheld_reason = "The output repeated a bound value.";
    t.duration_ms = 1500;
    t.log_bytes = 65536;
    t.value_in_output = true;
    r.tool_result = t;
    r = set_receipt_detail(std::move(r), "Check the application's record before retrying.");
    r.connection = ConnectionInfo{kIdA, ConnectionState::Approved};
    out.push_back({"completed", r});
  }
  {
    ExecutionReceipt r = base(BrokerStatusCode::Ok);
    r.outcome = ExecutionOutcome::CheckRequired;
    r.send_result =
        SendResult{65535, "application/json; charset=utf-8", "{\"ok\":true}", false, 42, true};
    out.push_back({"sent", r});
  }
  return out;
}

std::string line_of(const ExecutionReceipt& receipt) {
  return test::written(receipt, write_execution_receipt);
}

TEST(ExecutionReceipt, GoldenLinesBothWays) {
  const auto lines = test::golden("receipts");
  const auto cases = golden_receipts();
  ASSERT_EQ(lines.size(), cases.size());
  for (const GoldenReceipt& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(lines.contains(c.name));
    EXPECT_EQ(line_of(c.receipt), lines.at(c.name));
    auto back = parse_execution_receipt(lines.at(c.name) + "  \r\n");
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, c.receipt);
  }
}

TEST(ExecutionReceipt, DenialTextsAndRefusalReceipts) {
  const std::size_t lengths[] = {141, 309, 218, 183, 228, 109, 219, 122};
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    const auto reason = static_cast<DenialReason>(i);
    SCOPED_TRACE(ai::denial_reason_word(reason));
    EXPECT_EQ(denial_detail(reason).size(), lengths[i]);
    EXPECT_TRUE(denial_detail(reason).ends_with("."));
  }
  EXPECT_EQ(denial_detail(DenialReason::SessionChanged),
            "The vault session changed. Check Tamberlyn's current lock and connection status "
            "before sending a new request.");

  for (std::size_t c = 0; c < std::size(ai::kBrokerStatusCodeNames); ++c) {
    const auto code = static_cast<BrokerStatusCode>(c);
    const ExecutionReceipt r = make_execution_error_receipt(kRequestId, code);
    ExecutionReceipt expected = base(code);
    if (code == BrokerStatusCode::Denied) {
      expected.reason = DenialReason::AccessDenied;
      expected.detail = std::string(denial_detail(DenialReason::AccessDenied));
    }
    EXPECT_EQ(r, expected) << ai::kBrokerStatusCodeNames[c];
    EXPECT_EQ(r.protocol, 6u);
  }

  // A reason replaces whatever detail was there; a detail leaves the reason alone.
  ExecutionReceipt r = set_receipt_detail(base(BrokerStatusCode::Denied), "Something else.");
  r = set_receipt_reason(std::move(r), DenialReason::SessionChanged);
  EXPECT_EQ(r.detail, std::string(denial_detail(DenialReason::SessionChanged)));
  EXPECT_EQ(r.detail->size(), 109u);
  r = set_receipt_detail(std::move(r), "Retry later.");
  EXPECT_EQ(r.reason, DenialReason::SessionChanged);
  EXPECT_EQ(r.detail, "Retry later.");
}

TEST(ExecutionReceipt, DefaultsAndNoneReadAndWriteAsAbsent) {
  const std::string head =
      R"({"protocol":6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","code":"OK")";
  const std::string minimal = head + "}";
  const std::string rows[] = {
      head + R"(,"detail":null,"outcome":null,"approval":null,"reason":null,"connection":null})",
      head + R"(,"project":null,"shared_value":null,"tool_result":null,"send_result":null})",
      head + R"(,"fields":[],"shared_fields":[],"operations":[],"next_after":null})",
      head + R"(,"server_time_ms":null})",
      R"({"code":"OK","request_id":"{018F2B3C-4D5E-7F60-8A1B-2C3D4E5F6071}","protocol":6})",
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    auto r = parse_execution_receipt(row);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, base(BrokerStatusCode::Ok));
    EXPECT_EQ(line_of(*r), minimal);
  }

  // Records inside: defaulted members read as their defaults.
  auto parsed = [](std::string_view text) { return *json::parse(text); };
  auto tool = read_tool_result(parsed(R"({"log":"x","truncated":false,"timed_out":true})"));
  ASSERT_TRUE(tool.has_value()) << tool.error().message;
  ToolResult expected_tool;
  expected_tool.log = "x";
  expected_tool.timed_out = true;
  EXPECT_EQ(*tool, expected_tool);
  EXPECT_EQ(
      test::written(*tool, write_tool_result),
      R"({"exit_code":null,"log":"x","truncated":false,"timed_out":true,"log_withheld":false,)"
      R"("duration_ms":0,"log_bytes":0,"value_in_output":false,"running":false})");

  auto send =
      read_send_result(parsed(R"({"status":204,"body":"","truncated":false,"duration_ms":3})"));
  ASSERT_TRUE(send.has_value()) << send.error().message;
  EXPECT_EQ(*send, (SendResult{204, std::nullopt, "", false, 3, false}));

  const std::string chunk =
      R"({"field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4","revision":)"
      R"("2d8c3e4f-5061-4c7d-ae8f-90a1b2c3d4e5","offset":0,"total_bytes":1,"encoding":"base64","value":"AA==")";
  auto last = read_shared_value(parsed(chunk + "}"));
  ASSERT_TRUE(last.has_value()) << last.error().message;
  EXPECT_EQ(last->next_offset, std::nullopt);
  EXPECT_EQ(last->media_type, std::nullopt);
  auto zero = read_shared_value(parsed(chunk + R"(,"next_offset":0,"media_type":"image/png"})"));
  ASSERT_TRUE(zero.has_value()) << zero.error().message;
  EXPECT_EQ(zero->next_offset, 0u);
  EXPECT_EQ(zero->media_type, "image/png");
}

TEST(ExecutionReceipt, RefusedLines) {
  const std::string head =
      R"({"protocol":6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","code":"OK")";
  const std::string tool = R"("tool_result":{"log":"","truncated":false,"timed_out":false)";
  const std::string send = R"("send_result":{"body":"","truncated":false)";
  const std::string field_view =
      R"("fields":[{"id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4","name":"n","description":"",)"
      R"("record":"r")";
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } rows[] = {
      {"no protocol", R"({"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"})",
       "missing field `protocol`"},
      {"no request id", R"({"protocol":6,"code":"OK"})", "missing field `request_id`"},
      {"no code", R"({"protocol":6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"})",
       "missing field `code`"},
      {"code twice", head + R"(,"code":"OK"})", "repeated key"},
      {"unknown key", head + R"(,"error":"x"})",
       "unknown field `error`, expected one of `protocol`, `request_id`, `code`, `shared_fields`, "
       "`fields`, `project`, `shared_value`, `operations`, `next_after`, `server_time_ms`, "
       "`outcome`, `approval`, `tool_result`, `send_result`, `detail`, `reason`, `connection`"},
      {"code null",
       R"({"protocol":6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","code":null})",
       "invalid type: unit value, expected enum BrokerStatusCode"},
      {"code lower case",
       R"({"protocol":6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","code":"ok"})",
       "unknown variant `ok`, expected one of `OK`, `ACCEPTED`, `LOCKED`, `UNAVAILABLE`, "
       "`EXPIRED`, `DENIED`, `RATE_LIMITED`, `INVALID_REQUEST`, `APPROVAL_REQUIRED`"},
      {"outcome word", head + R"(,"outcome":"DONE"})",
       "unknown variant `DONE`, expected one of `PENDING`, `COMPLETED`, `FAILED`, "
       "`CHECK_REQUIRED`"},
      {"approval word", head + R"(,"approval":"APPROVED"})",
       "unknown variant `APPROVED`, expected one of `PENDING`, `DENIED`, `EXPIRED`"},
      {"reason word", head + R"(,"reason":"Access_denied"})",
       "unknown variant `Access_denied`, expected one of `access_denied`, "
       "`credential_unavailable`, `registration_not_found`, `wrong_vault`, "
       "`credential_mismatch`, `session_changed`, `connection_not_approved`, "
       "`connection_request_denied`, `keychain_unavailable`, `keychain_locked`"},
      {"fields null", head + R"(,"fields":null})", "invalid type: unit value, expected a sequence"},
      {"detail number", head + R"(,"detail":1})", "invalid type: integer `1`, expected a string"},
      {"protocol negative",
       R"({"protocol":-6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","code":"OK"})",
       "invalid value: integer `-6`, expected u32"},
      {"server time fraction", head + R"(,"server_time_ms":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"next_after not uuid", head + R"(,"next_after":"soon"})",
       "invalid value: string \"soon\", expected a formatted UUID string"},
      {"second object", head + "}" + head + "}", "trailing characters"},
      {"trailing text", head + "} ok", "trailing characters"},
      {"tool extra key", head + "," + tool + R"(,"pid":1}})",
       "unknown field `pid`, expected one of `exit_code`, `log`, `truncated`, `timed_out`, "
       "`log_withheld`, `withheld_reason`, `duration_ms`, `log_bytes`, `value_in_output`, "
       "`running`"},
      {"tool no log", head + R"(,"tool_result":{"truncated":false,"timed_out":false}})",
       "missing field `log`"},
      {"exit code past i32", head + "," + tool + R"(,"exit_code":2147483648}})",
       "invalid value: integer `2147483648`, expected i32"},
      {"exit code below i32", head + "," + tool + R"(,"exit_code":-2147483649}})",
       "invalid value: integer `-2147483649`, expected i32"},
      {"withheld reason null", head + "," + tool + R"(,"withheld_reason":null}})",
       "invalid type: unit value, expected a string"},
      {"status past u16", head + "," + send + R"(,"status":65536,"duration_ms":1}})",
       "invalid value: integer `65536`, expected u16"},
      {"status negative", head + "," + send + R"(,"status":-1,"duration_ms":1}})",
       "invalid value: integer `-1`, expected u16"},
      {"send no duration", head + "," + send + R"(,"status":200}})", "missing field `duration_ms`"},
      {"state null",
       head +
           R"(,"connection":{"registration_id":"0b6a1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3","state":null}})",
       "invalid type: unit value, expected enum ConnectionState"},
      {"state word",
       head +
           R"(,"connection":{"registration_id":"0b6a1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3","state":"revoked"}})",
       "unknown variant `revoked`, expected one of `approved`, `pending`, `unknown`, `denied`"},
      {"kind word", head + "," + field_view + R"(,"kind":"video"}]})",
       "unknown variant `video`, expected one of `text`, `image`, `file`"},
      {"view extra key", head + "," + field_view + R"(,"kind":"file","icon":null}]})",
       "unknown field `icon`, expected one of `id`, `name`, `description`, `kind`, `record`, "
       "`record_id`"},
      {"scope operation",
       head + R"(,"operations":[{"grant_id":"3e9d4f50-6172-4d8e-bf90-a1b2c3d4e5f6",)"
              R"("field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4","name":"n","description":"",)"
              R"("record":"r","scope":{"operation":"exec","origin":{"hosts":[]}}}]})",
       "unknown variant `exec`, expected `run` or `send`"},
      {"shared value byte array",
       head + R"(,"shared_value":{"field_id":"1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4",)"
              R"("revision":"2d8c3e4f-5061-4c7d-ae8f-90a1b2c3d4e5","offset":0,"total_bytes":1,)"
              R"("encoding":"utf8","value":[104]}})",
       "invalid type: sequence, expected a string"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = parse_execution_receipt(row.input);
    ASSERT_FALSE(r.has_value()) << line_of(*r);
    EXPECT_EQ(r.error().message, row.error);
  }
}

TEST(ExecutionReceipt, WrittenListsAreNeverEmptyAndProjectIsCompact) {
  ExecutionReceipt r = base(BrokerStatusCode::Ok);
  r.fields = {};
  r.operations = {};
  EXPECT_EQ(line_of(r).find("fields"), std::string::npos);
  EXPECT_EQ(line_of(r).find("operations"), std::string::npos);
  EXPECT_EQ(line_of(r).find("detail"), std::string::npos);

  // A project answer read with white space and keys out of order is kept as compact text in
  // ascending key order.
  auto read = parse_execution_receipt(
      R"({"protocol":6,"request_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071","code":"OK",)"
      R"("project": { "written" : true, "revision" : "ab", "n": [1, -2, 2.5e0, "\u00e9\n"] } })");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->project, R"({"n":[1,-2,2.5,"é\n"],"revision":"ab","written":true})");
}

TEST(SharedValue, ValueIsWipedWhenReleased) {
  alignas(SharedValue) unsigned char storage[sizeof(SharedValue)];
  auto* value = new (storage) SharedValue();
  value->value = "pw-1234";  // short: inside the string object
  value->~SharedValue();
  const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
  EXPECT_EQ(bytes.find("pw-1234"), std::string_view::npos);
}

TEST(ExecutionReceipt, GoldenLinesReadAlikeInPython) {
  // Python's json module reads every golden line and writes the same bytes again: the lines
  // are canonical for an independent encoder too.
  for (const char* fixture : {"receipts", "requests", "commands"}) {
    SCOPED_TRACE(fixture);
    const auto lines = test::golden(fixture);
    const auto digests = test::python_digests(fixture, "plain");
    ASSERT_EQ(digests.size(), lines.size());
    for (const auto& [name, text] : lines) EXPECT_EQ(digests.at(name), "-") << name;
  }
}

}  // namespace
}  // namespace tamberlyn::broker
