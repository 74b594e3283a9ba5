// The canonical JSON of an operation and the arguments MAC over it, checked against Python's
// json and hmac modules building the same bytes on their own.
#include "ai/operation.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/grants.h"
#include "common/crypto.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "vault/model/document.h"

namespace tamberlyn::ai {
namespace {

std::string canonical(const OperationWireInput& input) {
  SecretString out;
  json::Writer writer(out);
  write_operation_wire_input(writer, input);
  return std::string(out);
}

vault::VaultDocument keyed_document(std::uint8_t seed) {
  vault::VaultDocument document;
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  document.audit_key = Key32(key);
  return document;
}

SendRequest sample_request() {
  SendRequest request;
  request.method = "POST";
  request.url = "https://api.example.com/v1/items?q=a/b";
  request.headers = {{"Authorization", "Bearer {{tmbl}}"}, {"X-Trace", "t\tab"}};
  request.body = std::string("{\"k\":\"\xEC\x95\x88\xEB\x85\x95\"}");
  return request;
}

TEST(OperationWireInput, CanonicalForms) {
  const std::string empty_run = canonical(OperationWireInput::run({}, false));
  EXPECT_EQ(empty_run, R"({"operation":"run","args":[],"session":false})");
  EXPECT_EQ(empty_run.size(), 45u);

  EXPECT_EQ(
      canonical(OperationWireInput::run({"a\"b\\c", "\b\t\n\f\r\x01\x1f\x7f/"}, true)),
      "{\"operation\":\"run\",\"args\":[\"a\\\"b\\\\c\",\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/\"],"
      "\"session\":true}");

  SendRequest bare;
  bare.method = "GET";
  bare.url = "https://api.example.com/";
  EXPECT_EQ(
      canonical(OperationWireInput::send(bare)),
      R"({"operation":"send","request":{"method":"GET","url":"https://api.example.com/","headers":[],"body":null}})");
  SendRequest with_body = bare;
  with_body.headers = {{"Accept", "*/*"}};
  with_body.body = "";
  EXPECT_EQ(
      canonical(OperationWireInput::send(with_body)),
      R"({"operation":"send","request":{"method":"GET","url":"https://api.example.com/","headers":[["Accept","*/*"]],"body":""}})");
}

// Python rebuilds the canonical object in the documented member order from the parsed
// operation, writes it with its own encoder and computes the MAC with its own HMAC.
constexpr const char* kMacPeer = R"PY(
import hmac, hashlib, json, sys
data = json.loads(sys.stdin.buffer.read().decode("utf-8"))
key = bytes.fromhex(data["key"])
op = data["op"]
if op["operation"] == "run":
    canon = {"operation": "run", "args": op["args"], "session": op["session"]}
else:
    r = op["request"]
    canon = {"operation": "send", "request": {"method": r["method"], "url": r["url"],
             "headers": r["headers"], "body": r["body"]}}
text = json.dumps(canon, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
mac = hmac.new(key, b"tamberlyn/ai-grant-args/v1\x00" + text, hashlib.sha256).hexdigest()
sys.stdout.write(text.decode("utf-8") + "\n" + mac)
)PY";

TEST(GrantArgsMac, MatchesAnIndependentPeer) {
  const vault::VaultDocument document = keyed_document(7);
  const std::vector<OperationWireInput> inputs = {
      OperationWireInput::run({}, false),
      OperationWireInput::run({"--token", "\xF0\x9F\x94\x91 key", "q\"\\\x01\x7f", "/x"}, true),
      OperationWireInput::send(sample_request()),
  };
  for (const OperationWireInput& input : inputs) {
    const std::string text = canonical(input);
    const std::string request =
        "{\"key\":\"" + crypto::hex_lower(document.audit_key.span()) + "\",\"op\":" + text + "}";
    const test::ChildResult peer = test::run_python(kMacPeer, request);
    ASSERT_EQ(peer.exit_code, 0) << text;
    const auto newline = peer.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(peer.out.substr(0, newline), text);
    auto mac = compute_grant_args_mac(document, input);
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(crypto::hex_lower(*mac), peer.out.substr(newline + 1)) << text;
  }
}

TEST(GrantArgsMac, BindsEveryPartOfTheArguments) {
  const vault::VaultDocument document = keyed_document(1);
  const OperationWireInput base = OperationWireInput::send(sample_request());
  const Digest32 mac = *compute_grant_args_mac(document, base);
  EXPECT_EQ(crypto::hex_lower(*compute_grant_args_mac(document, base)), crypto::hex_lower(mac));

  SendRequest value_changed = sample_request();
  value_changed.headers[1].second = "t\tac";
  SendRequest order_changed = sample_request();
  std::swap(order_changed.headers[0], order_changed.headers[1]);
  SendRequest body_gone = sample_request();
  body_gone.body.reset();
  SendRequest body_empty = sample_request();
  body_empty.body = "";
  for (const SendRequest& changed : {value_changed, order_changed, body_gone, body_empty}) {
    EXPECT_NE(
        crypto::hex_lower(*compute_grant_args_mac(document, OperationWireInput::send(changed))),
        crypto::hex_lower(mac));
  }
  EXPECT_NE(
      crypto::hex_lower(*compute_grant_args_mac(document, OperationWireInput::run({"a"}, false))),
      crypto::hex_lower(*compute_grant_args_mac(document, OperationWireInput::run({"a"}, true))));
  EXPECT_NE(
      crypto::hex_lower(*compute_grant_args_mac(document, OperationWireInput::run({"ab"}, false))),
      crypto::hex_lower(
          *compute_grant_args_mac(document, OperationWireInput::run({"a", "b"}, false))));
  // Another vault, another key.
  EXPECT_NE(crypto::hex_lower(*compute_grant_args_mac(keyed_document(2), base)),
            crypto::hex_lower(mac));
}

TEST(GrantArgsMac, RefusesTextWithoutACanonicalForm) {
  const vault::VaultDocument document = keyed_document(3);
  // Both would be written with U+FFFD: refusing keeps two different inputs from one MAC.
  for (const OperationWireInput& input :
       {OperationWireInput::run({"\xFF"}, false), OperationWireInput::run({"\xFE"}, false)}) {
    auto mac = compute_grant_args_mac(document, input);
    ASSERT_FALSE(mac.has_value());
    EXPECT_EQ(mac.error().kind(), vault::VaultErrorKind::InvalidFormat);
  }
  SendRequest bad = sample_request();
  bad.headers[0].second = "Bearer \xC0\xAF";
  EXPECT_FALSE(compute_grant_args_mac(document, OperationWireInput::send(bad)).has_value());
}

// The operations of tests/fixtures/ai/canonical_operations.jsonl, one per line, in order. The
// file is typed by hand from the canonical rules.
std::vector<OperationWireInput> fixture_operations() {
  SendRequest get;
  get.method = "GET";
  get.url = "https://api.example.com/";
  SendRequest post;
  post.method = "POST";
  post.url = "https://api.example.com/v1/items?q=a/b";
  post.headers = {{"Authorization", "Bearer {{tmbl}}"}, {"X-Trace", "t\tab"}};
  post.body = "{\"\xEC\x9D\xB4\xEB\xA6\x84\":\"\xEA\xB0\x92\"}\n";
  SendRequest put;
  put.method = "PUT";
  put.url = "https://api.example.com/";
  put.headers = {{"Accept", "*/*"}};
  put.body = "";
  return {
      OperationWireInput::run({}, false),
      OperationWireInput::run({"--env", "prod", "a b"}, true),
      OperationWireInput::run({"q\"uote", "back\\slash", "\b\t\n\f\r", "\x01\x1f", "\x7f/",
                               "\xED\x82\xA4 \xF0\x9F\x94\x91"},
                              false),
      OperationWireInput::send(get),
      OperationWireInput::send(post),
      OperationWireInput::send(put),
  };
}

std::vector<std::string> fixture_lines() {
  std::ifstream in(std::string(TAMBERLYN_FIXTURES_DIR) + "/ai/canonical_operations.jsonl",
                   std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OperationWireInput, CanonicalBytesEqualTheGoldenFixture) {
  const std::vector<std::string> lines = fixture_lines();
  const std::vector<OperationWireInput> operations = fixture_operations();
  ASSERT_EQ(lines.size(), operations.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(canonical(operations[i]), lines[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[0].size(), 45u);
}

// Python reads each line with json.loads, checks the member order and writes the value back
// compactly with its own encoder: the same bytes must come out.
constexpr const char* kFixturePeer = R"PY(
import json, sys
for n, raw in enumerate(sys.stdin.buffer.read().split(b"\n")):
    if not raw:
        continue
    text = raw.decode("utf-8")
    value = json.loads(text)
    if value["operation"] == "run":
        assert list(value) == ["operation", "args", "session"], n
        assert all(isinstance(a, str) for a in value["args"]), n
        assert isinstance(value["session"], bool), n
    else:
        assert list(value) == ["operation", "request"], n
        assert list(value["request"]) == ["method", "url", "headers", "body"], n
        assert all(isinstance(h, list) and len(h) == 2 for h in value["request"]["headers"]), n
    again = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    assert again == text, (n, again)
    print(n)
)PY";

TEST(OperationWireInput, GoldenFixtureReadsTheSameInPython) {
  std::string all;
  for (const std::string& line : fixture_lines()) all += line + "\n";
  const test::ChildResult peer =
      test::run_child({test::python_path(), "-c", kFixturePeer}, all, {.merge_stderr = true});
  EXPECT_EQ(peer.exit_code, 0) << peer.out;
  EXPECT_EQ(peer.out, "0\n1\n2\n3\n4\n5\n");
}

}  // namespace
}  // namespace tamberlyn::ai
