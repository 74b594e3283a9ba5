// The application's relay: built with its runtime by the default set-up, reaching the window
// through the application handle when an approval request is queued.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/relay_runtime.h"
#include "commands/app_fixture.h"

namespace tamberlyn::commands {
namespace {

using test::CallLog;
using test::FakeOsSession;
using test::RecordingHost;

TEST(ExecutionRelay, AQueuedApprovalBringsTheWindowForwardAndTellsThePage) {
  auto log = std::make_shared<CallLog>();
  auto host = std::make_shared<RecordingHost>(log);
  AppHandle app(host, std::make_shared<FakeOsSession>());
  auto relay = default_app_services(std::make_shared<test::MemoryKeychain>())
                   .start_execution_runtime(nullptr, app);
  ASSERT_TRUE(relay) << relay.error();
  const std::shared_ptr<relay::RelayContext> context = (*relay)->execution();
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->runtime, nullptr);
  EXPECT_EQ((*relay)->queues(), context->queues.get());

  ai::ApprovalRequest request;
  request.id = Uuid::v4();
  context->approval_requested(request);
  EXPECT_EQ(log->entries(),
            (std::vector<std::string>{
                "show", "event:tamberlyn://ai-approval:\"" + request.id.to_string() + "\""}));

  // A failing page is ignored.
  host->fail_emit = true;
  context->approval_requested(request);
  EXPECT_EQ(host->shows.load(), 2);
}

// A compositor may not bring the window forward: while it is not focused the request goes out as
// a desktop notification too, naming who asks for which item and with what; never a value.
TEST(ExecutionRelay, AnApprovalWhileTheWindowIsNotFocusedIsAlsoANotification) {
  auto log = std::make_shared<CallLog>();
  auto host = std::make_shared<RecordingHost>(log);
  host->focused = false;
  AppHandle app(host, std::make_shared<FakeOsSession>());

  ai::ApprovalRequest run;
  run.id = Uuid::v4();
  run.client_name = "Codex";
  run.record = "GitHub";
  run.field = "token";
  run.tool = vault::ToolSpec{};
  run.tool->program = "/usr/local/bin/gh";
  notify_approval_requested(app, run);
  EXPECT_EQ(log->entries(),
            (std::vector<std::string>{
                "show", "event:tamberlyn://ai-approval:\"" + run.id.to_string() + "\"",
                "notice:" + run.id.to_string() + ":Codex:GitHub / token:gh:run"}));

  const struct {
    const char* program;
    std::string_view shown;
  } programs[] = {
      {"C:\\Tools\\gh.exe", "gh.exe"}, {"/opt/deploy/", "deploy"}, {"deploy", "deploy"}};
  for (const auto& p : programs) {
    run.tool->program = p.program;
    EXPECT_EQ(approval_notice(run).target, p.shown) << p.program;
  }
  ai::ApprovalRequest send = run;
  send.tool.reset();
  send.send = ai::ApprovalSend{};
  send.send->hosts = {"api.github.com", "uploads.github.com"};
  const ApprovalNotice notice = approval_notice(send);
  EXPECT_TRUE(notice.send);
  EXPECT_EQ(notice.target, "api.github.com");
  EXPECT_EQ(notice.lifetime, ai::kApprovalRequestLifetime);

  // Focused, the window shows the card itself.
  host->focused = true;
  log->clear();
  notify_approval_requested(app, send);
  EXPECT_EQ(
      log->count("notice:" + send.id.to_string() + ":Codex:GitHub / token:api.github.com:send"),
      0u);
}

// Answered in the window, whatever the answer, the notification has nothing left to ask; a lock
// withdraws every one (the lock path's own test).
TEST(ExecutionRelay, AResolutionWithdrawsItsNotification) {
  test::AppFixture fixture;
  fixture.start();
  fixture.create_vault();
  fixture.unlock();
  const Uuid id = Uuid::v4();
  auto reply = fixture.invoke("resolve_ai_approval", "{\"id\":\"" + id.to_string() +
                                                         "\",\"approve\":false,\"durationMs\":null,"
                                                         "\"once\":false}");
  // The request is not known here: the answer is the refusal, the withdrawal happens all the same.
  EXPECT_FALSE(reply);
  EXPECT_EQ(fixture.log().count("notice-withdrawn:" + id.to_string()), 1u);
}

}  // namespace
}  // namespace tamberlyn::commands
