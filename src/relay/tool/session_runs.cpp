#include "relay/tool/session_runs.h"

#include <utility>

namespace tamberlyn::relay::tool {

std::optional<RunningTool> file_session_run(SessionRuns& runs, const RunKey& key, RunningTool run) {
  if (runs.closed) return run;
  std::optional<RunningTool> displaced = take_session_run(runs, key);
  runs.emplace(key, std::move(run));
  return displaced;
}

std::optional<RunningTool> take_session_run(SessionRuns& runs, const RunKey& key) {
  auto node = runs.extract(key);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void stop_session_runs(SessionRunTable& table) {
  auto guard = table.lock();
  if (!guard) return;
  (*guard)->closed = true;
  std::vector<RunningTool> drained;
  drained.reserve((*guard)->size());
  for (auto& [key, run] : **guard) drained.push_back(std::move(run));
  (*guard)->clear();
  (void)terminate_tool_runs(std::move(drained), RunStop::Stopped);
}

void reopen_session_runs(SessionRunTable& table) {
  if (auto guard = table.lock()) (*guard)->closed = false;
}

void stop_all_ai_activity(const AiActivity& activity) {
  if (auto log = activity.connection_requests.lock()) (*log)->clear();
  std::vector<ai::ApprovalRequest> dropped;
  if (auto queue = activity.approvals.lock()) dropped.swap(**queue);
  dropped.clear();
  if (activity.revoke_project_grants) activity.revoke_project_grants();
  stop_session_runs(activity.session_runs);
}

}  // namespace tamberlyn::relay::tool
