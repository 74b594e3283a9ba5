// The relay as the application state holds it: its context with the execution runtime, built
// by the default set-up, and the approval notification that brings the window forward.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/approval_request.h"
#include "app/core/app_handle.h"
#include "app/core/services.h"
#include "app/core/state.h"
#include "relay/execution/context.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kAiApprovalEvent = "tamberlyn://ai-approval";

// The relay's context behind the application state's interface.
class ExecutionRelay final : public RelayPort {
 public:
  explicit ExecutionRelay(std::shared_ptr<relay::RelayContext> context)
      : context_(std::move(context)) {}

  relay::RelayQueues* queues() noexcept override { return context_->queues.get(); }
  std::shared_ptr<relay::RelayContext> execution() const noexcept override { return context_; }
  void remove_project_grants(const std::optional<Uuid>& project_id,
                             const std::optional<Uuid>& connection_id) override;
  void stop_all_ai_activity() override;
  void tell_runs_of_lock() override { context_->run_watchers->tell_all(); }

 private:
  std::shared_ptr<relay::RelayContext> context_;
};

// Sends "tamberlyn://ai-approval" with the id as a JSON string; the failure is the caller's to
// ignore.
std::expected<void, std::string> emit_ai_approval_event(const AppHandle& app,
                                                        const Uuid& approval_id);

// What the desktop notification of `request` names: the assistant, the item, and the program or
// the first host.
[[nodiscard]] ApprovalNotice approval_notice(const ai::ApprovalRequest& request);

// Brings the window forward and tells the page about the request; while the window is not
// focused (a compositor may ignore the bringing forward) a desktop notification is posted too.
// Failures are ignored.
void notify_approval_requested(const AppHandle& app, const ai::ApprovalRequest& request);

// The relay's context with its runtime: the lock clean-up and the approval notification reach
// the application through weak handles, so the state that holds the relay is not kept alive by
// it.
[[nodiscard]] std::expected<std::shared_ptr<RelayPort>, std::string> start_execution_relay(
    std::shared_ptr<SharedVault> vault, const AppHandle& app);

}  // namespace tamberlyn::commands
