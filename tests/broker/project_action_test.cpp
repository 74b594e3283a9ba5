// The project action record: its canonical text against golden lines, the forms its reader
// accepts and refuses, and the request fingerprint and file revision against Python's hashlib.
#include "broker/project_action.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broker/project_action_json.h"
#include "common/crypto.h"
#include "common/json.h"
#include "support/execution_records.h"

namespace tamberlyn::broker {
namespace {

using test::kRequestId;

constexpr const char* kRevision =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

struct GoldenCase {
  const char* name;
  ProjectAction action;
};

std::vector<GoldenCase> golden_cases() {
  return {
      {"list_default", {ProjectListAction{}}},
      {"list_after", {ProjectListAction{"src/lib", "main.rs"}}},
      {"read_default", {ProjectReadAction{"README.md", 0, std::nullopt}}},
      {"read_page", {ProjectReadAction{"README.md", 8192, kRevision}}},
      {"write_new", {ProjectWriteAction{"notes/todo.txt", std::nullopt, "line 1\nline 2\n"}}},
      {"write_replace", {ProjectWriteAction{"notes/todo.txt", kRevision, ""}}},
      {"edit", {ProjectEditAction{"src/main.c", kRevision, "int x = 1;", "int x = 2; // 변경"}}},
      {"run_default", {ProjectRunAction{"make", {}, ""}}},
      {"run_args", {ProjectRunAction{"cargo", {"test", "--", "--nocapture"}, "crates/core"}}},
      {"result", {ProjectResultAction{kRequestId}}},
      {"stop_default", {ProjectStopAction{kRequestId, false}}},
      {"stop_dry", {ProjectStopAction{kRequestId, true}}},
  };
}

std::string canonical(const ProjectAction& action) {
  return test::written(action, write_project_action);
}

// The action a text reads as, or the error of the parse or of the reader.
std::expected<ProjectAction, std::string> read(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().message);
  auto action = read_project_action(*value);
  if (!action) return std::unexpected(action.error().message);
  return *action;
}

TEST(ProjectAction, GoldenTextBothWays) {
  const auto lines = test::golden("project_actions");
  const auto cases = golden_cases();
  ASSERT_EQ(lines.size(), cases.size());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(lines.contains(c.name));
    EXPECT_EQ(canonical(c.action), lines.at(c.name));
    auto back = read(lines.at(c.name));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.action);
  }
}

TEST(ProjectAction, AcceptedFormsWriteBackCanonically) {
  const auto lines = test::golden("project_actions");
  const struct {
    const char* input;
    const char* golden;
  } rows[] = {
      {R"({"action":"list"})", "list_default"},
      {R"({"path":"","after":null,"action":"list"})", "list_default"},
      {R"({"action":0})", "list_default"},
      {R"({"action":"read","path":"README.md"})", "read_default"},
      {R"({"action":"write","path":"notes/todo.txt","content":"line 1\nline 2\n"})", "write_new"},
      {R"({"action":4,"program":"make"})", "run_default"},
      {R"({"action":"stop","attempt_id":"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"})", "stop_default"},
      {R"({"action":"result","attempt_id":"018F2B3C-4D5E-7F60-8A1B-2C3D4E5F6071"})", "result"},
      {R"({"action":"result","attempt_id":"{018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071}"})", "result"},
      {R"({"action":"result","attempt_id":"urn:uuid:018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"})",
       "result"},
      {R"({"action":"result","attempt_id":"018f2b3c4d5e7f608a1b2c3d4e5f6071"})", "result"},
      {R"(["stop","018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071",true])", "stop_dry"},
      {R"([6,"018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"])", "stop_default"},
      {R"(["list"])", "list_default"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto action = read(row.input);
    ASSERT_TRUE(action.has_value()) << action.error();
    EXPECT_EQ(canonical(*action), lines.at(row.golden));
  }
}

TEST(ProjectAction, RefusedForms) {
  constexpr const char* kId = "018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071";
  const struct {
    std::string input;
    std::string error;
  } rows[] = {
      {R"({"action":"Read","path":"a"})",
       "unknown variant `Read`, expected one of `list`, `read`, `write`, `edit`, `run`, "
       "`result`, `stop`"},
      {R"({"action":7})", "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {R"({"action":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"action":null})", "invalid type: unit value, expected variant identifier"},
      {R"({"path":"a"})", "missing field `action`"},
      {R"({"action":"list","action":"read"})", "repeated key"},
      {R"({"action":"read","path":"a","path":"b"})", "repeated key"},
      {R"({"action":"read"})", "missing field `path`"},
      {R"({"action":"write","path":"a"})", "missing field `content`"},
      {R"({"action":"edit","path":"a","old_text":"x","new_text":"y"})",
       "missing field `expected_revision`"},
      {R"({"action":"edit","path":"a","expected_revision":null,"old_text":"x","new_text":"y"})",
       "invalid type: unit value, expected a string"},
      {R"({"action":"run"})", "missing field `program`"},
      {R"({"action":"read","path":"a","content":"x"})",
       "unknown field `content`, expected one of `action`, `path`, `offset`, `revision`"},
      {R"({"action":"result","attempt_id":")" + std::string(kId) + R"(","dry_run":false})",
       "unknown field `dry_run`, expected `action` or `attempt_id`"},
      {R"({"action":"stop","attempt_id":")" + std::string(kId) + R"(","dry_run":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"action":"read","path":"a","offset":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"action":"read","path":"a","offset":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"action":"read","path":"a","offset":18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"action":"read","path":"a","offset":1e3})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"action":"result","attempt_id":"not-a-uuid"})",
       "invalid value: string \"not-a-uuid\", expected a formatted UUID string"},
      {R"({"action":"run","program":"make","args":"all"})",
       "invalid type: string \"all\", expected a sequence"},
      {R"({"action":"run","program":"make","args":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"("list")", "invalid type: string \"list\", expected internally tagged enum ProjectAction"},
      {R"([])", "missing field `action`"},
      {R"(["result"])",
       "invalid length 1, expected struct variant ProjectAction::Result with 2 elements"},
      {R"(["result",")" + std::string(kId) + R"(",true])",
       "invalid length 3, expected fewer elements in array"},
      {R"({"action":"list"} x)", "trailing characters"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto action = read(row.input);
    ASSERT_FALSE(action.has_value()) << canonical(*action);
    EXPECT_EQ(action.error(), row.error);
  }
}

TEST(ProjectAction, FingerprintMatchesPythonHashlib) {
  const std::string project_id = test::kIdA.to_string();
  const auto digests = test::python_digests("project_actions", "project", project_id);
  const auto cases = golden_cases();
  ASSERT_EQ(digests.size(), cases.size());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crypto::hex_lower(project_request_fingerprint(test::kIdA, c.action)),
              digests.at(c.name));
  }
  // Project and action each change the fingerprint.
  const ProjectAction list{ProjectListAction{}};
  EXPECT_NE(crypto::hex_lower(project_request_fingerprint(test::kIdA, list)),
            crypto::hex_lower(project_request_fingerprint(test::kIdB, list)));
  EXPECT_NE(crypto::hex_lower(project_request_fingerprint(test::kIdA, list)),
            crypto::hex_lower(project_request_fingerprint(
                test::kIdA, ProjectAction{ProjectListAction{".", std::nullopt}})));
}

TEST(FileRevision, MatchesPythonHashlib) {
  const std::vector<std::string> contents = {"", "test", std::string("a\0b\xff\n", 5),
                                             std::string(70'000, 'x')};
  // One "h:" line of hexadecimal per content, so the empty content keeps its line.
  const std::string script =
      "import hashlib,sys\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    print(hashlib.sha256(bytes.fromhex(line[2:])).hexdigest())\n";
  std::string input;
  for (const std::string& c : contents) input += "h:" + crypto::hex_lower(as_bytes(c)) + "\n";
  const test::ChildResult peer = test::run_python(script, input);
  ASSERT_EQ(peer.exit_code, 0);
  std::istringstream lines(peer.out);
  for (const std::string& c : contents) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(file_revision(c), expected);
  }
  EXPECT_EQ(file_revision("test"), kRevision);
}

}  // namespace
}  // namespace tamberlyn::broker
