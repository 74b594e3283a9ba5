// The end of every accepted run or send: an audit event whose result word names the outcome,
// and the outcome with its result stored in the attempt's entry of the attempt results table,
// where a later `result` finds it. For runs, record_tool_outcome first writes the run-log entry
// the window shows, withholds the log from the assistant when a value appeared in it, and
// chooses the word from the exit status.
//
// Lock order: the vault mutex, then the attempt results; the run log is never held with the
// vault mutex; the lock clean-up runs after the vault mutex is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/views.h"
#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "relay/execution/context.h"
#include "relay/execution/send.h"
#include "relay/tool/redaction.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kToolCompletedWord = "ai-tool-completed";
inline constexpr std::string_view kToolStoppedWord = "ai-tool-stopped";
inline constexpr std::string_view kToolFailedWord = "ai-tool-failed";
inline constexpr std::string_view kToolNotRunWord = "ai-tool-not-run";
// Passed by a task whose run ended on its own; the word recorded follows from the result.
inline constexpr std::string_view kToolRunWord = "ai-tool-run";
inline constexpr std::string_view kValueInOutputReason = "value_in_output";

// Who the outcome belongs to. The token digest must be the one the attempt was accepted with
// (the requester's own): under any other the attempt no longer checks out and its entry is
// removed instead of filled.
struct TaskIdentity {
  Uuid connection_id;
  Uuid request_id;  // also the attempt id
  std::uint64_t lock_epoch = 0;
  Digest32 token_digest{};
};

// The attempt state a word gives: completed, failed or check required (unknown words too).
[[nodiscard]] broker::ExecutionOutcome outcome_of_word(std::string_view word) noexcept;

// The outcome step. Nothing is recorded when the vault mutex is poisoned or the vault's lock
// epoch is no longer the task's. Otherwise the audit event is queued (actor agent, action
// update, the request id, the word); then, under the attempt results' lock, an attempt that no
// longer checks out loses its entry, and a live entry of the task's epoch gets the word's state
// (check required when the event could not be queued) and the result, replacing the old one.
void record_attempt_outcome(vault::SharedVault& vault, const LockCleanup& lock_cleanup,
                            AttemptResultTable& results, const TaskIdentity& task,
                            std::string_view word, std::optional<broker::ToolResult> tool_result,
                            std::optional<broker::SendResult> send_result = std::nullopt);

// The end of a run. Without a result (a run that never started): the outcome step with the
// word alone. With one: the run-log entry (client name from this device's connections, full
// redacted log, log_to_ai false when a value was in the output), the assistant's copy with the
// log withheld when a value was in it, and the word: "ai-tool-stopped" when passed, else
// completed for exit code 0 without time-out, else failed.
void record_tool_outcome(vault::SharedVault& vault, const LockCleanup& lock_cleanup,
                         RunLogHistory& run_log, AttemptResultTable& results,
                         const TaskIdentity& task, std::string_view program,
                         const std::vector<std::string>& args,
                         std::optional<tool::ToolRunResult> result, std::string_view word,
                         const WallClock& wall_clock = system_wall_clock());

// The same with the context's tables.
void record_tool_outcome(RelayContext& context, const TaskIdentity& task, std::string_view program,
                         const std::vector<std::string>& args,
                         std::optional<tool::ToolRunResult> result, std::string_view word);

// A launch failure as a result: the message as the assistant's log, nothing else, and an empty
// log for the window.
[[nodiscard]] tool::ToolRunResult launch_failure_result(std::string_view message);

}  // namespace tamberlyn::relay::execution
