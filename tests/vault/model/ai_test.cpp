#include "vault/model/ai.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "vault/model/body_helpers.h"

namespace tamberlyn::vault {
namespace {

using test::parse_keep_last;
using test::write_with;

constexpr std::string_view kA = "0000000a-0000-4000-8000-00000000000a";
constexpr std::string_view kB = "0000000b-0000-4000-8000-00000000000b";

using test::numbers;

std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }

const std::string kD32 = numbers(32, 7);
const std::string kSendScope = R"({"operation":"send","origin":{"hosts":["h"]}})";

std::string connection(std::string_view more = "", bool with_approval = true) {
  return R"({"id":)" + q(kA) + R"(,"device_id":"dev","vault_id":)" + q(kB) +
         R"(,"credential_digest":)" + kD32 + (with_approval ? R"(,"approval":"approved")" : "") +
         std::string(more) + "}";
}

// A grant object without its optional members, plus `more`.
std::string grant(std::string_view more = "", bool with_consumed = true) {
  return R"({"id":)" + q(kA) + R"(,"field_id":)" + q(kB) + R"(,"field_revision":)" + q(kA) +
         R"(,"operation_version":1,"scope":)" + kSendScope +
         (with_consumed ? R"(,"consumed":false)" : "") + std::string(more) + "}";
}

std::string grant_array(int elements) {
  const std::string all[] = {q(kA),  q(kB),   q(kA),  "1",     kSendScope, "null",
                             "null", "false", "true", "false", "false"};
  std::string s = "[";
  for (int i = 0; i < elements; ++i) s += (i == 0 ? "" : ",") + all[i];
  return s + "]";
}

std::string attempt(std::string_view more = "", bool with_revisions = true) {
  return R"({"request_id":)" + q(kA) + R"(,"connection_id":)" + q(kB) + R"(,"grant_id":)" + q(kA) +
         R"(,"args_mac":)" + kD32 + (with_revisions ? R"(,"field_revisions":[])" : "") +
         R"(,"expires_at_ms":9)" + std::string(more) + "}";
}

std::string state(std::string_view connections = "[]", std::string_view approvals = "",
                  std::string_view attempts = "") {
  std::string s = R"({"connections":)" + std::string(connections);
  if (!approvals.empty()) s += R"(,"approvals":)" + std::string(approvals);
  if (!attempts.empty()) s += R"(,"attempts":)" + std::string(attempts);
  return s + "}";
}

std::string written(const AiState& s) {
  return write_with([&](json::Writer& out) { write_ai_state_json(out, s); });
}

AiState full_state() {
  AiState s;
  AiConnection c;
  c.id = *Uuid::parse(kA);
  c.client_name = "claude \"code\"";
  c.device_id = "device-1";
  c.vault_id = *Uuid::parse(kB);
  c.credential_digest[3] = 200;
  c.host = AiHost{"wsl", "Ubuntu"};
  c.approval = ConnectionApproval::Denied;
  s.connections.push_back(c);
  c.host.reset();
  c.approval = ConnectionApproval::Pending;
  s.connections.push_back(c);

  AiGrant g;
  g.id = Uuid::v4();
  g.field_id = *Uuid::parse(kA);
  g.field_revision = Uuid::v4();
  g.operation_version = 4294967295u;
  ToolSpec tool;
  tool.program = "/usr/bin/curl";
  tool.publisher = "p";
  tool.cwd = "/";
  tool.env_name = "TOKEN";
  tool.script_hash = ScriptHash{"/s.sh", "abc"};
  tool.bindings.push_back(ToolBinding{*Uuid::parse(kB), "OTHER", Carrier::Proxy, {"a.example"}});
  tool.carrier = Carrier::File;
  g.scope = OperationScope::run(tool);
  g.expires_at_ms = 18446744073709551615u;
  g.one_shot_args_mac = Digest32{};
  (*g.one_shot_args_mac)[0] = 1;
  g.consumed = true;
  g.auto_approved = true;
  g.revoked = false;
  s.approvals.push_back(g);
  g.scope = OperationScope::send(OriginScope{{"x.example", "y.example"}});
  g.expires_at_ms.reset();
  g.one_shot_args_mac.reset();
  s.approvals.push_back(g);

  AiAttempt a;
  a.request_id = Uuid::v7(1700000000000);
  a.connection_id = *Uuid::parse(kA);
  a.grant_id = g.id;
  a.args_mac[31] = 255;
  a.field_revisions = {{*Uuid::parse(kA), *Uuid::parse(kB)}, {*Uuid::parse(kB), *Uuid::parse(kA)}};
  a.expires_at_ms = 5;
  a.dispatch_claimed = true;
  s.attempts.push_back(a);
  return s;
}

TEST(AiJson, WriteThenReadGivesEqualRecords) {
  const AiState s = full_state();
  const std::string text = written(s);
  auto back = read_ai_state(parse_keep_last(text));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, s);
  EXPECT_EQ(written(*back), text);
  EXPECT_EQ(test::python_compact(text), text);
}

TEST(AiJson, EveryMemberIsWrittenWithNullForNone) {
  auto s = read_ai_state(parse_keep_last(state("[" + connection() + "]", "[" + grant() + "]")));
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(written(*s), R"({"connections":[{"id":)" + q(kA) +
                             R"(,"client_name":"","device_id":"dev",)"
                             R"("vault_id":)" +
                             q(kB) + R"(,"credential_digest":)" + kD32 +
                             R"(,"host":null,"approval":"approved"}],"approvals":[{"id":)" + q(kA) +
                             R"(,"field_id":)" + q(kB) + R"(,"field_revision":)" + q(kA) +
                             R"(,"operation_version":1,"scope":)" + kSendScope +
                             R"(,"expires_at_ms":null,"one_shot_args_mac":null,"consumed":false,)"
                             R"("auto":false,"revoked":false}],"attempts":[]})");
  auto a = read_ai_state(parse_keep_last(state("[]", "", "[" + attempt() + "]")));
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(written(*a).ends_with(
      R"(,"field_revisions":[],"expires_at_ms":9,"dispatch_claimed":false}]})"));
}

struct Case {
  std::string name;
  std::string text;   // the value of `ai`
  std::string error;  // empty: must read; "*": must fail with any message
};

TEST(AiJson, ReaderRefusalsAndAcceptances) {
  const std::vector<Case> cases = {
      {"only connections", state(), ""},
      {"no connections", R"({"approvals":[]})", "missing field `connections`"},
      {"unknown member of ai", R"({"connections":[],"x":1})",
       "unknown field `x`, expected one of `connections`, `approvals`, `attempts`"},
      {"ai as array of one", "[[]]", ""},
      {"ai as array of four", "[[],[],[],[]]",
       "invalid length 4, expected fewer elements in array"},
      {"ai as empty array", "[]", "invalid length 0, expected struct AiState with 3 elements"},
      {"ai as string", R"("x")", R"(invalid type: string "x", expected struct AiState)"},
      {"approvals null", state("[]", "null"), "*"},
      {"attempts as object", state("[]", "[]", "{}"), "*"},
      // Connections.
      {"connection without host or client name", state("[" + connection() + "]"), ""},
      {"connection with host null", state("[" + connection(R"(,"host":null)") + "]"), ""},
      {"connection without approval", state("[" + connection("", false) + "]"),
       "missing field `approval`"},
      {"connection approval unknown",
       state("[" + connection("", false).insert(1, R"("approval":"maybe",)") + "]"),
       "unknown variant `maybe`, expected one of `pending`, `approved`, `denied`"},
      {"connection approval other string",
       state("[" + connection("", false).insert(1, R"("approval":"Approved",)") + "]"), "*"},
      {"connection approval as unit object",
       state("[" + connection("", false).insert(1, R"("approval":{"denied":null},)") + "]"), ""},
      {"connection unknown member", state("[" + connection(R"(,"note":1)") + "]"), "*"},
      {"host unknown member",
       state("[" + connection(R"(,"host":{"kind":"k","location":"l","port":1})") + "]"),
       "unknown field `port`, expected `kind` or `location`"},
      {"host without location", state("[" + connection(R"(,"host":{"kind":"k"})") + "]"),
       "missing field `location`"},
      {"digest of 31", state("[" + connection(R"(,"credential_digest":)" + numbers(31, 1)) + "]"),
       "*"},
      {"digest of 33", state("[" + connection(R"(,"credential_digest":)" + numbers(33, 1)) + "]"),
       "*"},
      {"digest with 256",
       state("[" + connection(R"(,"credential_digest":)" + numbers(32, 256)) + "]"), "*"},
      {"connection as array of 7",
       state(R"([[)" + q(kA) + R"(,"c","dev",)" + q(kB) + "," + kD32 + R"(,null,"pending"]])"), ""},
      {"connection as array without approval",
       state(R"([[)" + q(kA) + R"(,"c","dev",)" + q(kB) + "," + kD32 + R"(,null]])"),
       "invalid length 6, expected struct AiConnection with 7 elements"},
      {"vault_id as 16 numbers", state("[" + connection(R"(,"vault_id":)" + numbers(16, 1)) + "]"),
       "*"},
      // Grants.
      {"grant without optional members", state("[]", "[" + grant() + "]"), ""},
      {"grant with nulls",
       state("[]", "[" + grant(R"(,"expires_at_ms":null,"one_shot_args_mac":null)") + "]"), ""},
      {"grant without consumed", state("[]", "[" + grant("", false) + "]"),
       "missing field `consumed`"},
      {"grant unknown member", state("[]", "[" + grant(R"(,"log_to_ai":true)") + "]"),
       "unknown field `log_to_ai`, expected one of `id`, `field_id`, `field_revision`, "
       "`operation_version`, `scope`, `expires_at_ms`, `one_shot_args_mac`, `consumed`, `auto`, "
       "`revoked`"},
      {"grant as array of 8", state("[]", "[" + grant_array(8) + "]"), ""},
      {"grant as array of 10", state("[]", "[" + grant_array(10) + "]"), ""},
      {"grant as array of 6", state("[]", "[" + grant_array(6) + "]"),
       "invalid length 6, expected struct AiGrant with 10 elements"},
      {"grant as array of 11", state("[]", "[" + grant_array(11) + "]"),
       "invalid length 11, expected fewer elements in array"},
      {"operation_version 4294967296",
       state("[]", "[" +
                       grant().replace(grant().find("\"operation_version\":1"), 21,
                                       "\"operation_version\":4294967296") +
                       "]"),
       "*"},
      {"operation_version -1",
       state("[]", "[" +
                       grant().replace(grant().find("\"operation_version\":1"), 21,
                                       "\"operation_version\":-1") +
                       "]"),
       "*"},
      {"operation_version 1.5",
       state("[]", "[" +
                       grant().replace(grant().find("\"operation_version\":1"), 21,
                                       "\"operation_version\":1.5") +
                       "]"),
       "*"},
      {"expires_at_ms 1.0", state("[]", "[" + grant(R"(,"expires_at_ms":1.0)") + "]"), "*"},
      {"consumed null", state("[]", "[" + grant("", false).insert(1, R"("consumed":null,)") + "]"),
       "*"},
      {"scope with unknown tag",
       state("[]", "[" + grant("", true).replace(grant().find("\"send\""), 6, "\"Send\"") + "]"),
       "unknown variant `Send`, expected `run` or `send`"},
      // Attempts.
      {"attempt without dispatch_claimed", state("[]", "[]", "[" + attempt() + "]"), ""},
      {"attempt without field_revisions", state("[]", "[]", "[" + attempt("", false) + "]"),
       "missing field `field_revisions`"},
      {"attempt unknown member", state("[]", "[]", "[" + attempt(R"(,"extra":0)") + "]"), "*"},
      {"pair of two",
       state(
           "[]", "[]",
           "[" +
               attempt("", false).insert(1,
                                         R"("field_revisions":[[)" + q(kA) + "," + q(kB) + "]],") +
               "]"),
       ""},
      {"pair of one",
       state("[]", "[]",
             "[" + attempt("", false).insert(1, R"("field_revisions":[[)" + q(kA) + "]],") + "]"),
       "invalid length 1, expected a tuple of size 2"},
      {"pair of three",
       state(
           "[]", "[]",
           "[" +
               attempt("", false).insert(
                   1, R"("field_revisions":[[)" + q(kA) + "," + q(kB) + "," + q(kA) + "]],") +
               "]"),
       "invalid length 3, expected fewer elements in array"},
      {"pair as object",
       state(
           "[]", "[]",
           "[" +
               attempt("", false).insert(1, R"("field_revisions":[{"handle":)" + q(kA) +
                                                R"(,"revision":)" + q(kB) + "}],") +
               "]"),
       "invalid type: map, expected a tuple of size 2"},
      {"attempt as array of 6",
       state("[]", "[]", "[[" + q(kA) + "," + q(kB) + "," + q(kA) + "," + kD32 + ",[],9]]"), ""},
      {"attempt as array of 5",
       state("[]", "[]", "[[" + q(kA) + "," + q(kB) + "," + q(kA) + "," + kD32 + ",[]]]"),
       "invalid length 5, expected struct AiAttempt with 7 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = read_ai_state(parse_keep_last(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(s.has_value()) << s.error().message;
      const std::string out = written(*s);
      auto again = read_ai_state(parse_keep_last(out));
      ASSERT_TRUE(again.has_value()) << again.error().message;
      EXPECT_EQ(*again, *s);
      continue;
    }
    ASSERT_FALSE(s.has_value());
    if (c.error != "*") {
      EXPECT_EQ(s.error().message, c.error);
    }
  }
}

TEST(AiJson, DefaultsOfLeftOutMembers) {
  auto s = read_ai_state(parse_keep_last(
      state("[" + connection() + "]", "[" + grant_array(8) + "]", "[" + attempt() + "]")));
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->connections[0].client_name, "");
  EXPECT_FALSE(s->connections[0].host.has_value());
  EXPECT_FALSE(s->approvals[0].auto_approved);
  EXPECT_FALSE(s->approvals[0].revoked);
  EXPECT_TRUE(s->approvals[0].consumed == false);
  EXPECT_FALSE(s->approvals[0].expires_at_ms.has_value());
  EXPECT_FALSE(s->attempts[0].dispatch_claimed);
}

TEST(AiJson, FieldNameMatchers) {
  EXPECT_EQ(match_ai_state_field_name("attempts").value(), 2u);
  EXPECT_EQ(match_ai_grant_field_name("auto").value(), 8u);
  EXPECT_EQ(match_ai_grant_field_name("revoked").value(), 9u);
  EXPECT_EQ(match_ai_attempt_field_name("dispatch_claimed").value(), 6u);
  EXPECT_EQ(match_ai_state_field_name("Approvals").error().message,
            "unknown field `Approvals`, expected one of `connections`, `approvals`, `attempts`");
}

}  // namespace
}  // namespace tamberlyn::vault
