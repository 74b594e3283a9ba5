#include "relay/execution/authorisation.h"

#include <utility>

#include "ai/access/ai_access.h"
#include "ai/access/ai_grants.h"
#include "ai/manager/connections.h"
#include "common/crypto.h"
#include "relay/execution/approvals.h"
#include "vault/manager/auto_lock.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;
using ai::DenialReason;
using broker::ConnectionState;

broker::ExecutionReceipt denied_with(const broker::ExecutionRequest& request, DenialReason reason,
                                     ConnectionState state) {
  auto receipt = broker::set_receipt_reason(
      broker::make_execution_error_receipt(request.request_id, BrokerStatusCode::Denied), reason);
  receipt.connection = broker::ConnectionInfo{request.connection_id, state};
  return receipt;
}

}  // namespace

Authorisation authorize_relay_connection(const VaultAccess& access,
                                         const broker::ExecutionRequest& request,
                                         const Digest32& token_digest) {
  auto answer = with_vault_manager(
      access, [&](vault::VaultManager& manager, std::uint64_t) -> StatusOr<Authorisation> {
        (void)vault::enforce_idle_auto_lock(manager, manager.monotonic_clock->now());
        if (!manager.session) return Authorisation(BrokerStatusCode::Locked);
        if (manager.lock_epoch != request.lock_epoch) {
          return Authorisation(
              denied_with(request, DenialReason::SessionChanged, ConnectionState::Unknown));
        }
        auto check =
            ai::check_connection_registration(manager, request.connection_id, token_digest);
        if (!check) {
          return Authorisation(check.error().kind() == vault::VaultErrorKind::Locked
                                   ? BrokerStatusCode::Locked
                                   : BrokerStatusCode::Unavailable);
        }
        if (!check->is_registered()) {
          return Authorisation(denied_with(request, check->reason(), ConnectionState::Unknown));
        }
        switch (check->approval()) {
          case vault::ConnectionApproval::Denied:
            return Authorisation(denied_with(request, DenialReason::ConnectionRequestDenied,
                                             ConnectionState::Denied));
          case vault::ConnectionApproval::Pending:
            return Authorisation(denied_with(request, DenialReason::ConnectionNotApproved,
                                             ConnectionState::Pending));
          case vault::ConnectionApproval::Approved:
            break;
        }
        if (request.command.kind() == broker::CommandKind::ConnectionStatus) {
          auto receipt =
              broker::make_execution_error_receipt(request.request_id, BrokerStatusCode::Ok);
          receipt.connection =
              broker::ConnectionInfo{request.connection_id, ConnectionState::Approved};
          return Authorisation(std::move(receipt));
        }
        return Authorisation(Authorised{});
      });
  if (!answer) return answer.error();
  return std::move(*answer);
}

StatusOr<std::vector<GroupItem>> group_items_of(vault::VaultManager& manager, const Uuid& group) {
  const auto denied = std::unexpected(BrokerStatusCode::Denied);
  if (!vault::require_unlocked_vault(manager, manager.monotonic_clock->now()) || !manager.session) {
    return denied;
  }
  std::vector<GroupItem> candidates;
  for (const auto& record : manager.session->document.records) {
    if (record.id != group) continue;
    for (const auto& field : record.fields) {
      if (field.ai_enabled && field.kind == vault::FieldKind::Text) {
        candidates.push_back(GroupItem{field.handle, field.label});
      }
    }
    break;
  }
  std::vector<GroupItem> items;
  for (auto& item : candidates) {
    auto bound = field_bound_to_service(manager, item.field_id);
    if (!bound) return denied;
    if (!*bound) items.push_back(std::move(item));
  }
  return items;
}

AttemptOutcome accept_execution_attempt(const AttemptIntake& intake, const Deadline& deadline,
                                        const broker::ExecutionRequest& request,
                                        const Digest32& token_digest) {
  const auto refused = [](BrokerStatusCode code) { return AttemptOutcome(AttemptRefused{code}); };
  auto outcome = with_vault_manager(
      intake.access,
      [&](vault::VaultManager& manager, std::uint64_t epoch) -> StatusOr<AttemptOutcome> {
        if (deadline_reached(deadline, intake.access.clock)) {
          return refused(BrokerStatusCode::Expired);
        }
        if (epoch != request.lock_epoch) return refused(BrokerStatusCode::Denied);
        if (!vault::list_connection_operations(manager, request.connection_id, token_digest,
                                               std::nullopt)) {
          return refused(BrokerStatusCode::Denied);
        }
        const Digest32 digest = broker::execution_command_digest(request.command);

        auto records = intake.requests.lock();
        if (!records) return refused(BrokerStatusCode::Unavailable);
        std::erase_if(**records, [&](const RequestRecord& r) { return r.lock_epoch != epoch; });
        auto* record = find_request_record(**records, request.connection_id, request.request_id);
        if (record != nullptr) {
          if (!crypto::constant_time_equal(record->input_digest, digest)) {
            return refused(BrokerStatusCode::InvalidRequest);
          }
          if (record->state == RequestState::Denied) return AttemptOutcome(AttemptDeniedByUser{});
          if (record->state == RequestState::Invalidated) return refused(BrokerStatusCode::Denied);
        }

        AttemptProceed proceed;
        std::vector<Uuid> field_ids;
        if (const auto* send = std::get_if<broker::SendCommand>(&request.command.value)) {
          field_ids.push_back(send->field_id);
        } else if (const auto* run = std::get_if<broker::RunCommand>(&request.command.value)) {
          if (run->tool.group) {
            auto items = group_items_of(manager, *run->tool.group);
            if (!items) return refused(BrokerStatusCode::Denied);
            proceed.group_items = std::move(*items);
            for (const auto& item : proceed.group_items) field_ids.push_back(item.field_id);
          } else {
            field_ids.push_back(run->field_id);
            for (const auto& binding : run->tool.bindings) field_ids.push_back(binding.field_id);
          }
        } else {
          return refused(BrokerStatusCode::InvalidRequest);
        }

        std::optional<std::vector<vault::FieldRevision>> revisions;
        if (auto read = vault::collect_session_field_revisions(manager, field_ids)) {
          revisions = std::move(*read);
        }
        if (record != nullptr) {
          if (!revisions || !record->field_revisions || *revisions != *record->field_revisions) {
            record->state = RequestState::Invalidated;
            return refused(BrokerStatusCode::Denied);
          }
        } else {
          if ((*records)->size() >= kMaxRequestRecords) {
            return refused(BrokerStatusCode::RateLimited);
          }
          RequestRecord fresh;
          fresh.connection_id = request.connection_id;
          fresh.request_id = request.request_id;
          fresh.lock_epoch = epoch;
          fresh.state = revisions ? RequestState::New : RequestState::Invalidated;
          fresh.field_revisions = revisions;
          fresh.input_digest = digest;
          (*records)->push_back(std::move(fresh));
          if (!revisions) return refused(BrokerStatusCode::Denied);
        }

        auto results = intake.attempt_results.lock();
        if (!results) return refused(BrokerStatusCode::Unavailable);
        const auto entry = (*results)->find(AttemptKey{request.connection_id, request.request_id});
        if (entry != (*results)->end() && entry->second.lock_epoch == request.lock_epoch) {
          if (vault::check_operation_attempt(manager, request.connection_id, token_digest,
                                             request.lock_epoch, request.request_id)) {
            return AttemptOutcome(AttemptAlreadyAccepted{});
          }
          return refused(BrokerStatusCode::Denied);
        }
        return AttemptOutcome(std::move(proceed));
      });
  if (!outcome) return AttemptRefused{outcome.error()};
  return std::move(*outcome);
}

}  // namespace tamberlyn::relay::execution
