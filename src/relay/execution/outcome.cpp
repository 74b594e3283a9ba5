#include "relay/execution/outcome.h"

#include <utility>

#include "ai/access/ai_access.h"
#include "ai/access/ai_grants.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/locked_vault.h"

namespace tamberlyn::relay::execution {

broker::ExecutionOutcome outcome_of_word(std::string_view word) noexcept {
  if (word == kToolCompletedWord || word == kToolStoppedWord || word == kSendCompletedWord) {
    return broker::ExecutionOutcome::Completed;
  }
  if (word == kToolFailedWord || word == kToolNotRunWord || word == kSendFailedWord) {
    return broker::ExecutionOutcome::Failed;
  }
  return broker::ExecutionOutcome::CheckRequired;
}

void record_attempt_outcome(vault::SharedVault& vault, const LockCleanup& lock_cleanup,
                            AttemptResultTable& results, const TaskIdentity& task,
                            std::string_view word, std::optional<broker::ToolResult> tool_result,
                            std::optional<broker::SendResult> send_result) {
  {
    auto locked = vault::LockedVault::lock(vault, lock_cleanup);
    if (!locked) return;
    vault::VaultManager& m = **locked;
    if (locked->noted_epoch() != task.lock_epoch) return;  // the session it belonged to is over
    const bool queued = vault::queue_audit_event(m, task.request_id.to_string(), word).has_value();
    const bool valid = vault::check_operation_attempt(m, task.connection_id, task.token_digest,
                                                      task.lock_epoch, task.request_id)
                           .has_value();
    if (auto table = results.lock()) {
      const AttemptKey key{task.connection_id, task.request_id};
      if (!valid) {
        (*table)->erase(key);
      } else if (auto it = (*table)->find(key);
                 it != (*table)->end() && it->second.lock_epoch == task.lock_epoch) {
        it->second.outcome =
            queued ? outcome_of_word(word) : broker::ExecutionOutcome::CheckRequired;
        it->second.tool_result = std::move(tool_result);
        it->second.send_result = std::move(send_result);
      }
    }
    // The waits learn of the outcome before the clean-up of a lock it caused runs.
    locked->unlock();
    results.notify_changed();
  }
}

tool::ToolRunResult launch_failure_result(std::string_view message) {
  tool::ToolRunResult out;
  out.result.log = std::string(message);
  return out;
}

void record_tool_outcome(vault::SharedVault& vault, const LockCleanup& lock_cleanup,
                         RunLogHistory& run_log, AttemptResultTable& results,
                         const TaskIdentity& task, std::string_view program,
                         const std::vector<std::string>& args,
                         std::optional<tool::ToolRunResult> result, std::string_view word,
                         const WallClock& wall_clock) {
  if (!result) {
    record_attempt_outcome(vault, lock_cleanup, results, task, word, std::nullopt);
    return;
  }
  std::string client_name;
  if (auto locked = vault::LockedVault::lock(vault, lock_cleanup)) {
    if (auto connections = vault::list_device_ai_connections(**locked)) {
      for (const vault::AiConnectionSummary& c : *connections) {
        if (c.id == task.connection_id) {
          client_name = c.client_name;
          break;
        }
      }
    }
  }

  broker::ToolResult& ai = result->result;
  ai::ToolRunLog entry;
  entry.created_ms = wall_clock.now_ms();
  entry.attempt_id = task.request_id;
  entry.client_name = std::move(client_name);
  entry.program = std::string(program);
  entry.args = args;
  entry.log = std::move(result->full_log);
  entry.log_to_ai = !ai.value_in_output;
  entry.timed_out = ai.timed_out;
  entry.exit_code = ai.exit_code;
  record_tool_run_log(run_log, std::move(entry));

  if (ai.value_in_output) {
    ai.log.clear();
    ai.truncated = false;
    ai.log_withheld = true;
    ai.withheld_reason = std::string(kValueInOutputReason);
  }
  std::string_view final_word = kToolFailedWord;
  if (word == kToolStoppedWord) {
    final_word = kToolStoppedWord;
  } else if (ai.exit_code == 0 && !ai.timed_out) {
    final_word = kToolCompletedWord;
  }
  record_attempt_outcome(vault, lock_cleanup, results, task, final_word, std::move(ai));
}

void record_tool_outcome(RelayContext& context, const TaskIdentity& task, std::string_view program,
                         const std::vector<std::string>& args,
                         std::optional<tool::ToolRunResult> result, std::string_view word) {
  record_tool_outcome(*context.vault, context.lock_cleanup, context.run_logs(),
                      *context.attempt_results, task, program, args, std::move(result), word);
}

}  // namespace tamberlyn::relay::execution
