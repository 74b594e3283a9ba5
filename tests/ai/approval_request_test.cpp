// Queued approval requests: their 600 s lifetime, the look-up of an identical request, the
// per-connection count, the plan of an approval (scope, one-time binding, duration) and its
// expiry, and the record as the page reads it (checked with Python's json).
#include "ai/approval_request.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/test_helpers.h"

namespace tamberlyn::ai {
namespace {

using std::chrono::seconds;
using vault::Carrier;
using vault::FieldRevision;
using vault::ToolSpec;

const MonoTime kStart = MonoTime{} + std::chrono::hours(10);

ToolSpec deploy_tool() {
  ToolSpec tool;
  tool.program = "/usr/bin/deploy";
  tool.cwd = "/srv/app";
  tool.env_name = "DEPLOY_TOKEN";
  return tool;
}

ApprovalRequest run_request() {
  ApprovalRequest request;
  request.id = Uuid::v4();
  request.connection_id = Uuid::v4();
  request.client_name = "Claude Code";
  request.field_id = Uuid::v4();
  request.record = "Build server";
  request.field = "token";
  request.tool = deploy_tool();
  request.args = {"--prod", "a b"};
  request.field_revisions = {{request.field_id, Uuid::v4()}};
  request.queued_at = kStart;
  request.lock_epoch = 4;
  request.created_ms = 1'750'000'000'000;
  return request;
}

SendRequest stored_request() {
  SendRequest request;
  request.method = "POST";
  request.url = "https://api.example.com/v1";
  request.headers = {{"Authorization", "Bearer {{tmbl}}"}};
  request.body = "{}";
  return request;
}

ApprovalRequest send_request() {
  ApprovalRequest request = run_request();
  request.tool.reset();
  request.args.clear();
  ApprovalSend send;
  send.hosts = {"api.example.com"};
  send.method = "POST";
  send.url = "https://api.example.com/v1";
  send.value_headers = {"Authorization"};
  send.request = stored_request();
  request.send = send;
  return request;
}

TEST(ApprovalQueue, EntriesLive600Seconds) {
  std::vector<ApprovalRequest> queue(4, run_request());
  queue[0].queued_at = kStart - seconds(599);
  queue[1].queued_at = kStart - seconds(600);
  queue[2].queued_at = kStart + seconds(1);  // its age cannot be told
  queue[3].queued_at = kStart - seconds(5);
  for (auto& r : queue) r.id = Uuid::v4();
  const Uuid kept[] = {queue[0].id, queue[2].id, queue[3].id};
  prune_expired_approval_requests(queue, kStart);
  ASSERT_EQ(queue.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(queue[i].id, kept[i]);
  prune_expired_approval_requests(queue, kStart + seconds(594));
  ASSERT_EQ(queue.size(), 2u);
  prune_expired_approval_requests(queue, kStart + seconds(601));
  EXPECT_TRUE(queue.empty());
}

TEST(ApprovalQueue, IdenticalRequestAndPendingCount) {
  const ApprovalRequest queued = run_request();
  std::vector<ApprovalRequest> queue = {queued};
  ApprovalRequest resent = queued;
  resent.id = Uuid::v4();
  resent.args = {"other", "arguments"};  // the run scope holds no arguments
  resent.queued_at = kStart + seconds(3);
  EXPECT_EQ(find_identical_approval_request(queue, resent), &queue[0]);

  struct Case {
    std::string name;
    std::function<void(ApprovalRequest&)> change;
  };
  const std::vector<Case> differ = {
      {"connection", [](ApprovalRequest& r) { r.connection_id = Uuid::v4(); }},
      {"field", [](ApprovalRequest& r) { r.field_id = Uuid::v4(); }},
      {"tool", [](ApprovalRequest& r) { r.tool->cwd = "/srv/other"; }},
      {"script",
       [](ApprovalRequest& r) {
         r.tool->script_hash = vault::ScriptHash{"a", "b"};
       }},
      {"epoch", [](ApprovalRequest& r) { r.lock_epoch = 5; }},
      {"revision", [](ApprovalRequest& r) { r.field_revisions[0].revision = Uuid::v4(); }},
      {"send instead", [](ApprovalRequest& r) { r = send_request(); }},
      {"neither", [](ApprovalRequest& r) { r.tool.reset(); }},
  };
  for (const Case& c : differ) {
    ApprovalRequest other = queued;
    c.change(other);
    EXPECT_EQ(find_identical_approval_request(queue, other), nullptr) << c.name;
  }

  ApprovalRequest send_a = send_request();
  std::vector<ApprovalRequest> sends = {send_a};
  ApprovalRequest send_b = send_a;
  send_b.send->hosts = {"api.example.com", "b.example.com"};
  EXPECT_EQ(find_identical_approval_request(sends, send_a), &sends[0]);
  EXPECT_EQ(find_identical_approval_request(sends, send_b), nullptr);

  queue.push_back(queued);
  queue.push_back(queued);
  queue[2].status = ApprovalStatus::Denied;
  queue.push_back(run_request());
  EXPECT_EQ(count_pending_approval_requests(queue, queued.connection_id), 2u);
  EXPECT_EQ(count_pending_approval_requests(queue, Uuid::v4()), 0u);
}

TEST(ApprovalPlan, DurationsAndTheOneTimeBinding) {
  ApprovalRequest request = run_request();
  request.extra_fields = {ApprovalExtraField{Uuid::v4(), "r", "f", "EXTRA", Carrier::Env, {}}};
  struct Case {
    std::string name;
    bool once;
    std::optional<std::uint64_t> duration;
    std::optional<std::uint64_t> planned;
  };
  const std::vector<Case> cases = {
      {"once", true, std::nullopt, 600'000},
      {"once with 24 hours", true, 86'400'000, 600'000},
      {"once with 1 ms", true, 1, 1},
      {"once with 0", true, 0, 1},
      {"10 minutes", false, 600'000, 600'000},
      {"24 hours", false, 86'400'000, 86'400'000},
      {"always", false, std::nullopt, std::nullopt},
      {"0 is passed on", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto plan = plan_approval(request, c.once, c.duration);
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(plan->duration_ms, c.planned) << c.name;
    EXPECT_EQ(plan->scope, vault::OperationScope::run(request.tool.value())) << c.name;
    EXPECT_EQ(plan->field_ids,
              (std::vector<Uuid>{request.field_id, request.extra_fields[0].field_id}));
    if (c.once) {
      EXPECT_EQ(plan->binding, OperationWireInput::run(request.args, false)) << c.name;
    } else {
      EXPECT_EQ(plan->binding, std::nullopt) << c.name;
    }
  }
  // A session run is bound as what was asked: a session.
  request.session = true;
  EXPECT_EQ(plan_approval(request, true, std::nullopt)->binding,
            OperationWireInput::run(request.args, true));

  ApprovalRequest send = send_request();
  auto plan = plan_approval(send, true, std::nullopt);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->scope, vault::OperationScope::send(vault::OriginScope{{"api.example.com"}}));
  EXPECT_EQ(plan->binding, OperationWireInput::send(stored_request()));
  send.send->request->headers.push_back({"Host", "evil.example"});
  plan = plan_approval(send, true, std::nullopt);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->binding, std::nullopt);  // an invalid stored request binds nothing
  send.send->request.reset();
  EXPECT_EQ(plan_approval(send, true, std::nullopt)->binding, std::nullopt);

  ApprovalRequest neither = run_request();
  neither.tool.reset();
  EXPECT_EQ(plan_approval(neither, false, std::nullopt).error(), kApprovalCorruptMessage);
  ApprovalRequest both = send_request();
  both.tool = deploy_tool();
  EXPECT_EQ(plan_approval(both, false, std::nullopt).error(), kApprovalCorruptMessage);
}

TEST(ApprovalPlan, ExpiryBounds) {
  constexpr std::uint64_t kNow = 1'750'000'000'000;
  struct Case {
    std::string name;
    std::optional<std::uint64_t> duration;
    std::uint64_t now;
    std::uint64_t later;
    std::optional<std::uint64_t> expires;  // none with ok: no expiry
    bool ok;
  };
  const std::uint64_t max = kMaxApprovalDurationMs;
  const std::vector<Case> cases = {
      {"no duration", std::nullopt, kNow, kNow, std::nullopt, true},
      {"10 minutes", 600'000, kNow, kNow + 5, kNow + 600'000, true},
      {"366 days", max, kNow, kNow, kNow + max, true},
      {"366 days and 1 ms", max + 1, kNow, kNow, std::nullopt, false},
      {"zero", 0, kNow, kNow, std::nullopt, false},
      {"overflow", max, UINT64_MAX - 10, UINT64_MAX - 10, std::nullopt, false},
      {"passed by the second reading", 10, kNow, kNow + 10, std::nullopt, false},
      {"clock ran back past the bound", max, kNow, kNow - 1, std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto expiry = approval_expiry(c.duration, c.now, c.later);
    ASSERT_EQ(expiry.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*expiry, c.expires) << c.name;
    } else {
      EXPECT_EQ(expiry.error().kind(), vault::VaultErrorKind::InvalidInput) << c.name;
      EXPECT_EQ(expiry.error().detail(), kApprovalExpiryMessage) << c.name;
    }
  }
}

TEST(ApprovalPlan, InvalidSendInputIsWiped) {
  OperationWireInput run = OperationWireInput::run({"x"}, true);
  EXPECT_EQ(validate_send_input(run), std::nullopt);
  EXPECT_EQ(run, OperationWireInput::run({"x"}, true));

  OperationWireInput good = OperationWireInput::send(stored_request());
  EXPECT_EQ(validate_send_input(good), std::nullopt);
  EXPECT_EQ(good, OperationWireInput::send(stored_request()));

  SendRequest bad_request = stored_request();
  bad_request.method = "get";
  OperationWireInput bad = OperationWireInput::send(bad_request);
  EXPECT_EQ(validate_send_input(bad), "Check the HTTP method");
  EXPECT_EQ(bad.send_input().request, SendRequest{});
}

// Python checks the member order of one listed request and every value.
constexpr const char* kListingPeer = R"PY(
import json, sys
data = json.loads(sys.stdin.buffer.read().decode("utf-8"))
run, send = data
keys = ["id", "connection_id", "client_name", "field_id", "record", "field", "extra_fields",
        "tool", "args", "send", "script_changed", "interpreter", "created_ms", "status"]
assert list(run) == keys and list(send) == keys
assert list(run["extra_fields"][0]) == ["field_id", "record", "field", "env_name", "carrier", "hosts"]
assert run["extra_fields"][0]["carrier"] == "proxy" and run["extra_fields"][0]["hosts"] == ["api.example.com"]
assert run["tool"]["program"] == "/usr/bin/deploy" and run["args"] == ["--prod", "a b"]
assert run["send"] is None and send["tool"] is None and send["args"] == []
assert list(send["send"]) == ["hosts", "method", "url", "value_headers", "value_in_body", "value_in_url"]
assert send["send"]["value_headers"] == ["Authorization"] and send["send"]["value_in_url"] is False
assert run["script_changed"] is True and run["interpreter"] is False
assert run["created_ms"] == 1750000000000 and run["status"] == "PENDING"
assert send["status"] == "DENIED" and run["client_name"] == "Claude Code"
print("ok")
)PY";

TEST(ApprovalRequestJson, ReadsInPythonWithoutTheStoredRequest) {
  ApprovalRequest run = run_request();
  run.extra_fields = {
      ApprovalExtraField{Uuid::v4(), "r", "f", "EXTRA", Carrier::Proxy, {"api.example.com"}}};
  run.script_changed = true;
  ApprovalRequest send = send_request();
  send.status = ApprovalStatus::Denied;
  SecretString out;
  json::Writer writer(out);
  writer.begin_array();
  write_approval_request_json(writer, run);
  write_approval_request_json(writer, send);
  writer.end_array();
  EXPECT_EQ(std::string(out).find("{{tmbl}}"), std::string::npos);
  EXPECT_EQ(std::string(out).find("queued_at"), std::string::npos);
  const test::ChildResult peer =
      test::run_child({test::python_path(), "-c", kListingPeer}, out, {.merge_stderr = true});
  EXPECT_EQ(peer.exit_code, 0) << peer.out;
  EXPECT_EQ(peer.out, "ok\n");
}

}  // namespace
}  // namespace tamberlyn::ai
