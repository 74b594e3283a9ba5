#include "vault/model/decode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/json.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) { return as_bytes(s); }

json::Value parse_or_die(std::string_view text) {
  auto v = parse_json_value(bytes_of(text));
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseJsonValue, AcceptsOneValueWithJsonBlanksAfterIt) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1})", true},
      {"{\"a\":1} \t\r\n", true},
      {" \n[1]", true},
      {R"({"a":1},)", false},
      {R"({"a":1} x)", false},
      {"{\"a\":1}\f", false},  // form feed is no JSON blank
      {"{\"a\":1}\v", false},
      {R"({"a":1}{})", false},
      {"", false},
      {"   ", false},
      {"nope", false},
      {"{\"a\":\"\xff\"}", false},          // invalid UTF-8 in a string
      {"{\"a\":\"\xed\xa0\x80\"}", false},  // an encoded surrogate
      {"{\"a\":1", false},
      {nested_arrays(127), true},
      {nested_arrays(128), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json_value(bytes_of(c.text)).has_value(), c.ok) << c.text.substr(0, 40);
  }
}

TEST(ParseJsonValue, RepeatedKeyKeepsLastValueAndNumbersKeepTheirKind) {
  json::Value v = parse_or_die(R"({"a":1,"b":[1,-1,1.0,1e3,18446744073709551615],"a":"late"})");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v["a"], "late");
  const auto& b = v["b"];
  EXPECT_TRUE(b[0].is_number_unsigned());
  EXPECT_TRUE(b[1].is_number_integer() && !b[1].is_number_unsigned());
  EXPECT_TRUE(b[2].is_number_float());
  EXPECT_TRUE(b[3].is_number_float());
  EXPECT_TRUE(b[4].is_number_unsigned());
}

// Runs the rewriting steps on a body text.
std::expected<json::Value, VaultError> upgrade(std::string_view text) {
  json::Value v = parse_or_die(text);
  auto stored = upgrade_vault_body_value(v);
  if (!stored) return std::unexpected(stored.error());
  return v;
}

TEST(UpgradeVaultBodyValue, RefusesFormatVersionsOutsideOneToFourteen) {
  const char* cases[] = {
      R"({"format_version":0,"records":[]})",
      R"({"format_version":15,"records":[]})",
      R"({"format_version":-1,"records":[]})",
      R"({"format_version":2.0,"records":[]})",
      R"({"format_version":1e1,"records":[]})",
      R"({"format_version":"14","records":[]})",
      R"({"format_version":null,"records":[]})",
      R"({"format_version":true,"records":[]})",
      R"({"format_version":18446744073709551616,"records":[]})",
      R"({"records":[]})",
      R"([{"format_version":14}])",
      R"("format_version")",
      R"(14)",
  };
  for (const char* text : cases) {
    auto r = upgrade(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().kind(), VaultErrorKind::InvalidFormat) << text;
  }
}

TEST(UpgradeVaultBodyValue, StructuralFaultsOfOldBodiesAreInvalidFormat) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      // Versions 1 to 4 rewrite records, which must be there.
      {R"({"format_version":3})", false},
      {R"({"format_version":3,"records":{}})", false},
      {R"({"format_version":3,"records":[7]})", false},
      {R"({"format_version":3,"records":[{"fields":{}}]})", false},
      {R"({"format_version":3,"records":[{"fields":[3]}]})", false},
      {R"({"format_version":3,"records":[{"fields":[{"policy":"human-only"}]}]})", true},
      {R"({"format_version":3,"records":[{"fields":[{"policy":"action-only"}]}]})", true},
      {R"({"format_version":3,"records":[{"fields":[{"policy":"other"}]}]})", false},
      {R"({"format_version":3,"records":[{"fields":[{"policy":"Human-only"}]}]})", false},
      {R"({"format_version":3,"records":[{"fields":[{"policy":7}]}]})", true},
      {R"({"format_version":3,"records":[{"fields":[{"policy":null}]}]})", true},
      {R"({"format_version":3,"records":[{"attachments":{}}]})", false},
      {R"({"format_version":3,"records":[{"attachments":[[1]]}]})", false},
      {R"({"format_version":3,"records":[{"attachments":[{"value":[1]}]}]})", false},
      {R"({"format_version":3,"records":[{"attachments":[{"bytes":[1]}]}]})", true},
      {R"({"format_version":5,"records":[{"fields":[]}]})", true},
      // Versions up to 6 clear value sharing in every field.
      {R"({"format_version":6})", false},
      {R"({"format_version":6,"records":[{"label":"no fields"}]})", false},
      {R"({"format_version":6,"records":[{"fields":null}]})", false},
      {R"({"format_version":6,"records":[{"fields":[1]}]})", false},
      {R"({"format_version":7,"records":[{"fields":[1]}]})", true},  // left to the reader
      {R"({"format_version":8})", true},
      // Grants inside connections.
      {R"({"format_version":9,"ai":{"connections":[1]}})", false},
      {R"({"format_version":9,"ai":{"connections":[{"grants":{}}]}})", false},
      {R"({"format_version":9,"ai":{"connections":[{"grants":[1,{"scope":2}]}]}})", true},
      {R"({"format_version":9,"ai":[]})", true},
      {R"({"format_version":10,"ai":{"connections":[{"grants":{}}]}})", true},  // not touched
      // Steps that set a member in every element.
      {R"({"format_version":12,"ai":{"connections":["x"]}})", false},
      {R"({"format_version":13,"ai":{"connections":["x"]}})", true},
      {R"({"format_version":13,"ai":{"attempts":[null]}})", false},
      {R"({"format_version":14,"ai":{"attempts":[null]}})", true},
  };
  for (const auto& c : cases) {
    auto r = upgrade(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) {
      EXPECT_EQ(r.error().kind(), VaultErrorKind::InvalidFormat) << c.text;
    }
  }
}

TEST(UpgradeVaultBodyValue, VersionFiveLosesItsAiState) {
  auto r = upgrade(
      R"({"format_version":5,"records":[],"ai":{"connections":[{"grants":[{"scope":{"operation":"send"}}]}],"approvals":[{"x":1}],"extra":1}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json::write_compact((*r)["ai"]), R"({"approvals":[],"connections":[]})");
  EXPECT_EQ((*r)["format_version"], 14u);
}

// The ids of the approvals after upgrading a version 9 body whose one connection holds
// `grants` (a JSON array text).
std::string approval_ids_after(std::string_view grants) {
  std::string text = R"({"format_version":9,"records":[],"ai":{"connections":[{"grants":)";
  text += grants;
  text += "}]}}";
  auto r = upgrade(text);
  if (!r) return "error";
  std::string ids;
  for (const auto& a : (*r)["ai"]["approvals"]) {
    if (!ids.empty()) ids += ",";
    ids += std::string_view(a["id"].get_ref<const SecretString&>());
  }
  return ids;
}

TEST(UpgradeVaultBodyValue, GrantDeduplicationComparesNumbersWithinTheirKind) {
  struct Case {
    const char* first_scope_extra;
    const char* second_scope_extra;
    const char* ids;
  };
  const Case cases[] = {
      {"1", "1.0", "a,b"},   // unsigned and floating point differ
      {"1.0", "1.00", "a"},  // floating point compares numerically
      {"1.0", "10e-1", "a"},
      {"0.0", "-0.0", "a"},
      {"-1", "18446744073709551615", "a,b"},
      {"-1", "-1", "a"},
      {"-1", "-1.0", "a,b"},
      {"1", "\"1\"", "a,b"},
      {"true", "1", "a,b"},
      {"null", "null", "a"},
      {"[1,{\"x\":2}]", "[1,{\"x\":2.0}]", "a,b"},
      {"[1,{\"x\":2}]", "[1,{\"x\":2}]", "a"},
      {"{\"p\":1,\"q\":2}", "{\"q\":2,\"p\":1}", "a"},
      {"{\"p\":1}", "{\"p\":1,\"q\":2}", "a,b"},
  };
  for (const auto& c : cases) {
    std::string grants = R"([{"id":"a","field_id":"f","scope":{"operation":"send","n":)";
    grants += c.first_scope_extra;
    grants += R"(}},{"id":"b","field_id":"f","scope":{"operation":"send","n":)";
    grants += c.second_scope_extra;
    grants += "}}]";
    EXPECT_EQ(approval_ids_after(grants), c.ids)
        << c.first_scope_extra << " / " << c.second_scope_extra;
  }
}

TEST(UpgradeVaultBodyValue, GrantDeduplicationByFieldAndScope) {
  // Absent field ids are equal to each other, absent and present differ.
  EXPECT_EQ(
      approval_ids_after(
          R"([{"id":"a","scope":{"operation":"run"}},{"id":"b","scope":{"operation":"run"}}])"),
      "a");
  EXPECT_EQ(
      approval_ids_after(
          R"([{"id":"a","scope":{"operation":"run"}},{"id":"b","field_id":null,"scope":{"operation":"run"}}])"),
      "a,b");
  // UUID texts are compared as JSON strings: another letter case is another grant.
  EXPECT_EQ(
      approval_ids_after(
          R"([{"id":"a","field_id":"ab","scope":{"operation":"run"}},{"id":"b","field_id":"AB","scope":{"operation":"run"}}])"),
      "a,b");
  // Other members do not matter; operations that are empty or tool injection are dropped.
  EXPECT_EQ(approval_ids_after(
                R"([{"id":"a","field_id":"f","scope":{"operation":"run"},"expires_at_ms":1},
                    {"id":"b","field_id":"f","scope":{"operation":"run"},"expires_at_ms":2},
                    {"id":"c","field_id":"f","scope":{"operation":"tool_injection"}},
                    {"id":"d","field_id":"f","scope":{"operation":""}},
                    {"id":"e","field_id":"f","scope":{"operation":7}},
                    {"id":"g","field_id":"f","scope":"send"},
                    {"id":"h","field_id":"f"},
                    {"id":"i","field_id":"g","scope":{"operation":"send"}}])"),
            "a,i");
}

TEST(UpgradeVaultBodyValue, GrantsJoinExistingApprovalsAcrossConnections) {
  auto r = upgrade(R"({"format_version":9,"records":[],"ai":{
      "approvals":[{"id":"old","field_id":"f","scope":{"operation":"send"}},"junk"],
      "connections":[
        {"id":"c1","grants":[{"id":"a","field_id":"f","scope":{"operation":"send"},"log_to_ai":true},
                             {"id":"b","field_id":"g","scope":{"operation":"run"},"log_to_ai":false}]},
        {"id":"c2","grants":[{"id":"c","field_id":"g","scope":{"operation":"run"}}]},
        {"id":"c3"}]}})");
  ASSERT_TRUE(r.has_value());
  const auto& ai = (*r)["ai"];
  // "junk" survives the move and is dropped by the filter of known operations.
  EXPECT_EQ(json::write_compact(ai["approvals"]),
            R"([{"field_id":"f","id":"old","scope":{"operation":"send"}},)"
            R"({"field_id":"g","id":"b","scope":{"operation":"run"}}])");
  for (const auto& c : ai["connections"]) EXPECT_FALSE(c.contains("grants"));
  EXPECT_EQ(ai["connections"][0]["approval"], "approved");
}

TEST(UpgradeVaultBodyValue, ApprovalFilterAndRevocationApplyToEveryVersion) {
  auto r = upgrade(R"({"format_version":14,"ai":{"approvals":[
      {"id":"1","scope":{"operation":"send"},"consumed":true},
      {"id":"2","scope":{"operation":"send"},"consumed":true,"one_shot_args_mac":null},
      {"id":"3","scope":{"operation":"send"},"consumed":true,"one_shot_args_mac":[1]},
      {"id":"4","scope":{"operation":"send"},"consumed":false},
      {"id":"5","scope":{"operation":"send"},"consumed":"true"},
      {"id":"6","scope":{"operation":"run"},"consumed":true},
      {"id":"7","scope":{"operation":"Send"}},
      {"id":"8","scope":{"operation":"other"}},
      {"id":"9"},
      [1]]}})");
  ASSERT_TRUE(r.has_value());
  std::string seen;
  for (const auto& a : (*r)["ai"]["approvals"]) {
    seen += std::string_view(a["id"].get_ref<const SecretString&>());
    seen += a.contains("revoked") ? "r " : "- ";
  }
  EXPECT_EQ(seen, "1r 2r 3- 4- 5- 6- ");
  EXPECT_EQ((*r)["format_version"], 14u);
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TAMBERLYN_FIXTURES_DIR) + "/bodies/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trim_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string written(const VaultDocument& document) {
  const SecretString text = write_vault_document_json(document);
  return std::string(text.data(), text.size());
}

TEST(DecodeVaultBody, OldFixtureBodiesUpgradeToTheExpectedCurrentText) {
  for (std::uint32_t version : {1u, 3u, 7u, 12u, 13u}) {
    const std::string name = "v" + std::to_string(version);
    const std::string body = read_fixture(name + ".json");
    auto decoded = decode_vault_body(bytes_of(body));
    ASSERT_TRUE(decoded.has_value()) << name << ": " << debug_vault_error(decoded.error());
    EXPECT_TRUE(decoded->upgraded) << name;
    EXPECT_EQ(decoded->stored_version, version);
    EXPECT_TRUE(decoded->document.upgraded) << name;
    EXPECT_EQ(decoded->document.stored_version, version);
    EXPECT_EQ(decoded->document.format_version, 14u);
    EXPECT_EQ(written(decoded->document), trim_line_end(read_fixture(name + ".expected.json")))
        << name;
  }
}

TEST(DecodeVaultBody, CurrentBodyPassesThroughUnchangedAndUnmarked) {
  const std::string body = read_fixture("v14.json");  // ends with a line feed
  auto decoded = decode_vault_body(bytes_of(body));
  ASSERT_TRUE(decoded.has_value()) << debug_vault_error(decoded.error());
  EXPECT_FALSE(decoded->upgraded);
  EXPECT_EQ(decoded->stored_version, 14u);
  EXPECT_FALSE(decoded->document.upgraded);
  EXPECT_EQ(written(decoded->document), trim_line_end(body));
}

TEST(DecodeVaultBody, BytesThatAreNotOneJsonValueFailAuthentication) {
  const std::string good = trim_line_end(read_fixture("v14.json"));
  const std::string cases[] = {
      "",
      "not json",
      good + ",",
      good + "}",
      good + good,
      good.substr(0, good.size() - 1),
      "{\"format_version\":14,\"display_name\":\"\xc3\x28\"}",
      "{\"format_version\":14,\"x\":" + nested_arrays(127) + "}",  // 128 levels with the body
      std::string("\0", 1),
  };
  for (const auto& text : cases) {
    auto decoded = decode_vault_body(bytes_of(text));
    ASSERT_FALSE(decoded.has_value()) << text.substr(0, 60);
    EXPECT_EQ(decoded.error().kind(), VaultErrorKind::AuthenticationFailed) << text.substr(0, 60);
  }
  EXPECT_TRUE(decode_vault_body(bytes_of(good + " \r\n\t\n")).has_value());
}

// A minimal current body with `members` (already JSON text, with a leading comma) spliced in
// before `audit`.
std::string body_with(std::string_view version, std::string_view members) {
  std::string s = "{\"format_version\":";
  s += version;
  s += R"(,"display_name":"v","records":[],"ai":{"connections":[]})";
  s += members;
  s += R"(,"audit":[]})";
  return s;
}

TEST(DecodeVaultBody, BodiesTheReaderRefusesAreInvalidFormat) {
  const std::string cases[] = {
      R"({"format_version":14,"records":[],"ai":{"connections":[]},"audit":[]})",
      R"({"format_version":14,"display_name":"v","ai":{"connections":[]},"audit":[]})",
      R"({"format_version":14,"display_name":"v","records":[],"audit":[]})",
      R"({"format_version":14,"display_name":"v","records":[],"ai":{"connections":[]}})",
      body_with("14", R"(,"epoch":"1")"),
      body_with("14", R"(,"epoch":-1)"),
      body_with("14", R"(,"epoch":1.0)"),
      body_with("14", R"(,"created_at_ms":18446744073709551616)"),
      body_with("14", R"(,"epoch":null)"),
      body_with("14", R"(,"settings":{"auto_lock_seconds":"300"})"),
      body_with("14", R"(,"ai_extra":1,"ai":{"connections":[],"other":[]})"),
      // A version 13 connection must already carry its approval.
      body_with(
          "13",
          R"(,"ai":{"connections":[{"id":"c0000000-0000-4000-8000-000000000001","device_id":"d","vault_id":"d0000000-0000-4000-8000-000000000001","credential_digest":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"host":null}]})"),
      // Version 3 gives every field kind text, but a field still needs a handle and a label.
      R"({"format_version":3,"display_name":"v","records":[{"id":"11111111-1111-4111-8111-111111111111","label":"r","fields":[{"label":"no handle"}]}],"audit":[]})",
      R"({"format_version":14,"display_name":"v","records":[{"id":"11111111-1111-4111-8111-111111111111","label":"r","fields":[{"handle":"0f000000-0000-4000-8000-000000000001","label":"f","kind":"text","value":[256]}]}],"ai":{"connections":[]},"audit":[]})",
  };
  for (const auto& text : cases) {
    auto decoded = decode_vault_body(bytes_of(text));
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().kind(), VaultErrorKind::InvalidFormat) << text;
  }
  EXPECT_TRUE(decode_vault_body(bytes_of(body_with("14", ""))).has_value());
}

TEST(DecodeVaultBody, SlotsOfOldBodiesFollowHandleOrderAndRepeatedHandlesShareTheHigher) {
  const std::string fields =
      R"([{"handle":"3c000000-0000-4000-8000-000000000003","management_slot":9,"revision":"e0000000-0000-4000-8000-000000000001","label":"a","kind":"text"},)"
      R"({"handle":"0F000000-0000-4000-8000-000000000001","management_slot":9,"revision":"e0000000-0000-4000-8000-000000000002","label":"b","kind":"text"}]},)"
      R"({"id":"22222222-2222-4222-8222-222222222222","label":"s","fields":[)"
      R"({"handle":"3c000000-0000-4000-8000-000000000003","management_slot":9,"revision":"e0000000-0000-4000-8000-000000000003","label":"c","kind":"text"}])";
  for (const char* version : {"7", "8"}) {
    std::string body =
        std::string(R"({"format_version":)") + version +
        R"(,"display_name":"v","records":[{"id":"11111111-1111-4111-8111-111111111111","label":"r","fields":)" +
        fields + R"(}],"ai":{"connections":[]},"audit":[]})";
    auto decoded = decode_vault_body(bytes_of(body));
    ASSERT_TRUE(decoded.has_value()) << debug_vault_error(decoded.error());
    const auto& records = decoded->document.records;
    ASSERT_EQ(records.size(), 2u);
    const std::uint64_t expected_first = std::string_view(version) == "7" ? 3 : 9;
    const std::uint64_t expected_second = std::string_view(version) == "7" ? 1 : 9;
    EXPECT_EQ(records[0].fields[0].management_slot, expected_first) << version;
    EXPECT_EQ(records[0].fields[1].management_slot, expected_second) << version;
    EXPECT_EQ(records[1].fields[0].management_slot, expected_first) << version;
  }
}

}  // namespace
}  // namespace tamberlyn::vault
