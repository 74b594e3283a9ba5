// Accepting executions, recording their outcomes and answering results, on a real vault: the
// request record's states, the stale and expired paths, the 2,048-entry bound, each way a run
// ends (audit entry in the saved vault, attempt state, run log), the log withheld from the
// assistant, a stopped run's result, a lock before the outcome, and a live session run.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/access/ai_grants.h"
#include "relay/execution/attempts.h"
#include "relay/execution/outcome.h"
#include "vault/ai_access/ai_vault_fixture.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/unlock.h"

namespace tamberlyn::relay::execution {
namespace {

using namespace std::chrono_literals;
using ai::BrokerStatusCode;
using broker::ExecutionOutcome;
using test::kAiNowMs;
using test::request_id_at;

template <class T>
void poison(T& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
}

class OutcomeTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    AiVaultTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    context_.vault = vault_.shared_vault();
    context_.lock_cleanup = [this](std::uint64_t epoch) { cleanups_.push_back(epoch); };
    grant_ = add_grant(token().handle, vault::OperationScope::run(test::deploy_tool()));
  }

  ExecuteRequest execute(const Uuid& request) {
    ExecuteRequest r;
    r.request_id = request;
    r.connection_id = connection_id_;
    r.lock_epoch = manager().lock_epoch;
    r.token_digest = digest_;
    r.grant_id = grant_;
    r.operation = &operation_;
    return r;
  }

  // A new attempt accepted the way the dispatcher accepts it.
  Uuid accepted(std::uint64_t ms_before_now = 5) {
    const Uuid request = request_id_at(kAiNowMs - ms_before_now);
    auto started = accept_operation_dispatch(context_, execute(request), clock_);
    EXPECT_EQ(started, false);
    return request;
  }

  TaskIdentity task(const Uuid& request) {
    return TaskIdentity{connection_id_, request, manager().lock_epoch, digest_};
  }

  std::expected<broker::ExecutionReceipt, BrokerStatusCode> result(const Uuid& attempt) {
    ResultRequest r;
    r.request_id = Uuid::v4();
    r.connection_id = connection_id_;
    r.lock_epoch = manager().lock_epoch;
    r.token_digest = digest_;
    r.attempt_id = attempt;
    return read_attempt_result(context_, r, clock_);
  }

  static tool::ToolRunResult run_result(std::optional<std::int32_t> exit_code, bool timed_out,
                                        std::string log, bool value_in_output = false) {
    tool::ToolRunResult r;
    r.result.exit_code = exit_code;
    r.result.timed_out = timed_out;
    r.result.log = log;
    r.result.value_in_output = value_in_output;
    r.full_log = std::move(log);
    return r;
  }

  RelayContext context_;
  ManualMonotonicClock clock_{MonoTime{} + 1000h};
  std::vector<std::uint64_t> cleanups_;
  Uuid grant_;
  const ai::OperationWireInput operation_ = ai::OperationWireInput::run({"--prod"}, false);
};

TEST_F(OutcomeTest, AcceptanceRecordsAPendingAttemptOnce) {
  const Uuid request = request_id_at(kAiNowMs - 5);
  EXPECT_EQ(check_execute_command(*context_.vault, context_.lock_cleanup, execute(request), clock_),
            false);
  auto revisions = vault::collect_session_field_revisions(manager(), {{token().handle}});
  ASSERT_TRUE(revisions);
  (*context_.requests().lock())
      ->push_back(RequestRecord{connection_id_, request, manager().lock_epoch,
                                RequestState::New, std::nullopt, *revisions});

  EXPECT_EQ(accept_operation_dispatch(context_, execute(request), clock_), false);
  {
    auto results = context_.attempt_results->lock();
    ASSERT_EQ((*results)->size(), 1u);
    const AttemptResultEntry& entry = (*results)->begin()->second;
    EXPECT_EQ(entry.outcome, ExecutionOutcome::Pending);
    EXPECT_EQ(entry.deadline, clock_.now() + 86'460s);
    EXPECT_EQ(entry.lock_epoch, manager().lock_epoch);
    EXPECT_EQ(entry.grant_expires_at_ms, kAiNowMs - 5 + vault::kRequestLifetimeMs);
  }
  EXPECT_EQ((*context_.requests().lock())->front().state, RequestState::Accepted);
  EXPECT_EQ(audit_count("ai-accept"), 1u);

  // Sent again: accepted earlier, nothing new.
  EXPECT_EQ(check_execute_command(*context_.vault, context_.lock_cleanup, execute(request), clock_),
            true);
  EXPECT_EQ(accept_operation_dispatch(context_, execute(request), clock_), true);
  EXPECT_EQ(audit_count("ai-accept"), 1u);

  // Never stored anything: pending until its deadline, then a check is required.
  EXPECT_EQ(result(request)->outcome, ExecutionOutcome::Pending);
  clock_.advance(86'460s);
  EXPECT_EQ(result(request)->outcome, ExecutionOutcome::CheckRequired);
  EXPECT_TRUE(cleanups_.empty());
}

TEST_F(OutcomeTest, TheFifthConcurrentExecuteIsRateLimited) {
  std::vector<ExecutionSlots::Permit> running;
  StartExecutionTask start = [&](ExecutionSlots::Permit permit) {
    running.push_back(std::move(permit));
  };
  std::vector<Uuid> requests;
  for (int i = 0; i < 5; ++i) requests.push_back(request_id_at(kAiNowMs - 20 - i));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(accept_execute(context_, execute(requests[i]), start, clock_).code,
              BrokerStatusCode::Accepted);
  }
  EXPECT_EQ(running.size(), 4u);
  EXPECT_EQ(accept_execute(context_, execute(requests[4]), start, clock_).code,
            BrokerStatusCode::RateLimited);
  // A repeat of an accepted one needs no slot and starts nothing.
  EXPECT_EQ(accept_execute(context_, execute(requests[0]), start, clock_).code,
            BrokerStatusCode::Accepted);
  EXPECT_EQ(running.size(), 4u);
  EXPECT_FALSE(context_.slots->acquire_all_for(20ms));

  running.pop_back();
  EXPECT_EQ(accept_execute(context_, execute(requests[4]), start, clock_).code,
            BrokerStatusCode::Accepted);
  // A refusal gives its slot back.
  running.pop_back();
  const ExecuteRequest denied = execute(request_id_at(kAiNowMs - 40));
  (*context_.requests().lock())
      ->push_back(RequestRecord{connection_id_, denied.request_id, denied.lock_epoch,
                                RequestState::Denied, std::nullopt, std::nullopt});
  const ExecuteAnswer answer = accept_execute(context_, denied, start, clock_);
  EXPECT_EQ(answer.code, BrokerStatusCode::Denied);
  EXPECT_TRUE(answer.user_denied);
  EXPECT_EQ(context_.slots->available(), 1u);
}

TEST_F(OutcomeTest, RefusedExecutions) {
  struct Case {
    std::string name;
    std::function<void(ExecuteRequest&, std::vector<RequestRecord>&)> shape;
    BrokerStatusCode code;
    bool user_denied = false;
  };
  auto record = [&](const ExecuteRequest& r, RequestState state) {
    auto revisions = vault::collect_session_field_revisions(manager(), {{token().handle}});
    return RequestRecord{connection_id_, r.request_id, r.lock_epoch, state, std::nullopt,
                         *revisions};
  };
  const Case cases[] = {
      {"stale epoch", [](ExecuteRequest& r, auto&) { r.lock_epoch += 1; }, BrokerStatusCode::Denied},
      {"deadline", [&](ExecuteRequest& r, auto&) { r.deadline = clock_.now(); },
       BrokerStatusCode::Expired},
      {"denied by the user",
       [&](ExecuteRequest& r, auto& t) { t.push_back(record(r, RequestState::Denied)); },
       BrokerStatusCode::Denied, true},
      {"invalidated",
       [&](ExecuteRequest& r, auto& t) { t.push_back(record(r, RequestState::Invalidated)); },
       BrokerStatusCode::Denied},
      {"no revisions",
       [&](ExecuteRequest& r, auto& t) {
         t.push_back(record(r, RequestState::New));
         t.back().field_revisions.reset();
       },
       BrokerStatusCode::Denied},
      {"field changed since",
       [&](ExecuteRequest& r, auto& t) {
         t.push_back(record(r, RequestState::New));
         t.back().field_revisions->front().revision = Uuid::v4();
       },
       BrokerStatusCode::Denied},
      {"another grant", [](ExecuteRequest& r, auto&) { r.grant_id = Uuid::v4(); },
       BrokerStatusCode::Denied},
      {"wrong token", [](ExecuteRequest& r, auto&) { r.token_digest[0] ^= 1; },
       BrokerStatusCode::Denied},
  };
  std::uint64_t offset = 10;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ExecuteRequest request = execute(request_id_at(kAiNowMs - ++offset));
    {
      auto table = context_.requests().lock();
      (*table)->clear();
      test.shape(request, **table);
    }
    EXPECT_EQ(accept_operation_dispatch(context_, request, clock_),
              std::unexpected(DispatchRefusal{test.code, test.user_denied}));
  }
  EXPECT_EQ(audit_count("ai-accept"), 0u);
  EXPECT_TRUE((*context_.attempt_results->lock())->empty());

  poison(context_.requests());
  EXPECT_EQ(accept_operation_dispatch(context_, execute(request_id_at(kAiNowMs - 1)), clock_),
            std::unexpected(DispatchRefusal{BrokerStatusCode::Unavailable}));
}

TEST_F(OutcomeTest, AFullTableRefusesAfterPruningWhatIsStale) {
  {
    auto results = context_.attempt_results->lock();
    for (std::size_t i = 0; i < kMaxAttemptResults; ++i) {
      AttemptResultEntry entry;
      entry.lock_epoch = manager().lock_epoch;
      entry.grant_expires_at_ms = kAiNowMs + 60'000;
      (**results)[AttemptKey{Uuid::v4(), Uuid::v4()}] = entry;
    }
  }
  EXPECT_EQ(accept_operation_dispatch(context_, execute(request_id_at(kAiNowMs - 1)), clock_),
            std::unexpected(DispatchRefusal{BrokerStatusCode::RateLimited}));
  EXPECT_EQ(audit_count("ai-accept"), 0u);
  // Entries whose grant has expired are pruned first.
  {
    auto results = context_.attempt_results->lock();
    (*results)->begin()->second.grant_expires_at_ms = kAiNowMs;
  }
  accepted(2);
  EXPECT_EQ((*context_.attempt_results->lock())->size(), kMaxAttemptResults);
}

TEST_F(OutcomeTest, EachEndOfARunLeavesItsAuditEntryStateAndRunLog) {
  struct Case {
    std::string name;
    std::optional<tool::ToolRunResult> result;
    std::string_view passed;
    std::string_view word;
    ExecutionOutcome outcome;
  };
  const Case cases[] = {
      {"exit 0", run_result(0, false, "fine\n"), kToolRunWord, kToolCompletedWord,
       ExecutionOutcome::Completed},
      {"exit 1", run_result(1, false, "bad\n"), kToolRunWord, kToolFailedWord,
       ExecutionOutcome::Failed},
      {"signal", run_result(std::nullopt, false, ""), kToolRunWord, kToolFailedWord,
       ExecutionOutcome::Failed},
      {"time limit", run_result(std::nullopt, true, "slow\n"), kToolRunWord, kToolFailedWord,
       ExecutionOutcome::Failed},
      {"stopped session", run_result(std::nullopt, false, "part\n"), kToolStoppedWord,
       kToolStoppedWord, ExecutionOutcome::Completed},
      {"launch failed", launch_failure_result("Could not start the executable"), kToolFailedWord,
       kToolFailedWord, ExecutionOutcome::Failed},
      {"not run", std::nullopt, kToolNotRunWord, kToolNotRunWord, ExecutionOutcome::Failed},
  };
  std::vector<std::pair<Uuid, std::string_view>> expected_audit;
  std::uint64_t offset = 100;
  std::size_t logs = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Uuid attempt = accepted(++offset);
    const std::vector<std::string> args = {"--prod"};
    record_tool_outcome(context_, task(attempt), "/usr/bin/deploy", args, test.result, test.passed);
    expected_audit.emplace_back(attempt, test.word);

    auto receipt = result(attempt);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, test.outcome);
    EXPECT_EQ(receipt->tool_result.has_value(), test.result.has_value());
    if (test.result) {
      EXPECT_EQ(*receipt->tool_result, test.result->result);
    }

    auto history = tool_run_logs_newest_first(context_.run_logs());
    ASSERT_TRUE(history);
    if (test.result) ++logs;
    ASSERT_EQ(history->size(), logs);
    if (test.result) {
      const ai::ToolRunLog& entry = history->front();
      EXPECT_EQ(entry.attempt_id, attempt);
      EXPECT_EQ(entry.client_name, "Claude Code");
      EXPECT_EQ(entry.program, "/usr/bin/deploy");
      EXPECT_EQ(entry.args, args);
      EXPECT_EQ(entry.log, test.result->full_log);
      EXPECT_TRUE(entry.log_to_ai);
      EXPECT_EQ(entry.exit_code, test.result->result.exit_code);
      EXPECT_EQ(entry.timed_out, test.result->result.timed_out);
      EXPECT_GT(entry.created_ms, 0u);
    }
  }

  // The words reach the saved vault, which opens again with them.
  ASSERT_TRUE(vault::flush_pending_audit_events(manager()));
  context_.vault.reset();  // the manager holds the vault's file lock
  vault_.reopen();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(vault::unlock_vault_with_password(manager(), SecretBytes(as_bytes(test::kPassword))));
  for (const auto& [attempt, word] : expected_audit) {
    std::size_t found = 0;
    for (const vault::AuditEvent& event : document().audit) {
      if (event.target_handle == attempt.to_string() && event.result == word) {
        ++found;
        EXPECT_TRUE(event.actor.starts_with("agent:"));
        EXPECT_EQ(event.action, vault::AuditAction::Update);
      }
    }
    EXPECT_EQ(found, 1u) << word;
  }
}

TEST_F(OutcomeTest, AValueInTheOutputIsWithheldFromTheAssistantOnly) {
  const Uuid attempt = accepted();
  tool::ToolRunResult ran = run_result(0, false, "token=[REDACTED]\n", true);
  ran.result.truncated = true;
  record_tool_outcome(context_, task(attempt), "/usr/bin/deploy", {}, std::move(ran),
                      kToolRunWord);
  auto receipt = result(attempt);
  ASSERT_TRUE(receipt && receipt->tool_result);
  EXPECT_EQ(receipt->outcome, ExecutionOutcome::Completed);
  EXPECT_EQ(receipt->tool_result->log, "");
  EXPECT_FALSE(receipt->tool_result->truncated);
  EXPECT_TRUE(receipt->tool_result->log_withheld);
  EXPECT_EQ(receipt->tool_result->withheld_reason, "value_in_output");
  EXPECT_EQ(receipt->tool_result->exit_code, 0);
  auto history = tool_run_logs_newest_first(context_.run_logs());
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().log, "token=[REDACTED]\n");
  EXPECT_FALSE(history->front().log_to_ai);
}

TEST_F(OutcomeTest, AStoppedRunStaysReadableUnderTheRequestersOwnToken) {
  const Uuid attempt = accepted();
  record_tool_outcome(context_, task(attempt), "/usr/bin/deploy", {},
                      run_result(std::nullopt, false, "partial\n"), kToolStoppedWord);
  for (int i = 0; i < 2; ++i) {  // read as often as asked
    auto receipt = result(attempt);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, ExecutionOutcome::Completed);
    ASSERT_TRUE(receipt->tool_result);
    EXPECT_EQ(receipt->tool_result->log, "partial\n");
  }

  // Under a token the attempt was not accepted with, the attempt no longer checks out and its
  // entry goes: the stop must record with the requester's digest.
  const Uuid other = accepted(7);
  TaskIdentity zero_token = task(other);
  zero_token.token_digest = crypto::sha256(Digest32{});
  record_tool_outcome(context_, zero_token, "/usr/bin/deploy", {},
                      run_result(std::nullopt, false, "partial\n"), kToolStoppedWord);
  auto receipt = result(other);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->outcome, ExecutionOutcome::CheckRequired);
  EXPECT_FALSE(receipt->tool_result);
}

TEST_F(OutcomeTest, ALockBeforeTheOutcomeRecordsNothing) {
  const Uuid attempt = accepted();
  const TaskIdentity before_lock = task(attempt);
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  ASSERT_TRUE(vault::unlock_vault_with_password(manager(), SecretBytes(as_bytes(test::kPassword))));
  const std::size_t audit_before = document().audit.size();
  record_tool_outcome(context_, before_lock, "/usr/bin/deploy", {}, run_result(0, false, "x"),
                      kToolRunWord);
  ASSERT_TRUE(vault::flush_pending_audit_events(manager()));
  EXPECT_EQ(document().audit.size(), audit_before);
  {
    auto results = context_.attempt_results->lock();
    EXPECT_EQ((*results)->at(AttemptKey{connection_id_, attempt}).outcome,
              ExecutionOutcome::Pending);
  }
  // The old epoch is refused; the new one finds no entry of its own.
  ResultRequest old;
  old.connection_id = connection_id_;
  old.lock_epoch = before_lock.lock_epoch;
  old.token_digest = digest_;
  old.attempt_id = attempt;
  EXPECT_EQ(read_attempt_result(context_, old, clock_),
            std::unexpected(BrokerStatusCode::Denied));
  EXPECT_EQ(result(attempt)->outcome, ExecutionOutcome::CheckRequired);
}

TEST_F(OutcomeTest, ALiveSessionRunAnswersWithItsRedactedLog) {
  const Uuid attempt = accepted();
  tool::ToolCommand command;
  command.program = std::string("/bin/sh");
  // A line follows the value: the end of a live log is held back.
  command.args = {"-c", "echo 'token: s3cr3t-token'; echo 'and the server is up'; exec sleep 30"};
  std::vector<SecretBytes> values;
  values.emplace_back(as_bytes(test::kTokenValue));
  auto run = tool::spawn_tool_child(std::move(command), std::move(values), std::nullopt,
                                    "0123456789abcdef", std::nullopt);
  ASSERT_TRUE(run) << run.error();
  run->set_live_output(true);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!tool::read_redacted_run_log(*run).result.value_in_output &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  (void)tool::file_session_run(**context_.session_runs->lock(), AttemptKey{connection_id_, attempt},
                               std::move(*run));
  EXPECT_TRUE(attempt_result_settled(context_, connection_id_, attempt));

  auto receipt = result(attempt);
  ASSERT_TRUE(receipt && receipt->tool_result);
  EXPECT_EQ(receipt->outcome, ExecutionOutcome::Pending);
  EXPECT_TRUE(receipt->tool_result->running);
  EXPECT_TRUE(receipt->tool_result->value_in_output);
  EXPECT_TRUE(receipt->tool_result->log_withheld);
  EXPECT_EQ(receipt->tool_result->log, "");
  EXPECT_EQ(receipt->tool_result->withheld_reason, "value_in_output");
  stop_all_ai_activity(context_);
}

}  // namespace
}  // namespace tamberlyn::relay::execution
