// Everything the relay keeps between broker requests, in one context built once at start-up
// and shared by the broker's request handler, the detached execution tasks and the application
// state: the relay's runtime, the shared vault, the two callbacks into the application and the
// tables (execution slots, attempt results, approval queue, run log, session-run table, project
// state, request table, connection request log).
//
// Every table has its own mutex. Lock order where several are held: the vault mutex, then the
// request table, then the attempt results, then the session-run table; the vault mutex before
// the project state. The run log and the session-run table are never held with the vault
// mutex. Callbacks run only after every lock is released. Each table is reference-counted so a
// detached task may keep what it uses.
//
// Releasing the last reference stops all AI work and then shuts the runtime down.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "ai/approval_request.h"
#include "ai/tables/queues.h"
#include "ai/views.h"
#include "broker/receipt.h"
#include "common/poison_mutex.h"
#include "common/time.h"
#include "common/uuid.h"
#include "relay/execution/runtime.h"
#include "relay/execution/slots.h"
#include "relay/tool/project_runs.h"
#include "relay/tool/session_runs.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"

namespace tamberlyn::relay {

// Runs the application's lock clean-up for the new lock epoch.
using LockCleanup = vault::FinishVaultLock;
// Tells the application that an approval request was queued.
using ApprovalNotifier = std::function<void(const ai::ApprovalRequest&)>;

// (connection id, request id): the key of the attempt results and of the session-run table.
using AttemptKey = tool::RunKey;

inline constexpr std::size_t kMaxAttemptResults = 2'048;
// How long after its acceptance an attempt may stay pending before it is reported as needing
// a check: a run's time limit plus a minute, a send's time limit plus a margin.
inline constexpr std::chrono::seconds kRunAttemptLifetime{86'460};
inline constexpr std::chrono::seconds kSendAttemptLifetime{90};

// What the execution task stored for one accepted attempt.
struct AttemptResultEntry {
  std::optional<broker::ToolResult> tool_result;
  std::optional<broker::SendResult> send_result;
  MonoTime deadline{};           // a pending entry past it is reported as CHECK_REQUIRED
  std::uint64_t lock_epoch = 0;  // an entry of another epoch counts as absent
  std::uint64_t grant_expires_at_ms = 0;  // pruned once the vault's clock reaches it
  broker::ExecutionOutcome outcome = broker::ExecutionOutcome::Pending;

  bool operator==(const AttemptResultEntry&) const = default;
};

using AttemptResults = std::map<AttemptKey, AttemptResultEntry>;

// The attempt results behind their mutex, with a signal for the result waits: whoever stores an
// outcome (or files a run whose live log a wait may answer with) notifies, so a wait ends when
// its attempt changes rather than at its next look.
class AttemptResultTable : public PoisonMutex<AttemptResults> {
 public:
  // Wakes every wait_for_change. Call after the change, with the table's lock released.
  void notify_changed();
  // How many changes were notified so far.
  [[nodiscard]] std::uint64_t changes() const;
  // Returns once a change after `seen` was notified, or after `timeout`.
  void wait_for_change(std::uint64_t seen, std::chrono::steady_clock::duration timeout);

 private:
  mutable std::mutex signal_mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // under signal_mutex_
};

using ProjectStateTable = PoisonMutex<tool::ProjectState>;

// The watches of running programs. A lock tells them all, so that each looks at the lock epoch
// at once instead of at its next look on the clock.
class RunWatchers {
 public:
  // `look` is called from tell_all, on the telling thread, with no lock held.
  std::uint64_t add(std::function<void()> look);
  void remove(std::uint64_t id);
  void tell_all();

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;                              // under mutex_
  std::map<std::uint64_t, std::function<void()>> looks_;   // under mutex_
};

struct RelayContext {
  RelayContext() = default;
  RelayContext(const RelayContext&) = delete;
  RelayContext& operator=(const RelayContext&) = delete;
  // Stops all AI work, then shuts the runtime down (from a runtime thread: on a thread of its
  // own once that thread is back in its loop).
  ~RelayContext();

  // Null once taken out (the context is being released), or in a context built without one.
  std::unique_ptr<execution::ExecutionRuntime> runtime;
  std::shared_ptr<vault::SharedVault> vault;
  std::shared_ptr<execution::ExecutionSlots> slots =
      std::make_shared<execution::ExecutionSlots>();
  std::shared_ptr<AttemptResultTable> attempt_results = std::make_shared<AttemptResultTable>();
  // The approval queue, request table, run log and connection request log.
  std::shared_ptr<RelayQueues> queues = std::make_shared<RelayQueues>();
  std::shared_ptr<tool::SessionRunTable> session_runs = std::make_shared<tool::SessionRunTable>();
  std::shared_ptr<ProjectStateTable> project_state = std::make_shared<ProjectStateTable>();
  std::shared_ptr<RunWatchers> run_watchers = std::make_shared<RunWatchers>();
  LockCleanup lock_cleanup;          // may be empty
  ApprovalNotifier notify_approval;  // may be empty

  ApprovalQueue& approvals() const noexcept { return queues->approvals; }
  RequestTable& requests() const noexcept { return queues->requests; }
  RunLogHistory& run_logs() const noexcept { return queues->run_logs; }
  ConnectionRequestLog& connection_requests() const noexcept {
    return queues->connection_requests;
  }

  // Calls the approval notification. Call with no lock held.
  void approval_requested(const ai::ApprovalRequest& request) const;
};

// Under the project state's lock: removes the grants matching both filters (an absent filter
// matches all) and terminates the commands of the projects that lost their grant. A poisoned
// project state changes nothing.
void revoke_project_grants(ProjectStateTable& project_state, const std::optional<Uuid>& project_id,
                           const std::optional<Uuid>& connection_id);

// In this order, each under its own lock, a poisoned lock skipping its step: empties the
// connection request log, drops every queued approval request, removes every project grant with
// its commands, and terminates every session run (results discarded).
void stop_all_ai_activity(RelayContext& context);

// stop_all_ai_activity, then waits at most `wait` until no execution task holds a slot, then
// lets runs be filed again (for the updater, which locks the vault first and may not install).
// True at once without a runtime; false when the time passed or the slots were closed. Blocks
// the calling thread, which must not be one of the runtime's.
[[nodiscard]] bool stop_all_ai_activity_blocking(
    RelayContext& context, std::chrono::milliseconds wait = execution::kAcquireAllWait);

}  // namespace tamberlyn::relay
