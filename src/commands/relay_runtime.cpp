#include "commands/relay_runtime.h"

#include <utility>

#include "commands/lock.h"
#include "relay/execution/maintenance.h"

namespace tamberlyn::commands {

void ExecutionRelay::remove_project_grants(const std::optional<Uuid>& project_id,
                                           const std::optional<Uuid>& connection_id) {
  relay::revoke_project_grants(*context_->project_state, project_id, connection_id);
}

void ExecutionRelay::stop_all_ai_activity() { relay::stop_all_ai_activity(*context_); }

std::expected<void, std::string> emit_ai_approval_event(const AppHandle& app,
                                                        const Uuid& approval_id) {
  // A UUID's text needs no escaping.
  return emit_app_event(app, kAiApprovalEvent, "\"" + approval_id.to_string() + "\"");
}

void notify_approval_requested(const AppHandle& app, const ai::ApprovalRequest& request) {
  show_main_window(app);
  (void)emit_ai_approval_event(app, request.id);
}

std::expected<std::shared_ptr<RelayContext>, std::string> start_execution_relay(
    std::shared_ptr<SharedVault> vault, const AppHandle& app) {
  auto context = relay::execution::start_execution_runtime(
      std::move(vault), lock_cleanup_callback(app.weak()),
      [weak = app.weak()](const ai::ApprovalRequest& request) {
        if (auto handle = weak.lock()) notify_approval_requested(*handle, request);
      });
  if (!context) return std::unexpected(std::move(context).error());
  return std::make_shared<ExecutionRelay>(std::move(*context));
}

}  // namespace tamberlyn::commands
