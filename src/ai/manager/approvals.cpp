#include "ai/manager/approvals.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ai/access/ai_access.h"
#include "ai/approval_request.h"
#include "ai/grants.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::ai {

namespace {

using vault::VaultError;
using vault::VaultManager;

ApprovalRequest* find_open_request(std::vector<ApprovalRequest>& queue, const Uuid& id) {
  for (ApprovalRequest& request : queue) {
    if (request.id == id && request.status == ApprovalStatus::Pending && !request.claimed) {
      return &request;
    }
  }
  return nullptr;
}

void release_claim(const RelayTables& relay, const Uuid& id) {
  auto queue = relay.approvals.lock();
  if (!queue) return;
  for (ApprovalRequest& request : **queue) {
    if (request.id == id) request.claimed = false;
  }
}

// Every grant of the plan, with their audit entries, in one working copy and one save.
std::expected<void, VaultError> write_approval_grants(VaultManager& manager,
                                                      const ApprovalRequest& request,
                                                      const ApprovalPlan& plan) {
  const vault::AiAccessIdentity identity = TMBL_TRY(vault::require_ai_access_identity(manager));
  const auto expires_at_ms =
      TMBL_TRY(approval_expiry(plan.duration_ms, identity.now_ms, manager.wall_clock->now_ms()));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.session) return std::unexpected(VaultError(vault::VaultErrorKind::Locked));

  vault::VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  for (const Uuid& field_id : plan.field_ids) {
    if (request.tool) {
      TMBL_TRY_VOID(drop_grants_for_changed_tool(working.document, field_id, *request.tool,
                                                 *manager.wall_clock));
    }
    TMBL_TRY_VOID(create_ai_grant(working.document, field_id, plan.scope, expires_at_ms,
                                  plan.binding, *manager.wall_clock));
  }
  return vault::save_unlocked_vault(manager, std::move(working));
}

enum class GrantOutcome { Saved, EpochChanged, Failed };

GrantOutcome grant_under_vault(const RelayTables& relay, const ApprovalRequest& request,
                               const ApprovalPlan& plan) {
  auto locked = vault::LockedVault::lock(relay.vault, relay.lock_epoch_changed);
  if (!locked) return GrantOutcome::Failed;
  VaultManager& manager = **locked;

  GrantOutcome outcome = GrantOutcome::Failed;
  if (manager.lock_epoch != request.lock_epoch) {
    outcome = GrantOutcome::EpochChanged;
  } else if (manager.session &&
             field_revisions_unchanged(manager.session->document, request.field_revisions) &&
             write_approval_grants(manager, request, plan)) {
    outcome = GrantOutcome::Saved;
  }
  return outcome;
}

}  // namespace

std::expected<std::size_t, VaultError> drop_grants_for_changed_tool(VaultManager& manager,
                                                                    const Uuid& field_id,
                                                                    const vault::ToolSpec& tool) {
  if (!manager.session) return std::unexpected(VaultError(vault::VaultErrorKind::Locked));
  vault::VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  const std::size_t removed =
      TMBL_TRY(drop_grants_for_changed_tool(working.document, field_id, tool, *manager.wall_clock));
  if (removed == 0) return 0;
  TMBL_TRY_VOID(vault::save_unlocked_vault(manager, std::move(working)));
  return removed;
}

SecretString list_pending_approvals(const RelayTables* relay) {
  std::vector<ApprovalRequest> pending;
  if (relay != nullptr) {
    auto lease = relay->vault.lock();
    if (!lease) return SecretString("[]");
    VaultManager& manager = **lease;
    auto queue = relay->approvals.lock();
    if (!queue) return SecretString("[]");
    std::vector<ApprovalRequest>& entries = **queue;
    prune_expired_approval_requests(entries, relay->monotonic_clock.now());
    std::erase_if(entries, [&](const ApprovalRequest& request) {
      return request.lock_epoch != manager.lock_epoch || !manager.session ||
             !field_revisions_unchanged(manager.session->document, request.field_revisions);
    });
    for (const ApprovalRequest& request : entries) {
      if (request.status == ApprovalStatus::Pending) pending.push_back(request);
    }
  }
  SecretString out;
  json::Writer writer(out);
  writer.begin_array();
  for (const ApprovalRequest& request : pending) write_approval_request_json(writer, request);
  writer.end_array();
  return out;
}

std::expected<ApprovalResolution, std::string_view> resolve_approval_request(
    const RelayTables* relay, const Uuid& id, bool approve,
    std::optional<std::uint64_t> duration_ms, bool once) {
  if (relay == nullptr) return std::unexpected(kRelayUnavailableMessage);

  ApprovalRequest request;
  {
    auto queue = relay->approvals.lock();
    if (!queue) return std::unexpected(kApprovalQueueUnavailableMessage);
    std::vector<ApprovalRequest>& entries = **queue;
    prune_expired_approval_requests(entries, relay->monotonic_clock.now());
    ApprovalRequest* entry = find_open_request(entries, id);
    if (entry == nullptr) return std::unexpected(kApprovalGoneMessage);

    if (!approve) {
      auto requests = relay->requests.lock();
      if (!requests) return std::unexpected(kApprovalRequestsUnavailableMessage);
      ApprovalResolution resolution;
      resolution.call_waiting = relay::call_awaits_approval(
          **requests, entry->connection_id, entry->lock_epoch, id, relay->monotonic_clock.now());
      relay::deny_requests_awaiting(**requests, entry->connection_id, entry->lock_epoch, id);
      std::erase_if(entries, [&](const ApprovalRequest& r) { return r.id == id; });
      return resolution;
    }
    entry->claimed = true;
    request = *entry;
  }

  auto plan = plan_approval(request, once, duration_ms);
  if (!plan) {
    release_claim(*relay, id);
    return std::unexpected(plan.error());
  }

  switch (grant_under_vault(*relay, request, *plan)) {
    case GrantOutcome::Saved: {
      if (auto queue = relay->approvals.lock()) {
        std::erase_if(**queue, [&](const ApprovalRequest& r) { return r.id == id; });
      }
      ApprovalResolution resolution;
      if (auto requests = relay->requests.lock()) {
        resolution.call_waiting =
            relay::call_awaits_approval(**requests, request.connection_id, request.lock_epoch, id,
                                        relay->monotonic_clock.now());
      }
      return resolution;
    }
    case GrantOutcome::EpochChanged:
      release_claim(*relay, id);
      return std::unexpected(kVaultLockedMessage);
    case GrantOutcome::Failed:
      break;
  }
  release_claim(*relay, id);
  return std::unexpected(kApprovalSaveFailedMessage);
}

}  // namespace tamberlyn::ai
