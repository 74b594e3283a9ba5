#include "relay/execution/context.h"

#include <thread>
#include <utility>
#include <vector>

#include "common/threads.h"

namespace tamberlyn::relay {

RelayContext::~RelayContext() {
  stop_all_ai_activity(*this);
  if (!runtime) return;
  if (!runtime->on_runtime_thread()) {
    runtime->shutdown();
    return;
  }
  // Joining the runtime from one of its own threads would wait for ourselves: a helper thread
  // joins them once this handler has returned to its stopped loop.
  std::shared_ptr<execution::ExecutionRuntime> owned = std::move(runtime);
  try {
    spawn_named_thread(std::string(execution::kExecutionThreadName),
                       [owned] { owned->shutdown(); })
        .detach();
  } catch (const std::system_error&) {
    // No thread to hand it to: leave the runtime running rather than destroy a live loop.
    (void)new std::shared_ptr<execution::ExecutionRuntime>(std::move(owned));
  }
}

void AttemptResultTable::notify_changed() {
  {
    std::lock_guard lock(signal_mutex_);
    ++changes_;
  }
  changed_.notify_all();
}

std::uint64_t AttemptResultTable::changes() const {
  std::lock_guard lock(signal_mutex_);
  return changes_;
}

void AttemptResultTable::wait_for_change(std::uint64_t seen,
                                         std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(signal_mutex_);
  changed_.wait_for(lock, timeout, [&] { return changes_ != seen; });
}

std::uint64_t RunWatchers::add(std::function<void()> look) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = ++next_id_;
  looks_.emplace(id, std::move(look));
  return id;
}

void RunWatchers::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  looks_.erase(id);
}

void RunWatchers::tell_all() {
  std::vector<std::function<void()>> looks;
  {
    std::lock_guard lock(mutex_);
    looks.reserve(looks_.size());
    for (const auto& [id, look] : looks_) looks.push_back(look);
  }
  for (const auto& look : looks) look();
}

void RelayContext::approval_requested(const ai::ApprovalRequest& request) const {
  if (notify_approval) notify_approval(request);
}

void revoke_project_grants(ProjectStateTable& project_state, const std::optional<Uuid>& project_id,
                           const std::optional<Uuid>& connection_id) {
  auto state = project_state.lock();
  if (!state) return;
  tool::remove_project_grants((*state)->grants, project_id, connection_id);
  tool::stop_runs_of_removed_projects((*state)->history, (*state)->grants);
}

void stop_all_ai_activity(RelayContext& context) {
  if (!context.queues || !context.session_runs) return;
  auto project_state = context.project_state;
  tool::stop_all_ai_activity(tool::AiActivity{
      .connection_requests = context.connection_requests(),
      .approvals = context.approvals(),
      .revoke_project_grants =
          [project_state] {
            if (project_state) revoke_project_grants(*project_state, std::nullopt, std::nullopt);
          },
      .session_runs = *context.session_runs,
  });
}

bool stop_all_ai_activity_blocking(RelayContext& context, std::chrono::milliseconds wait) {
  stop_all_ai_activity(context);
  const bool ended = !context.runtime || !context.slots || context.slots->acquire_all_for(wait);
  // The application may go on (the update is not installed); the vault is locked by now, so
  // nothing starts again before the next unlock.
  if (context.session_runs) tool::reopen_session_runs(*context.session_runs);
  return ended;
}

}  // namespace tamberlyn::relay
