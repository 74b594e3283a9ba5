#include "app/core/relay_runtime.h"

#include <utility>

#include "app/core/lock.h"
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

ApprovalNotice approval_notice(const ai::ApprovalRequest& request) {
  ApprovalNotice notice;
  notice.id = request.id;
  notice.client_name = request.client_name;
  notice.record = request.record;
  notice.field = request.field;
  if (request.send) {
    notice.send = true;
    if (!request.send->hosts.empty()) notice.target = request.send->hosts.front();
  } else if (request.tool) {
    // The last part of the path, for either separator (a program under WSL may have either).
    std::string_view program = request.tool->program;
    while (!program.empty() && (program.back() == '/' || program.back() == '\\')) {
      program.remove_suffix(1);
    }
    const std::size_t cut = program.find_last_of("/\\");
    notice.target = std::string(cut == std::string_view::npos ? program : program.substr(cut + 1));
  }
  notice.lifetime = ai::kApprovalRequestLifetime;
  return notice;
}

void notify_approval_requested(const AppHandle& app, const ai::ApprovalRequest& request) {
  // Asked before the window is brought forward: that may give it the focus on some desktops.
  const bool focused = app.host().is_main_window_focused();
  show_main_window(app);
  (void)emit_ai_approval_event(app, request.id);
  if (!focused) app.host().post_approval_notice(approval_notice(request));
}

std::expected<std::shared_ptr<RelayPort>, std::string> start_execution_relay(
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
