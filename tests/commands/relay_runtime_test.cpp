// The application's relay: built with its runtime by the default set-up, reaching the window
// through the application handle when an approval request is queued.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "commands/relay_runtime.h"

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

}  // namespace
}  // namespace tamberlyn::commands
