#include "relay/execution/dispatcher.h"

#include <thread>
#include <utility>
#include <variant>

#include "ai/access/ai_access.h"
#include "ai/approval_request.h"
#include "relay/execution/approvals.h"
#include "relay/execution/attempts.h"
#include "relay/execution/authorisation.h"
#include "relay/execution/outcome.h"
#include "relay/execution/prepare_run.h"
#include "relay/execution/prepare_send.h"
#include "relay/execution/queries.h"
#include "relay/project/requests.h"
#include "relay/tool/session_runs.h"
#include "vault/manager/locked_vault.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;
using broker::CommandKind;
using broker::ExecutionReceipt;

ExecutionReceipt code_receipt(const broker::ExecutionRequest& request, BrokerStatusCode code) {
  return error_receipt(request.request_id, code);
}

}  // namespace

RelayDispatcher::RelayDispatcher(std::shared_ptr<RelayContext> context, DispatcherOptions options)
    : context_(std::move(context)),
      options_(std::move(options)),
      session_gate_(options_.max_session_runs) {}

VaultAccess RelayDispatcher::access() const {
  return VaultAccess{*context_->vault, context_->lock_cleanup, *options_.monotonic_clock};
}

ExecutionReceipt dispatch_relay_request(RelayDispatcher& dispatcher,
                                        broker::ExecutionRequest request,
                                        const Deadline& deadline) {
  RelayDispatcher::Routed routed = dispatcher.route(request, deadline);
  dispatcher.finish(request, routed);
  return std::move(routed.receipt);
}

RelayDispatcher::Routed RelayDispatcher::route(broker::ExecutionRequest& request,
                                               const Deadline& deadline) {
  if (deadline_reached(deadline, *options_.monotonic_clock)) {
    return {code_receipt(request, BrokerStatusCode::Expired), false};
  }
  if (request.protocol != broker::kExecutionProtocol) {
    return {code_receipt(request, BrokerStatusCode::InvalidRequest), false};
  }
  const Digest32 digest = broker::connection_token_digest(request.connection_token);

  auto authorisation = authorize_relay_connection(access(), request, digest);
  if (auto* code = std::get_if<BrokerStatusCode>(&authorisation)) {
    return {code_receipt(request, *code), false};
  }
  if (auto* receipt = std::get_if<ExecutionReceipt>(&authorisation)) {
    return {std::move(*receipt), false};
  }
  return {route_authorised(request, digest, deadline), true};
}

ExecutionReceipt RelayDispatcher::route_authorised(broker::ExecutionRequest& request,
                                                   const Digest32& digest,
                                                   const Deadline& deadline) {
  if (const auto* stop_command = std::get_if<broker::StopCommand>(&request.command.value)) {
    return stop(request, digest, stop_command->attempt_id);
  }
  refresh_activity();

  switch (request.command.kind()) {
    case CommandKind::Result:
      return result(request, digest, deadline);
    case CommandKind::Run:
    case CommandKind::Send:
      return run_or_send(request, digest, deadline);
    case CommandKind::Execute:
      return execute(request, digest, deadline);
    case CommandKind::Projects:
    case CommandKind::Project:
      if (options_.projects) return options_.projects(request, digest, deadline);
      return project::handle_project_request(
          project::ProjectRequestScope{*context_->vault, context_->lock_cleanup,
                                       *context_->project_state, *options_.monotonic_clock},
          request, digest, deadline);
    case CommandKind::Fields:
    case CommandKind::SharedFields:
    case CommandKind::SharedValue:
    case CommandKind::Operations:
      return query(request, digest, deadline);
    case CommandKind::ConnectionStatus:  // answered by the authorisation
    case CommandKind::Stop:
      break;
  }
  return code_receipt(request, BrokerStatusCode::InvalidRequest);
}

void RelayDispatcher::refresh_activity() {
  if (auto locked = vault::LockedVault::lock(*context_->vault, context_->lock_cleanup)) {
    (void)refresh_activity_stamps(**locked);
  }
}

ExecutionReceipt RelayDispatcher::stop(const broker::ExecutionRequest& request,
                                       const Digest32& digest, const Uuid& attempt_id) {
  auto checked = with_vault_manager(
      access(), [&](vault::VaultManager& manager, std::uint64_t) -> StatusOr<bool> {
        if (!vault::check_operation_attempt(manager, request.connection_id, digest,
                                            request.lock_epoch, attempt_id)) {
          return std::unexpected(BrokerStatusCode::Denied);
        }
        return true;
      });
  if (!checked) return code_receipt(request, checked.error());

  std::optional<tool::RunningTool> run;
  if (auto table = context_->session_runs->lock()) {
    run = tool::take_session_run(**table, tool::RunKey{request.connection_id, attempt_id});
  }
  if (!run) return code_receipt(request, BrokerStatusCode::InvalidRequest);
  auto ended = tool::terminate_tool_run(std::move(*run), tool::RunStop::Stopped);
  RunLabel label;
  if (auto labels = labels_->lock()) {
    const auto found = (*labels)->find(AttemptKey{request.connection_id, attempt_id});
    if (found != (*labels)->end()) {
      label = std::move(found->second);
      (*labels)->erase(found);
    }
  }
  // Recorded under the stop request's own proof of the connection (the attempt's, as the
  // authorisation checked it), so that the outcome step's attempt check passes and a later
  // `result` finds the output.
  const TaskIdentity identity{request.connection_id, attempt_id, request.lock_epoch, digest};
  record_tool_outcome(*context_, identity, label.program, label.args, std::move(ended),
                      kToolStoppedWord);
  return code_receipt(request, BrokerStatusCode::Ok);
}

void RelayDispatcher::wait_for_result(const Uuid& connection_id, const Uuid& attempt_id,
                                      std::uint64_t wait_ms) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::min(wait_ms, kMaxResultWaitMs));
  const AttemptKey key{connection_id, attempt_id};
  AttemptResultTable& table = *context_->attempt_results;
  for (;;) {
    // Read before looking, so that a change made meanwhile ends the sleep below at once.
    const std::uint64_t seen = table.changes();
    {
      auto results = table.lock();
      if (!results) return;
      const auto entry = (*results)->find(key);
      if (entry == (*results)->end() ||
          entry->second.outcome != broker::ExecutionOutcome::Pending) {
        return;
      }
    }
    if (auto runs = context_->session_runs->lock()) {
      const auto run = (*runs)->find(key);
      if (run != (*runs)->end() && run->second.live_output()) return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    table.wait_for_change(seen, std::min<std::chrono::steady_clock::duration>(
                                    options_.result_poll_interval, until - now));
  }
}

ExecutionReceipt RelayDispatcher::result(const broker::ExecutionRequest& request,
                                         const Digest32& digest, const Deadline& deadline) {
  const auto& command = std::get<broker::ResultCommand>(request.command.value);
  if (command.wait_ms > 0)
    wait_for_result(request.connection_id, command.attempt_id, command.wait_ms);
  const ResultRequest asked{deadline, request.request_id, request.connection_id, request.lock_epoch,
                            digest,   command.attempt_id};
  auto answer = read_attempt_result(*context_, asked, *options_.monotonic_clock);
  if (!answer) return code_receipt(request, answer.error());
  return std::move(*answer);
}

ExecutionReceipt RelayDispatcher::run_or_send(broker::ExecutionRequest& request,
                                              const Digest32& digest, const Deadline& deadline) {
  const AttemptIntake attempts{access(), context_->requests(), *context_->attempt_results};
  auto outcome = accept_execution_attempt(attempts, deadline, request, digest);
  if (auto* refused = std::get_if<AttemptRefused>(&outcome)) {
    return code_receipt(request, refused->code);
  }
  if (std::holds_alternative<AttemptDeniedByUser>(outcome)) {
    return reply_operation_denied(request.request_id);
  }
  if (std::holds_alternative<AttemptAlreadyAccepted>(outcome)) {
    return code_receipt(request, BrokerStatusCode::Accepted);
  }
  auto& proceed = std::get<AttemptProceed>(outcome);

  const GrantIntake intake{access(), context_->requests(), context_->approvals(),
                           context_->notify_approval, *options_.wall_clock};
  const auto intake_request = [&](const ai::OperationWireInput& operation) {
    return IntakeRequest{request.request_id, request.connection_id, request.lock_epoch, digest,
                         operation};
  };
  GrantAnswer grant;
  std::optional<ai::OperationWireInput> input;
  if (auto* run = std::get_if<broker::RunCommand>(&request.command.value)) {
    broker::RunCommand prepared = *run;
    if (prepared.tool.group) {
      if (!prepared.tool.bindings.empty() || !prepared.tool.hosts.empty() ||
          prepared.tool.carrier != vault::Carrier::Env) {
        return broker::set_receipt_detail(code_receipt(request, BrokerStatusCode::InvalidRequest),
                                          std::string(kGroupCarrierDetail));
      }
      // An empty group has no fields to collect: the intake refused it already.
      if (proceed.group_items.empty()) return code_receipt(request, BrokerStatusCode::Denied);
      inject_group_items(prepared, proceed.group_items);
    }
    input = ai::OperationWireInput::run(prepared.tool.args, prepared.tool.session);
    grant = prepare_run_request(intake, intake_request(*input), deadline, prepared);
  } else {
    const auto& send = std::get<broker::SendCommand>(request.command.value);
    input = ai::OperationWireInput::send(send.request);
    grant =
        prepare_send_request(intake, intake_request(*input), deadline, send.field_id, send.request);
    if (std::holds_alternative<Uuid>(grant)) {
      if (ai::validate_send_input(*input)) {
        return code_receipt(request, BrokerStatusCode::InvalidRequest);
      }
    }
  }
  if (auto* receipt = std::get_if<ExecutionReceipt>(&grant)) return std::move(*receipt);

  broker::ExecutionRequest execute_request;
  execute_request.diagnostics = true;
  execute_request.protocol = request.protocol;
  execute_request.request_id = request.request_id;
  execute_request.connection_id = request.connection_id;
  execute_request.session_token = request.session_token;
  execute_request.connection_token = request.connection_token;
  execute_request.lock_epoch = request.lock_epoch;
  execute_request.command.value = broker::ExecuteCommand{std::get<Uuid>(grant), std::move(*input)};
  return dispatch_relay_request(*this, std::move(execute_request), deadline);
}

ExecutionReceipt RelayDispatcher::execute(broker::ExecutionRequest& request, const Digest32& digest,
                                          const Deadline& deadline) {
  const auto& command = std::get<broker::ExecuteCommand>(request.command.value);
  const ExecuteRequest asked{
      deadline, request.request_id, request.connection_id, request.lock_epoch,
      digest,   command.grant_id,   &command.input};
  auto checked = check_execute_command(*context_->vault, context_->lock_cleanup, asked,
                                       *options_.monotonic_clock);
  if (!checked) return code_receipt(request, checked.error());
  if (*checked) return code_receipt(request, BrokerStatusCode::Accepted);

  auto slot = context_->slots->try_acquire();
  if (!slot) return code_receipt(request, BrokerStatusCode::RateLimited);
  std::optional<SessionRunGate::Ticket> ticket;
  if (command.input.is_run() && command.input.run_input().session) {
    ticket = session_gate_.try_enter();
    if (!ticket) return code_receipt(request, BrokerStatusCode::RateLimited);
  }

  auto accepted = accept_operation_dispatch(*context_, asked, *options_.monotonic_clock);
  if (!accepted) {
    if (accepted.error().user_denied) return reply_operation_denied(request.request_id);
    return code_receipt(request, accepted.error().code);
  }
  if (*accepted) return code_receipt(request, BrokerStatusCode::Accepted);

  auto receipt = code_receipt(request, BrokerStatusCode::Accepted);
  run_execution_task(context_,
                     ExecutionTaskInput{std::move(request), deadline, digest, std::move(slot),
                                        std::move(ticket), labels_, options_.carriers,
                                        options_.run_poll_interval, options_.launched});
  return receipt;
}

ExecutionReceipt RelayDispatcher::query(const broker::ExecutionRequest& request,
                                        const Digest32& digest, const Deadline& deadline) {
  const QueryCaller caller{request.connection_id, request.lock_epoch, digest};
  auto receipt = code_receipt(request, BrokerStatusCode::Ok);
  const auto fail = [&](BrokerStatusCode code) { return code_receipt(request, code); };
  if (const auto* c = std::get_if<broker::FieldsCommand>(&request.command.value)) {
    auto page = list_fields_for_agent(access(), deadline, caller, c->after);
    if (!page) return fail(page.error());
    receipt.fields = std::move(page->items);
    receipt.next_after = page->next_after;
  } else if (const auto* c = std::get_if<broker::SharedFieldsCommand>(&request.command.value)) {
    auto page = list_shared_fields_for_agent(access(), deadline, caller, c->after);
    if (!page) return fail(page.error());
    receipt.shared_fields = std::move(page->items);
    receipt.next_after = page->next_after;
  } else if (const auto* c = std::get_if<broker::SharedValueCommand>(&request.command.value)) {
    auto chunk = read_shared_value_for_agent(access(), deadline, caller, c->field_id, c->revision,
                                             c->offset);
    if (!chunk) return fail(chunk.error());
    receipt.shared_value = std::move(*chunk);
  } else if (const auto* c = std::get_if<broker::OperationsCommand>(&request.command.value)) {
    auto page = list_operations_for_agent(access(), deadline, caller, c->after);
    if (!page) return fail(page.error());
    receipt.operations = std::move(page->operations);
    receipt.next_after = page->next_after;
    receipt.server_time_ms = page->server_time_ms;
  }
  return receipt;
}

void RelayDispatcher::finish(const broker::ExecutionRequest& request, Routed& routed) {
  ExecutionReceipt& receipt = routed.receipt;
  const bool authorised = routed.authorised;
  receipt.protocol = broker::kExecutionProtocol;
  receipt.request_id = request.request_id;
  if (!receipt.connection) {
    receipt.connection = broker::ConnectionInfo{
        request.connection_id,
        authorised ? broker::ConnectionState::Approved : broker::ConnectionState::Unknown};
  }
  std::optional<std::uint64_t> current;
  if (auto guard = context_->vault->lock()) current = (*guard)->lock_epoch;
  auto& log = context_->connection_requests();
  if (!current) {
    // A poisoned vault matches no epoch: every entry goes and nothing is recorded.
    if (auto entries = log.lock()) (*entries)->clear();
    return;
  }
  record_connection_request(log,
                            ai::ConnectionRequest{request.connection_id, request.request_id,
                                                  options_.wall_clock->now_ms(), request.lock_epoch,
                                                  receipt.code, receipt.reason},
                            *current);
}

std::function<broker::ExecutionReceipt(broker::ExecutionRequest)> make_relay_execution_handler(
    std::shared_ptr<RelayContext> context, DispatcherOptions options) {
  if (!context) return {};
  auto dispatcher = std::make_shared<RelayDispatcher>(std::move(context), std::move(options));
  return [dispatcher](broker::ExecutionRequest request) {
    return dispatch_relay_request(*dispatcher, std::move(request));
  };
}

}  // namespace tamberlyn::relay::execution
