#include "relay/execution/approvals.h"

#include <algorithm>
#include <utility>

#include "ai/access/ai_grants.h"
#include "ai/grants.h"
#include "ai/manager/approvals.h"
#include "ai/manager/grant_list.h"
#include "ai/request_validation.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;

broker::ExecutionReceipt approval_required(const Uuid& request_id, ai::ApprovalStatus status) {
  auto receipt =
      broker::make_execution_error_receipt(request_id, BrokerStatusCode::ApprovalRequired);
  receipt.approval = status;
  return receipt;
}

// Ties the request's record to the queued approval request; a receipt when it cannot be.
std::optional<broker::ExecutionReceipt> bind_to_request(const GrantIntake& intake,
                                                        const IntakeRequest& request,
                                                        const Uuid& approval_id) {
  auto records = intake.requests.lock();
  if (!records) return error_receipt(request.request_id, BrokerStatusCode::Unavailable);
  switch (bind_approval_to_request(**records, request.connection_id, request.request_id,
                                   request.lock_epoch, approval_id, intake.access.clock.now())) {
    case BindOutcome::Bound:
      return std::nullopt;
    case BindOutcome::Missing:
      return error_receipt(request.request_id, BrokerStatusCode::InvalidRequest);
    case BindOutcome::Denied:
      return reply_operation_denied(request.request_id);
    case BindOutcome::Invalidated:
      return error_receipt(request.request_id, BrokerStatusCode::Denied);
    case BindOutcome::Accepted:
      return error_receipt(request.request_id, BrokerStatusCode::Accepted);
  }
  return error_receipt(request.request_id, BrokerStatusCode::Unavailable);
}

// Some grant of the same tool was approved under a scope that no longer equals this one: the
// executable or script changed since.
bool tool_changed_since_approval(const GrantIntake& intake, const vault::ToolSpec& tool) {
  auto changed = with_vault_manager(
      intake.access, [&](vault::VaultManager& manager, std::uint64_t) -> StatusOr<bool> {
        auto views = ai::list_grant_views(manager);
        if (!views) return false;
        return std::any_of(views->begin(), views->end(), [&](const ai::GrantView& view) {
          return view.scope.is_run() && ai::same_tool_identity(view.scope.tool(), tool) &&
                 !ai::operation_scopes_equal(view.scope.tool(), tool);
        });
      });
  return changed.value_or(false);
}

}  // namespace

broker::ExecutionReceipt reply_operation_denied(const Uuid& request_id) {
  auto receipt = broker::make_execution_error_receipt(request_id, BrokerStatusCode::Denied);
  receipt.reason = ai::DenialReason::AccessDenied;
  receipt.approval = ai::ApprovalStatus::Denied;
  receipt.detail = std::string(kUserDeniedDetail);
  return receipt;
}

broker::ExecutionReceipt error_receipt(const Uuid& request_id, ai::BrokerStatusCode code) {
  return broker::make_execution_error_receipt(request_id, code);
}

StatusOr<std::vector<vault::FieldRevision>> check_request_record(vault::VaultManager& manager,
                                                                 RequestTable& requests,
                                                                 const IntakeRequest& request,
                                                                 std::span<const Uuid> field_ids) {
  auto revisions = vault::collect_pending_request_revisions(
      requests, manager, request.connection_id, request.request_id, request.lock_epoch, field_ids);
  if (!revisions) {
    return std::unexpected(revisions.error() == vault::PendingRevisionsRefusal::Unavailable
                               ? BrokerStatusCode::Unavailable
                               : BrokerStatusCode::Denied);
  }
  return std::move(*revisions);
}

StatusOr<FieldGrant> look_up_field_grant(vault::VaultManager& manager, const IntakeRequest& request,
                                         const Uuid& field_id, const vault::OperationScope& scope) {
  auto grant = vault::find_grant_for_request(manager, request.connection_id, request.token_digest,
                                             field_id, scope, request.operation);
  if (!grant) return std::unexpected(BrokerStatusCode::Denied);
  auto names = vault::resolve_field_for_connection(manager, request.connection_id, field_id);
  if (!names) return std::unexpected(BrokerStatusCode::Denied);
  return FieldGrant{field_id, *grant, std::move(names->client_name), std::move(names->record_label),
                    std::move(names->field_label)};
}

std::expected<bool, vault::VaultError> field_bound_to_service(vault::VaultManager& manager,
                                                              const Uuid& field_id) {
  if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now()); !gate) {
    return std::unexpected(std::move(gate.error()));
  }
  if (!manager.session) return std::unexpected(vault::VaultError(vault::VaultErrorKind::Locked));
  const auto& grants = manager.session->document.ai.approvals;
  return std::any_of(grants.begin(), grants.end(), [&](const vault::AiGrant& grant) {
    return grant.field_id == field_id && grant.scope.is_send();
  });
}

StatusOr<std::optional<Uuid>> try_auto_approve(const GrantIntake& intake,
                                               const IntakeRequest& request,
                                               std::span<const Uuid> field_ids,
                                               const vault::OperationScope& scope,
                                               bool values_hidden) {
  using R = StatusOr<std::optional<Uuid>>;
  const auto denied = std::unexpected(BrokerStatusCode::Denied);
  return with_vault_manager(
      intake.access, [&](vault::VaultManager& manager, std::uint64_t epoch) -> R {
        if (epoch != request.lock_epoch) return denied;
        {
          auto records = intake.requests.lock();
          if (!records) return std::unexpected(BrokerStatusCode::Unavailable);
          const auto* record =
              find_request_record(**records, request.connection_id, request.request_id);
          if (record == nullptr || record->lock_epoch != epoch ||
              record->state == RequestState::Denied || record->state == RequestState::Invalidated ||
              !record->field_revisions || !manager.session ||
              !ai::field_revisions_unchanged(manager.session->document, *record->field_revisions)) {
            return denied;
          }
        }
        if (!manager.session->document.settings.ai_auto_approve) return std::optional<Uuid>();
        if (!vault::list_connection_operations(manager, request.connection_id, request.token_digest,
                                               std::nullopt)) {
          return denied;
        }
        if (!values_hidden) {
          for (const auto& field_id : field_ids) {
            auto bound = field_bound_to_service(manager, field_id);
            if (!bound || *bound) return denied;
          }
        }
        for (const auto& field_id : field_ids) {
          if (!vault::require_field_ai_enabled(manager, field_id)) return denied;
        }
        std::optional<Uuid> primary;
        for (const auto& field_id : field_ids) {
          auto found =
              vault::find_grant_for_request(manager, request.connection_id, request.token_digest,
                                            field_id, scope, request.operation);
          if (!found) return denied;
          std::optional<Uuid> grant = *found;
          if (!grant) {
            if (scope.is_run() &&
                !ai::drop_grants_for_changed_tool(manager, field_id, scope.tool())) {
              return denied;
            }
            auto created = vault::create_auto_grant(manager, field_id, scope);
            if (!created) return denied;
            grant = *created;
          }
          if (!primary) primary = grant;
        }
        return primary;
      });
}

GrantAnswer find_or_request_grant(const GrantIntake& intake, const IntakeRequest& request,
                                  GrantQuestion question) {
  if (question.fields.empty()) return error_receipt(request.request_id, BrokerStatusCode::Denied);
  if (std::all_of(question.fields.begin(), question.fields.end(),
                  [](const FieldGrant& f) { return f.grant_id.has_value(); })) {
    return *question.fields.front().grant_id;
  }
  std::vector<Uuid> field_ids;
  for (const auto& f : question.fields) field_ids.push_back(f.field_id);

  auto automatic =
      try_auto_approve(intake, request, field_ids, question.scope, question.values_hidden);
  if (!automatic) return error_receipt(request.request_id, automatic.error());
  if (*automatic) return **automatic;

  auto card = std::move(question.card);
  if (question.scope.is_run()) {
    card.script_changed = tool_changed_since_approval(intake, question.scope.tool());
  }
  const auto& primary = question.fields.front();
  card.id = Uuid::v4();
  card.connection_id = request.connection_id;
  card.client_name = primary.client_name;
  card.field_id = primary.field_id;
  card.record = primary.record;
  card.field = primary.field;
  card.field_revisions = std::move(question.revisions);
  card.lock_epoch = request.lock_epoch;
  card.queued_at = intake.access.clock.now();
  card.created_ms = intake.wall_clock.now_ms();
  card.status = ai::ApprovalStatus::Pending;
  card.claimed = false;

  {
    auto queue = intake.approvals.lock();
    if (!queue) return error_receipt(request.request_id, BrokerStatusCode::Unavailable);
    ai::prune_expired_approval_requests(**queue, card.queued_at);
    if (const auto* queued = ai::find_identical_approval_request(**queue, card)) {
      const auto status = queued->status;
      if (auto refused = bind_to_request(intake, request, queued->id)) return std::move(*refused);
      return approval_required(request.request_id, status);
    }
    if (ai::count_pending_approval_requests(**queue, request.connection_id) >=
        ai::kMaxPendingApprovalsPerConnection) {
      return error_receipt(request.request_id, BrokerStatusCode::RateLimited);
    }
    if (auto refused = bind_to_request(intake, request, card.id)) return std::move(*refused);
    (*queue)->push_back(card);
  }
  if (intake.notify_approval_requested) intake.notify_approval_requested(card);
  return approval_required(request.request_id, ai::ApprovalStatus::Pending);
}

}  // namespace tamberlyn::relay::execution
