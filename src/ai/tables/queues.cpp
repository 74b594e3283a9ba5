#include "ai/tables/queues.h"

#include <algorithm>
#include <utility>

namespace tamberlyn::relay {

void record_tool_run_log(RunLogHistory& history, ai::ToolRunLog entry) {
  auto guard = history.lock();
  if (!guard) return;
  std::vector<ai::ToolRunLog>& entries = **guard;
  if (entries.size() >= kMaxToolRunLogs) {
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(
                                                         entries.size() - kMaxToolRunLogs + 1));
  }
  entries.push_back(std::move(entry));
}

std::optional<std::vector<ai::ToolRunLog>> tool_run_logs_newest_first(RunLogHistory& history) {
  auto guard = history.lock();
  if (!guard) return std::nullopt;
  return std::vector<ai::ToolRunLog>((*guard)->rbegin(), (*guard)->rend());
}

void record_connection_request(ConnectionRequestLog& log, ai::ConnectionRequest entry,
                               std::uint64_t current_epoch) {
  auto guard = log.lock();
  if (!guard) return;
  std::vector<ai::ConnectionRequest>& entries = **guard;
  std::erase_if(entries,
                [&](const ai::ConnectionRequest& e) { return e.lock_epoch != current_epoch; });
  if (entry.lock_epoch != current_epoch) return;
  std::erase_if(entries, [&](const ai::ConnectionRequest& e) {
    return e.registration_id == entry.registration_id;
  });
  while (entries.size() >= kMaxConnectionRequests) entries.erase(entries.begin());
  entries.push_back(std::move(entry));
}

std::optional<std::vector<ai::ConnectionRequest>> connection_requests_newest_first(
    ConnectionRequestLog& log, std::optional<std::uint64_t> lock_epoch) {
  auto guard = log.lock();
  if (!guard) return std::nullopt;
  std::vector<ai::ConnectionRequest> out;
  for (auto it = (*guard)->rbegin(); it != (*guard)->rend(); ++it) {
    if (lock_epoch && it->lock_epoch == *lock_epoch) out.push_back(*it);
  }
  return out;
}

}  // namespace tamberlyn::relay
