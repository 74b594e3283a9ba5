#include "app/broker_server/agent_actions.h"

#include <memory>
#include <optional>

#include "ai/access/ai_grants.h"
#include "app/core/frame.h"
#include "app/core/lock.h"
#include "app/core/state.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/security_journal.h"
#include "vault/manager/status.h"

namespace tamberlyn::broker {

std::string_view rejection_word(int code) noexcept {
  switch (code) {
    case 3:
      return "expired";
    case 5:
      return "rate-limited";
    case 6:
      return "invalid-request";
    default:
      return "denied";
  }
}

namespace {

AgentStatusCode code_of_vault_error(const vault::VaultError& error) {
  if (error.kind() == vault::VaultErrorKind::Locked) return AgentStatusCode::Locked;
  if (vault::vault_error_code(error) == "invalid-request") return AgentStatusCode::InvalidRequest;
  return AgentStatusCode::Unavailable;
}

}  // namespace

AgentReceipt serve_agent_action(const commands::AppHandle& app, BrokerRuntime& runtime,
                                const BrokerRequest& request) {
  AgentReceipt receipt = make_agent_error_receipt(request.request_id, request.action,
                                                  AgentStatusCode::Unavailable);
  std::shared_ptr<commands::AppState> state = app.state();
  if (!state) return receipt;
  const vault::FinishVaultLock finish = commands::lock_clean_up_of(app, *state);
  {
    auto locked = vault::LockedVault::lock(*state->vault, finish);
    if (!locked) return receipt;
    vault::VaultManager& manager = **locked;
    if (request.action == AgentAction::List) {
      auto fields = vault::list_agent_fields(manager);
      if (fields) {
        receipt.code = AgentStatusCode::Ok;
        receipt.fields = std::move(*fields);
      } else {
        receipt.code = code_of_vault_error(fields.error());
      }
    } else {
      const vault::VaultStatus status = vault::build_vault_status(manager);
      sync_broker_lock_epoch(runtime, status.lock_epoch);
      if (status.locked) {
        receipt.code = AgentStatusCode::Locked;
      } else {
        (void)renew_expired_broker_session(runtime);
        receipt.code = AgentStatusCode::Ok;
      }
    }
  }
  return receipt;
}

void journal_broker_rejection(const commands::AppHandle& app, int code) noexcept {
  try {
    std::shared_ptr<commands::AppState> state = app.state();
    if (!state) return;
    const std::string_view word = rejection_word(code);
    const vault::FinishVaultLock finish = commands::lock_clean_up_of(app, *state);
    {
      auto locked = vault::LockedVault::lock(*state->vault, finish);
      if (!locked) return;
      vault::VaultManager& manager = **locked;
      const vault::VaultStatus status = vault::build_vault_status(manager);
      if (status.locked) {
        (void)vault::append_security_journal_event(manager.journal, kAgentRequestCategory, word);
      } else if (!vault::record_audit_event_and_save(manager, vault::AuditActorKind::Agent,
                                                     vault::AuditAction::Denied,
                                                     kAgentRequestCategory, word)) {
        (void)vault::append_security_journal_event(manager.journal, kAgentRequestCategory,
                                                   kAuditFailedResult);
      }
    }
  } catch (...) {
    // A refusal that cannot be recorded (memory) must not end the worker.
  }
}

}  // namespace tamberlyn::broker
