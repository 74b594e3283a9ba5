#include "relay/execution/attempts.h"

#include <utility>
#include <vector>

#include "ai/access/ai_access.h"
#include "ai/access/ai_grants.h"
#include "relay/execution/vault_frame.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;

// The record's fields still carry the revisions it was made with.
bool revisions_unchanged(vault::VaultManager& manager, const RequestRecord& record) {
  if (!record.field_revisions || !manager.session) return false;
  std::vector<Uuid> ids;
  ids.reserve(record.field_revisions->size());
  for (const vault::FieldRevision& r : *record.field_revisions) ids.push_back(r.handle);
  auto now = vault::collect_session_field_revisions(manager, ids);
  return now && *now == *record.field_revisions;
}

}  // namespace

std::expected<bool, BrokerStatusCode> check_execute_command(vault::SharedVault& vault,
                                                           const LockCleanup& lock_cleanup,
                                                           const ExecuteRequest& request,
                                                           const MonotonicClock& clock) {
  return with_vault_manager(
      vault, lock_cleanup, [&](vault::VaultManager& m, std::uint64_t) -> StatusOr<bool> {
        if (deadline_reached(request.deadline, clock)) {
          return std::unexpected(BrokerStatusCode::Expired);
        }
        if (request.lock_epoch != m.lock_epoch) {
          return std::unexpected(BrokerStatusCode::Denied);
        }
        auto recorded =
            vault::check_task_approval(m, request.connection_id, request.token_digest,
                                       request.request_id, request.grant_id, *request.operation);
        if (!recorded) return std::unexpected(BrokerStatusCode::Denied);
        return *recorded;
      });
}

std::expected<bool, DispatchRefusal> accept_operation_dispatch(RelayContext& context,
                                                               const ExecuteRequest& request,
                                                               const MonotonicClock& clock) {
  const ai::OperationWireInput& operation = *request.operation;
  bool user_denied = false;
  auto accepted = with_vault_manager(
      *context.vault, context.lock_cleanup,
      [&](vault::VaultManager& m, std::uint64_t) -> StatusOr<bool> {
        if (deadline_reached(request.deadline, clock)) {
          return std::unexpected(BrokerStatusCode::Expired);
        }
        if (request.lock_epoch != m.lock_epoch) return std::unexpected(BrokerStatusCode::Denied);

        auto requests = context.requests().lock();
        if (!requests) return std::unexpected(BrokerStatusCode::Unavailable);
        RequestRecord* record =
            find_request_record(**requests, request.connection_id, request.request_id);
        if (record != nullptr && record->lock_epoch != m.lock_epoch) record = nullptr;
        if (record != nullptr) {
          if (record->state == RequestState::Denied) {
            user_denied = true;
            return std::unexpected(BrokerStatusCode::Denied);
          }
          if (record->state == RequestState::Invalidated || !revisions_unchanged(m, *record)) {
            return std::unexpected(BrokerStatusCode::Denied);
          }
        }
        auto accepted_before = [&] {
          if (record != nullptr) record->state = RequestState::Accepted;
          return true;
        };

        auto recorded =
            vault::check_task_approval(m, request.connection_id, request.token_digest,
                                       request.request_id, request.grant_id, operation);
        if (!recorded) return std::unexpected(BrokerStatusCode::Denied);
        if (*recorded) return accepted_before();

        auto page = vault::list_connection_operations(m, request.connection_id,
                                                      request.token_digest, std::nullopt);
        if (!page) return std::unexpected(BrokerStatusCode::Denied);
        const std::uint64_t now_ms = page->server_time_ms;

        auto results = context.attempt_results->lock();
        if (!results) return std::unexpected(BrokerStatusCode::Unavailable);
        std::erase_if(**results, [&](const auto& item) {
          return item.second.lock_epoch != m.lock_epoch ||
                 item.second.grant_expires_at_ms <= now_ms;
        });
        if ((*results)->size() >= kMaxAttemptResults) {
          return std::unexpected(BrokerStatusCode::RateLimited);
        }

        auto intake = vault::accept_ai_attempt(m, request.connection_id, request.token_digest,
                                               request.grant_id, request.request_id, operation);
        if (!intake) return std::unexpected(BrokerStatusCode::Denied);
        if (*intake) return accepted_before();

        auto standing = vault::check_operation_attempt(
            m, request.connection_id, request.token_digest, m.lock_epoch, request.request_id);
        if (!standing) return std::unexpected(BrokerStatusCode::Denied);

        AttemptResultEntry entry;
        entry.deadline =
            clock.now() + (operation.is_send() ? kSendAttemptLifetime : kRunAttemptLifetime);
        entry.lock_epoch = m.lock_epoch;
        entry.grant_expires_at_ms = standing->expires_at_ms;
        (**results)[AttemptKey{request.connection_id, request.request_id}] = std::move(entry);
        if (record != nullptr) record->state = RequestState::Accepted;
        return false;
      });
  if (!accepted) return std::unexpected(DispatchRefusal{accepted.error(), user_denied});
  return *accepted;
}

ExecuteAnswer accept_execute(RelayContext& context, const ExecuteRequest& request,
                             const StartExecutionTask& start, const MonotonicClock& clock) {
  auto earlier = check_execute_command(*context.vault, context.lock_cleanup, request, clock);
  if (!earlier) return ExecuteAnswer{earlier.error()};
  if (*earlier) return ExecuteAnswer{BrokerStatusCode::Accepted};
  auto permit = context.slots->try_acquire();
  if (!permit) return ExecuteAnswer{BrokerStatusCode::RateLimited};
  auto accepted = accept_operation_dispatch(context, request, clock);
  if (!accepted) return ExecuteAnswer{accepted.error().code, accepted.error().user_denied};
  if (!*accepted && start) start(std::move(*permit));
  return ExecuteAnswer{};
}

std::expected<broker::ExecutionReceipt, BrokerStatusCode> read_attempt_result(
    RelayContext& context, const ResultRequest& request, const MonotonicClock& clock) {
  return with_vault_manager(
      *context.vault, context.lock_cleanup,
      [&](vault::VaultManager& m, std::uint64_t) -> StatusOr<broker::ExecutionReceipt> {
        if (deadline_reached(request.deadline, clock)) {
          return std::unexpected(BrokerStatusCode::Expired);
        }
        auto standing = vault::check_operation_attempt(
            m, request.connection_id, request.token_digest, request.lock_epoch,
            request.attempt_id);
        if (!standing) return std::unexpected(BrokerStatusCode::Denied);

        auto results = context.attempt_results->lock();
        if (!results) return std::unexpected(BrokerStatusCode::Unavailable);
        const AttemptKey key{request.connection_id, request.attempt_id};
        const auto it = (*results)->find(key);
        const AttemptResultEntry* entry =
            it != (*results)->end() && it->second.lock_epoch == m.lock_epoch ? &it->second
                                                                            : nullptr;

        broker::ExecutionReceipt receipt;
        receipt.request_id = request.request_id;
        receipt.code = BrokerStatusCode::Ok;
        if (entry == nullptr) {
          receipt.outcome = broker::ExecutionOutcome::CheckRequired;
        } else if (entry->outcome != broker::ExecutionOutcome::Pending) {
          receipt.outcome = entry->outcome;
        } else if (clock.now() >= entry->deadline) {
          receipt.outcome = broker::ExecutionOutcome::CheckRequired;
        } else {
          receipt.outcome = broker::ExecutionOutcome::Pending;
        }

        if (standing->send) {
          if (entry != nullptr) receipt.send_result = entry->send_result;
          return receipt;
        }
        if (entry != nullptr) receipt.tool_result = entry->tool_result;
        if (auto runs = context.session_runs->lock()) {
          auto run = (*runs)->find(key);
          if (run != (*runs)->end() && run->second.live_output()) {
            broker::ToolResult live = tool::read_redacted_run_log(run->second).result;
            live.running = true;
            if (live.value_in_output) {
              live.log.clear();
              live.log_withheld = true;
              live.withheld_reason = "value_in_output";
            }
            receipt.tool_result = std::move(live);
          }
        }
        return receipt;
      });
}

bool attempt_result_settled(RelayContext& context, const Uuid& connection_id,
                            const Uuid& attempt_id) {
  const AttemptKey key{connection_id, attempt_id};
  if (auto results = context.attempt_results->lock()) {
    auto it = (*results)->find(key);
    if (it != (*results)->end() && it->second.outcome != broker::ExecutionOutcome::Pending) {
      return true;
    }
  } else {
    return false;
  }
  if (auto runs = context.session_runs->lock()) {
    auto run = (*runs)->find(key);
    return run != (*runs)->end() && run->second.live_output();
  }
  return false;
}

}  // namespace tamberlyn::relay::execution
