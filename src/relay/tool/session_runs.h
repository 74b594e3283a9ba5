// The session-run table: every program an execution task launched, keyed by its connection and
// request id, from its launch until it ends, is stopped or its lock epoch ends; and stopping all
// AI work at once (exit, quit, the release of the relay, an update about to be installed).
//
// Thread-safe through the table's own mutex. Lock order: the vault mutex is never held with
// this table; the table is never held with another of the relay's tables here.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ai/tables/queues.h"
#include "common/poison_mutex.h"
#include "common/uuid.h"
#include "relay/tool/running_tool.h"

namespace tamberlyn::relay::tool {

struct RunKey {
  Uuid connection_id;
  Uuid request_id;
  auto operator<=>(const RunKey&) const = default;
};

struct SessionRuns : std::map<RunKey, RunningTool> {
  // Set once all AI work was stopped: from then on no run is filed, so none can outlive the
  // stop (a launch that raced it is handed back to be ended).
  bool closed = false;
};
using SessionRunTable = PoisonMutex<SessionRuns>;

// Files the run under its key. A run already filed there is handed back to the caller, which
// decides how it ends; so is `run` itself when the table is closed.
[[nodiscard]] std::optional<RunningTool> file_session_run(SessionRuns& runs, const RunKey& key,
                                                          RunningTool run);

// Takes the run out of the table, or none.
[[nodiscard]] std::optional<RunningTool> take_session_run(SessionRuns& runs, const RunKey& key);

// Closes the table, empties it and terminates every run in it (timed_out false, results
// discarded) while the table stays locked, all within one set of bounds. Nothing when the table
// is poisoned.
void stop_session_runs(SessionRunTable& table);

// Files runs again after a stop that the application outlives (an update not installed).
void reopen_session_runs(SessionRunTable& table);

// The tables that stopping all AI work empties; the relay's context owns them.
struct AiActivity {
  ConnectionRequestLog& connection_requests;
  ApprovalQueue& approvals;
  // Revokes every project grant and terminates its runs, under the project state's lock.
  std::function<void()> revoke_project_grants;
  SessionRunTable& session_runs;
};

// In this order, each under its own lock, a poisoned lock skipping its step: empty the
// connection request log, drop every queued approval request, revoke the project grants, stop
// every session run.
void stop_all_ai_activity(const AiActivity& activity);

}  // namespace tamberlyn::relay::tool
