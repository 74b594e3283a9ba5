// The tool bodies' own checks: what each sends to the broker, under which request id, and the
// refusals they make without sending anything.
#include "mcp/tools.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/request_validation.h"
#include "common/test_helpers.h"
#include "mcp/connection_fixture.h"
#include "mcp/tool_args.h"

namespace tamberlyn::mcp {
namespace {

using mcp_test::kConnection;
const std::string kV7 = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e";
const std::string kV4 = "3f1c2b4a-5d6e-4c6a-9f2d-0190f5f48a8e";
const std::string kField = "11111111-2222-4333-8444-555555555555";

// Answers every call with OK and remembers what it was asked.
class RecordingBroker final : public BrokerCalls {
 public:
  struct Call {
    broker::ExecutionCommand command;
    std::optional<Uuid> connection_id;
    std::optional<Uuid> request_id;
  };
  struct Check {
    std::optional<Uuid> request_id;
    bool request_approval;
  };

  broker::ExecutionReceipt call(const broker::ExecutionCommand& command,
                                const std::optional<Uuid>& connection_id,
                                const std::optional<Uuid>& request_id) override {
    std::lock_guard lock(mutex);
    calls.push_back({command, connection_id, request_id});
    if (answer) return answer(calls.back());
    broker::ExecutionReceipt r;
    r.request_id = request_id.value_or(Uuid{});
    return r;
  }
  std::string connection_check(const std::optional<Uuid>&, const std::optional<Uuid>& request_id,
                               bool request_approval) override {
    std::lock_guard lock(mutex);
    checks.push_back({request_id, request_approval});
    return "check";
  }

  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<Check> checks;
  // The application's answer, under the mutex; none: OK.
  std::function<broker::ExecutionReceipt(const Call&)> answer;
};

struct Tools : testing::Test {
  std::shared_ptr<RecordingBroker> broker = std::make_shared<RecordingBroker>();
  ManualMonotonicClock clock{MonoTime{} + std::chrono::hours(1)};
  CancelToken cancel;
  std::vector<MonoTime> pauses;  // when each pause began

  ToolCallContext ctx() {
    ToolCallContext c{kConnection, broker, cancel};
    c.clock = &clock;
    c.sleep = [this](std::chrono::milliseconds d) {
      pauses.push_back(clock.now());
      clock.advance(d);
      return !cancel.cancelled();
    };
    return c;
  }

  // A receipt of the application's.
  static broker::ExecutionReceipt reply(const Uuid& id, ai::BrokerStatusCode code,
                                        std::optional<broker::ExecutionOutcome> outcome = {}) {
    broker::ExecutionReceipt r;
    r.request_id = id;
    r.code = code;
    r.outcome = outcome;
    return r;
  }

  static json::Value receipt(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
  }

  // A refusal: INVALID_REQUEST and nothing sent. Gives its request id.
  std::string refused(const std::string& text, const std::optional<std::string>& detail = {}) {
    const json::Value r = receipt(text);
    EXPECT_EQ(r["protocol"], json::Value(std::uint64_t{6}));
    EXPECT_EQ(r["code"], json::Value("INVALID_REQUEST")) << text;
    EXPECT_EQ(r.size(), detail ? 4u : 3u) << text;
    if (detail) {
      EXPECT_EQ(r["detail"], json::Value(*detail));
    }
    EXPECT_TRUE(broker->calls.empty());
    const auto& id = r["request_id"].get_ref<const json::Value::string_t&>();
    return std::string(id.data(), id.size());
  }

  static bool fresh_v4(const std::string& id) {
    const auto u = Uuid::parse(id);
    return u && u->version() == 4 && id != kV4;
  }

  RunArgs run_args() {
    return RunArgs{.field_id = kField, .program = "/usr/bin/env", .cwd = "/tmp",
                   .env_name = "API_KEY"};
  }
};

TEST_F(Tools, RunRefusesWrongFormsBeforeSending) {
  struct Case {
    const char* name;
    std::function<void(RunArgs&)> change;
    bool callers_id;  // the refusal carries the caller's request id
  };
  const Case cases[] = {
      {"group and field", [](RunArgs& a) { a.group = kField; }, false},
      {"group and env_name",
       [](RunArgs& a) {
         a.group = kField;
         a.field_id.reset();
       },
       false},
      {"group not a UUID",
       [](RunArgs& a) {
         a.group = "g";
         a.field_id.reset();
         a.env_name.reset();
       },
       false},
      {"neither group nor field", [](RunArgs& a) { a.field_id.reset(); }, false},
      {"field without env_name", [](RunArgs& a) { a.env_name.reset(); }, false},
      {"field not a UUID", [](RunArgs& a) { a.field_id = "f"; }, false},
      {"version 4 request id", [](RunArgs& a) { a.request_id = kV4; }, false},
      {"request id not a UUID", [](RunArgs& a) { a.request_id = "r"; }, false},
      {"carrier in capitals", [](RunArgs& a) { a.carrier = "ENV"; }, true},
      {"binding carrier in capitals",
       [](RunArgs& a) { a.bindings.push_back({kField, "OTHER", "Proxy", {"api.github.com"}}); },
       true},
      {"binding field not a UUID", [](RunArgs& a) { a.bindings.push_back({"x", "OTHER"}); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunArgs a = run_args();
    a.request_id = kV7;
    c.change(a);
    const std::string id = refused(tamberlyn_run(a, ctx()));
    if (c.callers_id) {
      EXPECT_EQ(id, kV7);
    } else {
      EXPECT_TRUE(fresh_v4(id)) << id;
    }
  }
  // The request check's message comes back in the detail, under the caller's id.
  RunArgs a = run_args();
  a.request_id = kV7;
  a.carrier = "file";
  a.hosts = {"api.github.com"};
  EXPECT_EQ(refused(tamberlyn_run(a, ctx()), std::string(ai::kHostsOnlyWithProxyMessage)), kV7);
}

TEST_F(Tools, RunSendsTheRequestItBuilt) {
  RunArgs a = run_args();
  a.args = {"-0"};
  a.session = true;
  a.bindings.push_back({kField, "OTHER", "proxy", {"api.github.com"}});
  (void)tamberlyn_run(a, ctx());
  ASSERT_EQ(broker->calls.size(), 1u);
  const auto& call = broker->calls[0];
  EXPECT_EQ(call.connection_id, kConnection);
  EXPECT_EQ(call.request_id, std::nullopt);
  const auto& run = std::get<broker::RunCommand>(call.command.value);
  EXPECT_EQ(run.field_id, *Uuid::parse(kField));
  broker::ToolRequest expected;
  expected.program = "/usr/bin/env";
  expected.args = {"-0"};
  expected.cwd = "/tmp";
  expected.env_name = "API_KEY";
  expected.bindings = {vault::ToolBinding{*Uuid::parse(kField), "OTHER", vault::Carrier::Proxy,
                                          {"api.github.com"}}};
  expected.session = true;
  EXPECT_EQ(run.tool, expected);

  // A group run: the fixed name, the nil field, and whatever else was asked, for the relay to
  // judge.
  broker->calls.clear();
  RunArgs g{.group = kField, .program = "/bin/sh", .cwd = "/", .request_id = kV7,
            .carrier = "env"};
  (void)tamberlyn_run(g, ctx());
  ASSERT_EQ(broker->calls.size(), 1u);
  const auto& group = std::get<broker::RunCommand>(broker->calls[0].command.value);
  EXPECT_TRUE(group.field_id.is_nil());
  EXPECT_EQ(group.tool.env_name, "TMBL_GROUP");
  EXPECT_EQ(group.tool.group, Uuid::parse(kField));
  EXPECT_EQ(broker->calls[0].request_id, Uuid::parse(kV7));
}

// Child side of the test below: a fresh process with both WSL variables set.
TEST_F(Tools, RunInAWslEnvironmentChild) {
  if (std::getenv("WSL_DISTRO_NAME") == nullptr) GTEST_SKIP() << "run by the test below";
  for (std::string program : {"/usr/bin/env", "/home/user/deploy.sh"}) {
    SCOPED_TRACE(program);
    broker->calls.clear();
    RunArgs a = run_args();
    a.program = program;
    (void)tamberlyn_run(a, ctx());
    ASSERT_EQ(broker->calls.size(), 1u);
    EXPECT_EQ(std::get<broker::RunCommand>(broker->calls[0].command.value).tool.distro,
              std::nullopt);
  }
}

// A Linux build inside a WSL distribution runs its programs where it is: neither
// TAMBERLYN_WSL_DISTRO nor WSL_DISTRO_NAME sends a run through another distribution's wsl.exe.
TEST(ToolsEnvironment, RunNamesNoWslDistribution) {
  auto child =
      test::run_child({test::self_exe(), "--gtest_filter=Tools.RunInAWslEnvironmentChild"}, {},
                      {.set = {"TAMBERLYN_WSL_DISTRO=Ubuntu", "WSL_DISTRO_NAME=Debian"}});
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
  EXPECT_EQ(child.out.find("[  SKIPPED ]"), std::string::npos) << child.out;
}

TEST_F(Tools, SendUpperCasesTheMethodAndChecksTheRequest) {
  SendArgs a{.field_id = kField, .method = "pAtch", .url = "https://api.github.com/x",
             .headers = {{"Authorization", "Bearer {{tmbl}}"}}, .request_id = kV7};
  (void)tamberlyn_send(a, ctx());
  ASSERT_EQ(broker->calls.size(), 1u);
  const auto& send = std::get<broker::SendCommand>(broker->calls[0].command.value);
  EXPECT_EQ(send.request.method, "PATCH");
  EXPECT_EQ(send.request.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer {{tmbl}}"}}));
  EXPECT_EQ(broker->calls[0].request_id, Uuid::parse(kV7));
  broker->calls.clear();

  a.headers = {{"Content-Length", "1"}};
  EXPECT_EQ(refused(tamberlyn_send(a, ctx()), std::string(ai::kHeaderMessage)), kV7);
  a.headers.clear();
  a.method = "TRACE";
  EXPECT_EQ(refused(tamberlyn_send(a, ctx()), std::string(ai::kMethodMessage)), kV7);
  a.method = "GET";
  a.request_id = kV4;
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_send(a, ctx()))));
  a.request_id.reset();
  a.field_id = "f";
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_send(a, ctx()))));
  a.field_id = kField;
  a.method = "POST";
  a.request_id.reset();
  a.headers = {{"host", "x"}};
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_send(a, ctx()), std::string(ai::kHeaderMessage))));
}

TEST_F(Tools, QueryToolsCheckTheirIdentifiers) {
  // Refused without a word to the broker, under a fresh id.
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_result({.attempt_id = "x"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_stop({.attempt_id = "x"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_operations({.after = "x"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_shared_fields({.after = "x"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_shared_fields({.request_id = "x"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_read_shared_field({kField, "r"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_project({.project_id = "p"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_project({.project_id = kField, .request_id = "r"}, ctx()))));
  EXPECT_TRUE(fresh_v4(refused(tamberlyn_fields({.request_id = "r"}, ctx()))));
  EXPECT_TRUE(broker->checks.empty());

  // Sent: the request id only where the tool passes one on.
  (void)tamberlyn_operations({.request_id = "not an id"}, ctx());
  (void)tamberlyn_shared_fields({.request_id = kV4}, ctx());
  (void)tamberlyn_read_shared_field({kField, kV4}, ctx());
  (void)tamberlyn_project({.project_id = kField, .request_id = kV4}, ctx());
  (void)tamberlyn_projects(ctx());
  (void)tamberlyn_stop({.attempt_id = kV7}, ctx());
  ASSERT_EQ(broker->calls.size(), 6u);
  EXPECT_EQ(std::get<broker::OperationsCommand>(broker->calls[0].command.value).after, std::nullopt);
  EXPECT_EQ(broker->calls[0].request_id, std::nullopt);
  EXPECT_EQ(broker->calls[1].request_id, Uuid::parse(kV4));
  EXPECT_EQ(std::get<broker::SharedValueCommand>(broker->calls[2].command.value).offset, 0u);
  EXPECT_EQ(broker->calls[2].request_id, std::nullopt);
  EXPECT_EQ(broker->calls[3].request_id, Uuid::parse(kV4));
  EXPECT_EQ(broker->calls[4].command.kind(), broker::CommandKind::Projects);
  EXPECT_EQ(std::get<broker::StopCommand>(broker->calls[5].command.value).attempt_id,
            *Uuid::parse(kV7));

  EXPECT_EQ(tamberlyn_status(ctx()), "check");
  EXPECT_EQ(tamberlyn_fields({.request_id = kV4}, ctx()), "check");
  ASSERT_EQ(broker->checks.size(), 2u);
  EXPECT_FALSE(broker->checks[0].request_approval);
  // The status check gets a fresh id of its own.
  ASSERT_TRUE(broker->checks[0].request_id);
  EXPECT_EQ(broker->checks[0].request_id->version(), 4u);
  EXPECT_TRUE(broker->checks[1].request_approval);
  EXPECT_EQ(broker->checks[1].request_id, Uuid::parse(kV4));
}

TEST_F(Tools, ResultAsksForAtMostFifteenSecondsAtATime) {
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {std::nullopt, 15'000}, {0, 0}, {3, 3'000}, {600, 15'000}};
  for (const auto& [wait, wait_ms] : cases) {
    broker->calls.clear();
    (void)tamberlyn_result({.attempt_id = kV7, .wait_seconds = wait}, ctx());
    ASSERT_EQ(broker->calls.size(), 1u);
    EXPECT_EQ(std::get<broker::ResultCommand>(broker->calls[0].command.value).wait_ms, wait_ms);
  }
}

TEST_F(Tools, RunResendsWhileApprovalIsPending) {
  // APPROVAL_REQUIRED three times, then the user approves: the fourth resend is ACCEPTED.
  const Uuid v7 = *Uuid::parse(kV7);
  Uuid last_reply_id;
  broker->answer = [&](const RecordingBroker::Call& call) {
    // Each reply names a new id: the resend must take the last reply's.
    const Uuid id = broker->calls.size() == 1 ? v7 : Uuid::v4();
    EXPECT_EQ(call.request_id, broker->calls.size() == 1 ? std::nullopt
                                                         : std::optional<Uuid>(last_reply_id));
    last_reply_id = id;
    return reply(id, broker->calls.size() < 5 ? ai::BrokerStatusCode::ApprovalRequired
                                              : ai::BrokerStatusCode::Accepted);
  };
  const json::Value r = receipt(tamberlyn_run(run_args(), ctx()));
  EXPECT_EQ(r["code"], json::Value("ACCEPTED"));
  ASSERT_EQ(broker->calls.size(), 5u);
  ASSERT_EQ(pauses.size(), 4u);
  for (std::size_t i = 1; i < pauses.size(); ++i) {
    EXPECT_EQ(pauses[i] - pauses[i - 1], std::chrono::seconds(3));
  }
  // Every resend is the same run.
  for (const auto& call : broker->calls) EXPECT_EQ(call.command, broker->calls[0].command);

  // A first answer other than APPROVAL_REQUIRED comes back at once.
  for (const auto code : {ai::BrokerStatusCode::Accepted, ai::BrokerStatusCode::Denied}) {
    broker->calls.clear();
    pauses.clear();
    broker->answer = [&](const RecordingBroker::Call&) { return reply(v7, code); };
    (void)tamberlyn_run(run_args(), ctx());
    EXPECT_EQ(broker->calls.size(), 1u);
    EXPECT_TRUE(pauses.empty());
  }
}

TEST_F(Tools, UndecidedApprovalEndsAfterTheWait) {
  const Uuid v7 = *Uuid::parse(kV7);
  broker->answer = [&](const RecordingBroker::Call&) {
    return reply(v7, ai::BrokerStatusCode::ApprovalRequired);
  };
  const MonoTime start = clock.now();
  const json::Value r = receipt(tamberlyn_run(run_args(), ctx()));
  EXPECT_EQ(r["code"], json::Value("APPROVAL_REQUIRED"));
  // Resends at 3, 6, ... 45 s: the deadline is tested before each wait.
  EXPECT_EQ(pauses.size(), 15u);
  EXPECT_EQ(broker->calls.size(), 16u);
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(45));

  // A cancelled call sends nothing more.
  broker->calls.clear();
  pauses.clear();
  broker->answer = [&](const RecordingBroker::Call&) {
    cancel.cancel();
    return reply(v7, ai::BrokerStatusCode::ApprovalRequired);
  };
  (void)tamberlyn_run(run_args(), ctx());
  EXPECT_EQ(broker->calls.size(), 1u);
}

TEST_F(Tools, ResultWaitsUntilTheOutcomeOrTheDeadline) {
  using broker::ExecutionOutcome;
  const Uuid attempt = *Uuid::parse(kV7);
  // The relay holds each request for its wait_ms while the attempt is pending.
  auto pending_for_ever = [&](const RecordingBroker::Call& call) {
    clock.advance(std::chrono::milliseconds(
        std::get<broker::ResultCommand>(call.command.value).wait_ms));
    return reply(Uuid::v4(), ai::BrokerStatusCode::Ok, ExecutionOutcome::Pending);
  };
  auto wait_ms = [&] {
    std::vector<std::uint64_t> waits;
    for (const auto& call : broker->calls) {
      const auto& result = std::get<broker::ResultCommand>(call.command.value);
      EXPECT_EQ(result.attempt_id, attempt);
      EXPECT_EQ(call.request_id, std::nullopt);
      waits.push_back(result.wait_ms);
    }
    broker->calls.clear();
    return waits;
  };

  broker->answer = pending_for_ever;
  EXPECT_EQ(receipt(tamberlyn_result({.attempt_id = kV7}, ctx()))["outcome"],
            json::Value("PENDING"));
  EXPECT_EQ(wait_ms(), (std::vector<std::uint64_t>{15'000, 15'000}));
  (void)tamberlyn_result({.attempt_id = kV7, .wait_seconds = 600}, ctx());
  EXPECT_EQ(wait_ms(), (std::vector<std::uint64_t>{15'000, 15'000, 15'000, 15'000}));
  (void)tamberlyn_result({.attempt_id = kV7, .wait_seconds = 0}, ctx());
  EXPECT_EQ(wait_ms(), (std::vector<std::uint64_t>{0}));

  // Done during the second request; a refusal or a running session ends the wait at once.
  broker->answer = [&](const RecordingBroker::Call& call) {
    if (broker->calls.size() == 1) return pending_for_ever(call);
    return reply(Uuid::v4(), ai::BrokerStatusCode::Ok, ExecutionOutcome::Completed);
  };
  EXPECT_EQ(receipt(tamberlyn_result({.attempt_id = kV7}, ctx()))["outcome"],
            json::Value("COMPLETED"));
  EXPECT_EQ(wait_ms().size(), 2u);
  broker->answer = [&](const RecordingBroker::Call&) {
    return reply(Uuid::v4(), ai::BrokerStatusCode::Locked, ExecutionOutcome::Pending);
  };
  (void)tamberlyn_result({.attempt_id = kV7}, ctx());
  EXPECT_EQ(wait_ms().size(), 1u);
  broker->answer = [&](const RecordingBroker::Call&) {
    broker::ExecutionReceipt r = reply(Uuid::v4(), ai::BrokerStatusCode::Ok, ExecutionOutcome::Pending);
    r.tool_result.emplace();
    r.tool_result->log = "so far";
    r.tool_result->running = true;
    return r;
  };
  EXPECT_EQ(receipt(tamberlyn_result({.attempt_id = kV7}, ctx()))["tool_result"]["log"],
            json::Value("so far"));
  EXPECT_EQ(wait_ms().size(), 1u);
}

TEST_F(Tools, SendWaitsForApprovalThenForTheOutcome) {
  using broker::ExecutionOutcome;
  const Uuid attempt = *Uuid::parse(kV7);
  const SendArgs base{.field_id = kField, .method = "get", .url = "https://api.github.com/x"};
  struct Case {
    const char* name;
    std::optional<std::uint64_t> wait_seconds;
    std::size_t completes_on;  // the result request that sees COMPLETED; 0: never
    std::vector<std::uint64_t> waits;
    const char* outcome;
  };
  const Case cases[] = {
      {"default wait, stays pending", std::nullopt, 0, {15'000, 15'000, 15'000, 15'000}, "PENDING"},
      {"600 is 60", 600, 0, {15'000, 15'000, 15'000, 15'000}, "PENDING"},
      {"no wait", 0, 0, {0}, "PENDING"},
      {"done on the second", std::nullopt, 2, {15'000, 15'000}, "COMPLETED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    broker->calls.clear();
    std::size_t results = 0;
    broker->answer = [&](const RecordingBroker::Call& call) {
      if (call.command.kind() == broker::CommandKind::Send) {
        return reply(attempt, broker->calls.size() == 1 ? ai::BrokerStatusCode::ApprovalRequired
                                                        : ai::BrokerStatusCode::Accepted);
      }
      ++results;
      clock.advance(std::chrono::milliseconds(
          std::get<broker::ResultCommand>(call.command.value).wait_ms));
      return reply(Uuid::v4(), ai::BrokerStatusCode::Ok,
                   results == c.completes_on ? ExecutionOutcome::Completed
                                             : ExecutionOutcome::Pending);
    };
    SendArgs a = base;
    a.wait_seconds = c.wait_seconds;
    const json::Value r = receipt(tamberlyn_send(a, ctx()));
    EXPECT_EQ(r["outcome"], json::Value(c.outcome));
    // The newest result, named by the send's own id.
    EXPECT_EQ(r["request_id"], json::Value(kV7));
    ASSERT_GE(broker->calls.size(), 2u);
    EXPECT_EQ(broker->calls[1].request_id, attempt);  // the approval resend
    std::vector<std::uint64_t> waits;
    for (std::size_t i = 2; i < broker->calls.size(); ++i) {
      const auto& result = std::get<broker::ResultCommand>(broker->calls[i].command.value);
      EXPECT_EQ(result.attempt_id, attempt);
      waits.push_back(result.wait_ms);
    }
    EXPECT_EQ(waits, c.waits);
  }

  // A refused send comes back as it is, with no result request.
  broker->calls.clear();
  broker->answer = [&](const RecordingBroker::Call&) {
    return reply(attempt, ai::BrokerStatusCode::Denied);
  };
  EXPECT_EQ(receipt(tamberlyn_send(base, ctx()))["code"], json::Value("DENIED"));
  EXPECT_EQ(broker->calls.size(), 1u);
}

TEST_F(Tools, CancelledCallStopsWaitingForItsExchange) {
  // An exchange that never ends on its own (a relay holding a result): the call returns once
  // cancelled, and the pool's thread is let go when the exchange finally ends.
  auto pool = Runtime::start(0);
  ASSERT_TRUE(pool);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  broker->answer = [&](const RecordingBroker::Call&) {
    broker->mutex.unlock();
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    }
    broker->mutex.lock();
    return reply(Uuid::v4(), ai::BrokerStatusCode::Ok, broker::ExecutionOutcome::Completed);
  };
  ToolCallContext c = ctx();
  c.exchanges = std::shared_ptr<Runtime>(std::move(*pool));
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.cancel();
  });
  const json::Value r = receipt(tamberlyn_result({.attempt_id = kV7}, c));
  canceller.join();
  EXPECT_EQ(r["code"], json::Value("UNAVAILABLE"));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  c.exchanges->shutdown(std::chrono::seconds(5));
}

TEST(AbsentBroker, AnswersAsAnUnreachableApplication) {
  const auto broker = absent_broker();
  const broker::ExecutionCommand stop{broker::StopCommand{}};
  const Uuid id = *Uuid::parse(kV7);
  EXPECT_EQ(format_receipt_text(broker->call(stop, kConnection, id)),
            R"({"protocol":6,"request_id":")" + kV7 + R"(","code":"UNAVAILABLE"})");
  const json::Value denied =
      *json::parse(format_receipt_text(broker->call(stop, std::nullopt, id)));
  EXPECT_EQ(denied["code"], json::Value("DENIED"));
  EXPECT_EQ(denied["reason"], json::Value("access_denied"));

  EXPECT_EQ(broker->connection_check(kConnection, id, false),
            R"({"protocol":5,"request_id":")" + kV7 +
                R"(","action":"status","code":"UNAVAILABLE","connection":{"registration_id":")" +
                kConnection.to_string() + R"(","state":"unknown"}})");
  EXPECT_EQ(broker->connection_check(std::nullopt, id, true),
            R"({"protocol":5,"request_id":")" + kV7 +
                R"(","action":"list","code":"DENIED","reason":"registration_not_found","detail":")" +
                std::string(broker::denial_detail(ai::DenialReason::RegistrationNotFound)) + "\"}");
}

}  // namespace
}  // namespace tamberlyn::mcp
