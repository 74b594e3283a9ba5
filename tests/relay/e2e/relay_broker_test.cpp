// The main road from a bridge's request to a finished run, through the real broker server and
// client over the socket: a headless application with a real vault (one record with a secret
// enabled for AI use), the relay's real runtime and dispatcher, and the application's command
// functions standing in for the window. Every receipt is searched for the secret.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/access/ai_grants.h"
#include "app/broker_server/app_services.h"
#include "app/broker_server/relay_handler.h"
#include "app/core/relay_runtime.h"
#include "broker/client/client.h"
#include "commands/app_fixture.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "support/bridge_request.h"
#include "vault/manager/save.h"

namespace tamberlyn::relay {
namespace {

using namespace std::chrono_literals;
using ai::BrokerStatusCode;
using broker::ExecutionReceipt;
using test::AppFixture;
using test::reply_text;

constexpr std::string_view kSecret = "s3cr3t-token";

class RelayBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The relay stamps its approval queue with the system's clock and the window's listing
    // reads the fixture's: both start at one reading, whatever the machine's uptime.
    app_.clock().set(system_monotonic_clock().now());
    commands::AppServices services = app_.services();
    services.start_execution_runtime = [](std::shared_ptr<commands::SharedVault> vault,
                                          const commands::AppHandle& app) {
      return commands::start_execution_relay(std::move(vault), app);
    };
    broker::install_broker_services(services, app_.app(),
                                    broker::relay_handler_factory(dispatcher_options_));
    auto started = app_.setup(std::move(services));
    ASSERT_TRUE(started) << started.error();
    app_.host().drain();
    app_.with_vault([](vault::VaultManager& manager) {
      vault::VaultDocument document = test::sample_document();
      document.records[0].fields[1].ai_enabled = true;  // "token", holding kSecret
      test::create_vault(manager, std::move(document));
    });
    app_.unlock();

    auto connected = app_.invoke("connect_ai", R"({"clientName":"Claude Code"})");
    ASSERT_TRUE(connected) << reply_text(connected);
    auto id = json::parse(reply_text(connected));
    ASSERT_TRUE(id && id->is_string());
    connection_id_ = *Uuid::parse(std::string_view(id->get_ref<const SecretString&>()));
    auto key = vault::load_ai_connection_key(app_.keychain(), connection_id_);
    ASSERT_TRUE(key);
    token_ = *key;
    field_id_ = app_.with_vault(
        [](vault::VaultManager& m) { return m.session->document.records[0].fields[1].handle; });
  }

  Uuid fresh_id() { return Uuid::v7(app_.wall_clock().now_ms() + (++minted_)); }

  ExecutionReceipt exchange(broker::ExecutionCommand command, std::optional<Uuid> id = {}) {
    auto descriptor =
        broker::load_runtime_descriptor(app_.data_dir() / "runtime", app_.wall_clock().now_ms());
    EXPECT_TRUE(descriptor);
    if (!descriptor) return {};
    const auto r = test::bridge_request(*descriptor, connection_id_, token_,
                                        id.value_or(fresh_id()), std::move(command));
    auto receipt = broker::exchange_execution_request(*descriptor, r);
    EXPECT_TRUE(receipt) << (receipt ? "" : receipt.error().message);
    if (!receipt) return {};
    json::Writer out;
    broker::write_execution_receipt(out, *receipt);
    const std::string text(out.buffer().data(), out.buffer().size());
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    return std::move(*receipt);
  }

  broker::ExecutionCommand run_command(std::string program, std::vector<std::string> args,
                                       bool session = false) {
    broker::RunCommand run;
    run.field_id = field_id_;
    run.tool.program = std::move(program);
    run.tool.args = std::move(args);
    run.tool.cwd = app_.tmp().string();
    run.tool.env_name = "TMBL_TOKEN";
    run.tool.session = session;
    return broker::ExecutionCommand{std::move(run)};
  }

  // The id of the one pending approval card, as the window lists it.
  Uuid pending_card() {
    auto listed = app_.invoke("pending_ai_approvals");
    EXPECT_TRUE(listed) << reply_text(listed);
    auto cards = json::parse(reply_text(listed));
    EXPECT_TRUE(cards && cards->is_array() && cards->size() == 1) << reply_text(listed);
    if (!cards || !cards->is_array() || cards->empty()) return {};
    return *Uuid::parse(std::string_view((*cards)[0]["id"].get_ref<const SecretString&>()));
  }

  // Approves the card; whether the window was told that a call still waits for it.
  bool approve(const Uuid& card, bool once = false) {
    const std::string args = R"({"id":")" + card.to_string() + R"(","approve":true,"once":)" +
                             (once ? "true" : "false") + "}";
    auto resolved = app_.invoke("resolve_ai_approval", args);
    EXPECT_TRUE(resolved) << reply_text(resolved);
    auto reply = json::parse(reply_text(resolved));
    EXPECT_TRUE(reply && reply->is_object()) << reply_text(resolved);
    return reply && reply->is_object() && (*reply)["call_waiting"] == true;
  }

  // Approval required, approved in the window, then accepted.
  Uuid approved_run(broker::ExecutionCommand command, bool once = false) {
    const Uuid id = fresh_id();
    auto first = exchange(command, id);
    EXPECT_EQ(first.code, BrokerStatusCode::ApprovalRequired);
    approve(pending_card(), once);
    auto accepted = exchange(command, id);
    EXPECT_EQ(accepted.code, BrokerStatusCode::Accepted)
        << (accepted.detail ? *accepted.detail : "");
    return id;
  }

  ExecutionReceipt result(const Uuid& attempt, std::uint64_t wait_ms = 15'000) {
    return exchange(broker::ExecutionCommand{broker::ResultCommand{attempt, wait_ms}});
  }

  // Polls `result` until the outcome is final (the run finishes on its own threads).
  ExecutionReceipt final_result(const Uuid& attempt) {
    for (int i = 0; i < 20; ++i) {
      auto r = result(attempt, 2'000);
      if (r.outcome && *r.outcome != broker::ExecutionOutcome::Pending) return r;
    }
    return result(attempt, 0);
  }

  relay::execution::DispatcherOptions dispatcher_options_;
  AppFixture app_;
  Uuid connection_id_;
  Key32 token_;
  Uuid field_id_;
  int minted_ = 0;
};

TEST_F(RelayBrokerTest, ApprovedRunCompletesWithItsValueRedacted) {
  const auto command = run_command("/usr/bin/env", {});
  const Uuid id = fresh_id();
  for (int i = 0; i < 3; ++i) {
    auto r = exchange(command, id);
    EXPECT_EQ(r.code, BrokerStatusCode::ApprovalRequired);
    EXPECT_EQ(r.approval, ai::ApprovalStatus::Pending);
  }
  // The request has just been resent: its call waits, and goes through at the next resend.
  EXPECT_TRUE(approve(pending_card()));
  auto accepted = exchange(command, id);
  ASSERT_EQ(accepted.code, BrokerStatusCode::Accepted);

  auto done = final_result(id);
  EXPECT_EQ(done.code, BrokerStatusCode::Ok);
  EXPECT_EQ(done.outcome, broker::ExecutionOutcome::Completed);
  ASSERT_TRUE(done.tool_result);
  EXPECT_EQ(done.tool_result->exit_code, 0);
  EXPECT_TRUE(done.tool_result->value_in_output);
  EXPECT_TRUE(done.tool_result->log_withheld);

  // The window's run log keeps the output with the value replaced.
  auto logs = app_.invoke("tool_run_logs");
  ASSERT_TRUE(logs);
  const std::string text = reply_text(logs);
  EXPECT_NE(text.find("TMBL_TOKEN=***"), std::string::npos) << text;
  EXPECT_EQ(text.find(kSecret), std::string::npos);

  // The same id again is accepted once and starts nothing new.
  EXPECT_EQ(exchange(command, id).code, BrokerStatusCode::Accepted);
}

TEST_F(RelayBrokerTest, ChangesAfterApprovalAreRefusedOrNeedANewApproval) {
  const auto command = run_command("/bin/echo", {"one"});
  const Uuid id = approved_run(command);
  (void)final_result(id);

  // The same id with another argument.
  auto changed = exchange(run_command("/bin/echo", {"two"}), id);
  EXPECT_EQ(changed.code, BrokerStatusCode::InvalidRequest);

  // A standing grant covers other arguments under a new id; a once-approval does not.
  EXPECT_EQ(exchange(run_command("/bin/echo", {"other"})).code, BrokerStatusCode::Accepted);
  const Uuid once = approved_run(run_command("/bin/true", {"a"}), true);
  (void)final_result(once);
  EXPECT_EQ(exchange(run_command("/bin/true", {"b"})).code, BrokerStatusCode::ApprovalRequired);

  // The field edited after approval: its grants no longer hold.
  app_.with_vault([](vault::VaultManager& m) {
    auto staged = vault::stage_vault_change(
        m, [](vault::VaultDocument& d) -> std::expected<vault::StagedAudit, vault::VaultError> {
          auto& f = d.records[0].fields[1];
          f.value = test::bytes_of("rotated-secret");
          f.revision = Uuid::v4();
          return vault::StagedAudit{vault::AuditActorKind::User, vault::AuditAction::Update, "test",
                                    "ok"};
        });
    ASSERT_TRUE(staged);
  });
  EXPECT_EQ(exchange(command).code, BrokerStatusCode::ApprovalRequired);
}

TEST_F(RelayBrokerTest, AOnceApprovalRunsItsSessionRunOnceAndOthersAskAgain) {
  const auto asked = run_command("/bin/echo", {"just-once"}, true);
  const Uuid id = fresh_id();
  ASSERT_EQ(exchange(asked, id).code, BrokerStatusCode::ApprovalRequired);
  approve(pending_card(), true);

  // The approval is for those arguments only: other ones get a card of their own, not a refusal.
  const auto other = run_command("/bin/echo", {"other"}, true);
  auto r = exchange(other);
  EXPECT_EQ(r.code, BrokerStatusCode::ApprovalRequired) << (r.detail ? *r.detail : "");
  EXPECT_EQ(r.approval, ai::ApprovalStatus::Pending);

  // What was approved runs, as the session it was asked as: its live log until it ends.
  r = exchange(asked, id);
  ASSERT_EQ(r.code, BrokerStatusCode::Accepted) << (r.detail ? *r.detail : "");
  ExecutionReceipt done;
  for (int i = 0; i < 40; ++i) {
    done = result(id, 0);
    if (done.outcome != broker::ExecutionOutcome::Pending) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(done.outcome, broker::ExecutionOutcome::Completed);
  ASSERT_TRUE(done.tool_result);
  EXPECT_EQ(done.tool_result->log, "just-once\n");

  // Once: the same arguments under a new request need a new approval.
  EXPECT_EQ(exchange(asked).code, BrokerStatusCode::ApprovalRequired);
}

TEST_F(RelayBrokerTest, AProgramRewrittenAfterApprovalIsNotRun) {
  const auto script = app_.tmp() / "tool.sh";
  const auto write = [&](std::string_view text) {
    std::ofstream out(script, std::ios::trunc);
    out << text;
  };
  write("#!/bin/sh\necho first\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto command = run_command(script.string(), {});
  const Uuid id = fresh_id();
  ASSERT_EQ(exchange(command, id).code, BrokerStatusCode::ApprovalRequired);
  approve(pending_card());
  // Rewritten in place with the same size and time: only reading the file again tells.
  const auto written = std::filesystem::last_write_time(script);
  write("#!/bin/sh\necho other\n");
  std::filesystem::last_write_time(script, written);
  ASSERT_EQ(exchange(command, id).code, BrokerStatusCode::Accepted);
  auto done = final_result(id);
  ASSERT_TRUE(done.tool_result);
  EXPECT_EQ(done.tool_result->log,
            "The executable or script changed after approval, so it was "
            "not run. Request again to obtain a new approval.");
  const bool audited = app_.with_vault([](vault::VaultManager& m) {
    for (const auto& e : m.session->document.audit) {
      if (e.result == "ai-tool-changed") return true;
    }
    return false;
  });
  EXPECT_TRUE(audited);

  // The cache forgot the old identity: the next request asks again, marked as changed.
  EXPECT_EQ(exchange(command).code, BrokerStatusCode::ApprovalRequired);
  auto listed = app_.invoke("pending_ai_approvals");
  EXPECT_NE(reply_text(listed).find(R"("script_changed":true)"), std::string::npos)
      << reply_text(listed);
}

TEST_F(RelayBrokerTest, StopThenResultShowsTheOutputSoFar) {
  // The end of a live log is held back (as much as the value's longest encoding, less one byte),
  // so a line follows the one looked for.
  const Uuid id = approved_run(run_command(
      "/bin/sh", {"-c", "echo started; echo waiting for requests; exec sleep 30"}, true));
  // The live log of the session run shows the output once it is there.
  broker::ExecutionReceipt live;
  for (int i = 0; i < 40; ++i) {
    live = result(id, 500);
    if (live.tool_result && live.tool_result->log.find("started") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(live.tool_result);
  EXPECT_TRUE(live.tool_result->running);

  auto stopped = exchange(broker::ExecutionCommand{broker::StopCommand{id}});
  EXPECT_EQ(stopped.code, BrokerStatusCode::Ok);
  auto after = result(id, 0);
  EXPECT_EQ(after.outcome, broker::ExecutionOutcome::Completed);
  ASSERT_TRUE(after.tool_result);
  EXPECT_FALSE(after.tool_result->running);
  EXPECT_NE(after.tool_result->log.find("started"), std::string::npos);
  // Stopped once; a second stop finds nothing.
  EXPECT_EQ(exchange(broker::ExecutionCommand{broker::StopCommand{id}}).code,
            BrokerStatusCode::InvalidRequest);
}

// A session run whose program never receives the value (env drops it before the program
// starts) ends its live output on a guess at the value: the assistant's result must not tell a
// right guess from a wrong one.
TEST_F(RelayBrokerTest, AGuessAtTheEndOfALiveLogCannotBeChecked) {
  // One write, so that once "ready" shows all of it has been captured.
  const std::string script =
      "import os, sys, time\n"
      "os.write(1, b'ready\\n' + b'.' * 100 + sys.argv[1].encode())\n"
      "time.sleep(600)\n";
  bool approved = false;
  auto live_result = [&](std::string_view guess) {
    const auto command = run_command(
        "/usr/bin/env", {"-u", "TMBL_TOKEN", test::python_path(), "-c", script, std::string(guess)},
        true);
    Uuid id = fresh_id();
    if (approved) {
      EXPECT_EQ(exchange(command, id).code, BrokerStatusCode::Accepted);
    } else {
      id = approved_run(command);
      approved = true;
    }
    broker::ExecutionReceipt live;
    for (int i = 0; i < 40; ++i) {
      live = result(id, 500);
      if (live.tool_result && (live.tool_result->log.find("ready") != std::string::npos ||
                               live.tool_result->log_withheld)) {
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(exchange(broker::ExecutionCommand{broker::StopCommand{id}}).code,
              BrokerStatusCode::Ok);
    broker::ToolResult out = live.tool_result.value_or(broker::ToolResult{});
    out.duration_ms = 0;
    return out;
  };
  const broker::ToolResult right = live_result(kSecret.substr(0, 5));
  const broker::ToolResult wrong = live_result("s3crX");
  EXPECT_TRUE(right.running);
  EXPECT_NE(right.log.find("ready"), std::string::npos) << right.log;
  EXPECT_EQ(right.log, wrong.log);
  EXPECT_EQ(right.log_withheld, wrong.log_withheld);
  EXPECT_TRUE(right == wrong);
}

TEST_F(RelayBrokerTest, ALockEndsTheRunWithinTwoSeconds) {
  const auto marker = app_.tmp() / "alive";
  const Uuid id = approved_run(run_command(
      "/bin/sh", {"-c", "while :; do date > " + marker.string() + "; sleep 0.1; done"}));
  for (int i = 0; i < 50 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(marker));
  const auto old_epoch = app_.lock_epoch();
  auto locked = app_.invoke("lock_vault");
  ASSERT_TRUE(locked) << reply_text(locked);
  std::this_thread::sleep_for(2'600ms);
  std::filesystem::remove(marker);
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the program still runs";

  // The bridge meets the lock: its request is refused, and after an unlock the attempt of the
  // old session is unknown.
  app_.unlock();
  EXPECT_NE(app_.lock_epoch(), old_epoch);
  auto after = result(id, 0);
  EXPECT_EQ(after.outcome, broker::ExecutionOutcome::CheckRequired);
  EXPECT_FALSE(after.tool_result);
}

class SessionRunCapTest : public RelayBrokerTest {
 protected:
  SessionRunCapTest() { dispatcher_options_.max_session_runs = 1; }
};

TEST_F(SessionRunCapTest, SessionRunsPastTheCapAreRateLimited) {
  const Uuid first = approved_run(run_command("/bin/sleep", {"30"}, true));
  // The standing grant covers the same program; only the cap refuses the second.
  auto second = exchange(run_command("/bin/sleep", {"30"}, true));
  EXPECT_EQ(second.code, BrokerStatusCode::RateLimited);
  for (int i = 0; i < 40; ++i) {
    auto live = result(first, 250);
    if (live.tool_result && live.tool_result->running) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(exchange(broker::ExecutionCommand{broker::StopCommand{first}}).code,
            BrokerStatusCode::Ok);
  // Once the first task has seen its run gone, its place is free again.
  ExecutionReceipt third;
  for (int i = 0; i < 20; ++i) {
    third = exchange(run_command("/bin/sleep", {"30"}, true));
    if (third.code != BrokerStatusCode::RateLimited) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(third.code, BrokerStatusCode::Accepted);
}

// Waits that wake only for what they wait on: a run's tick and a result's sleep far longer
// than any test, so only the program's exit and the stored outcome can end them.
class WakeTest : public RelayBrokerTest {
 protected:
  WakeTest() {
    dispatcher_options_.run_poll_interval = std::chrono::hours(1);
    dispatcher_options_.result_poll_interval = std::chrono::hours(1);
  }
};

TEST_F(WakeTest, TheResultComesWhenTheProgramExitsWithItsOwnDuration) {
  const auto started = std::chrono::steady_clock::now();
  const Uuid id = approved_run(run_command("/bin/sh", {"-c", "sleep 0.2; echo done"}));
  auto done = result(id, 15'000);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(done.outcome, broker::ExecutionOutcome::Completed);
  ASSERT_TRUE(done.tool_result);
  EXPECT_EQ(done.tool_result->exit_code, 0);
  EXPECT_EQ(done.tool_result->log, "done\n");
  EXPECT_GE(done.tool_result->duration_ms, 200u);
  EXPECT_LE(done.tool_result->duration_ms,
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
}

// With no tick to look at the epoch, only the lock's own word can end the run.
TEST_F(WakeTest, ALockEndsTheRunWithoutWaitingForItsWatch) {
  const auto marker = app_.tmp() / "alive";
  (void)approved_run(run_command(
      "/bin/sh", {"-c", "while :; do date > " + marker.string() + "; sleep 0.05; done"}));
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(marker));
  auto locked = app_.invoke("lock_vault");
  ASSERT_TRUE(locked) << reply_text(locked);
  // Gone once a removed marker stays removed for many of the program's rounds.
  bool ended = false;
  for (int i = 0; i < 60 && !ended; ++i) {
    std::filesystem::remove(marker);
    std::this_thread::sleep_for(500ms);
    ended = !std::filesystem::exists(marker);
  }
  EXPECT_TRUE(ended) << "the program still runs";
}

// A launch held after its program started, until the stop of all AI work has run.
class LaunchRaceTest : public RelayBrokerTest {
 protected:
  LaunchRaceTest() {
    dispatcher_options_.launched = [this] {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  void TearDown() override { release(); }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [this] { return held_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

TEST_F(LaunchRaceTest, ALaunchThatRacesTheStopIsKilledAndReaped) {
  const auto pid_file = app_.tmp() / "pid";
  // Found by its command line: inside a PID namespace its own $$ names nothing out here.
  const std::string nap = "600." + std::to_string(::getpid());
  const auto command =
      run_command("/bin/sh", {"-c", "echo started > " + pid_file.string() + "; exec sleep " + nap});
  const Uuid id = fresh_id();
  ASSERT_EQ(exchange(command, id).code, BrokerStatusCode::ApprovalRequired);
  approve(pending_card());
  ASSERT_EQ(exchange(command, id).code, BrokerStatusCode::Accepted);
  ASSERT_TRUE(wait_held());
  std::string pid;
  for (int i = 0; i < 400 && pid.empty(); ++i) {
    std::ifstream in(pid_file);
    std::getline(in, pid);
    if (pid.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(pid.empty());
  // The program, and its pid out here.
  const std::string wanted = "sleep" + std::string(1, '\0') + nap + std::string(1, '\0');
  const auto program = [&]() -> std::optional<std::filesystem::path> {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
      if (cmdline == wanted) return e.path();
    }
    return std::nullopt;
  };
  std::optional<std::filesystem::path> proc;
  for (int i = 0; i < 400 && !proc; ++i) {
    proc = program();
    if (!proc) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(proc);

  app_.state().relay_context()->stop_all_ai_activity();  // as at exit
  release();
  // Killed: it runs no more (a zombie left to a parent outside the namespace has ended).
  const auto alive = [&] {
    std::ifstream in(*proc / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    return !stat.empty() && close != std::string::npos && stat.size() > close + 2 &&
           stat[close + 2] != 'Z';
  };
  for (int i = 0; i < 500 && alive(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive()) << "the program runs on after the stop";
}

}  // namespace
}  // namespace tamberlyn::relay
