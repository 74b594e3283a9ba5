#include "relay/execution/task.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "ai/access/ai_access.h"
#include "ai/access/ai_grants.h"
#include "ai/grants.h"
#include "ai/tables/connections.h"
#include "ai/tables/dispatch_claim.h"
#include "relay/execution/carriers.h"
#include "relay/execution/outcome.h"
#include "relay/execution/send.h"
#include "relay/tool/identity.h"
#include "relay/tool/running_tool.h"
#include "relay/tool/session_runs.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/auto_lock.h"
#include "vault/manager/locked_vault.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::relay::execution {

namespace {

// What a task keeps of the context: shared handles only, so that a detached task never keeps
// the context (and with it the runtime it runs on) alive.
struct TaskHandles {
  std::shared_ptr<vault::SharedVault> vault;
  LockCleanup lock_cleanup;
  std::shared_ptr<AttemptResultTable> attempt_results;
  std::shared_ptr<RelayQueues> queues;
  std::shared_ptr<tool::SessionRunTable> session_runs;
  std::shared_ptr<RunWatchers> watchers;

  VaultAccess access() const { return VaultAccess{*vault, lock_cleanup}; }
};

struct TaskState {
  TaskHandles handles;
  ExecutionTaskInput input;
  TaskIdentity identity;
  std::string program;
  std::vector<std::string> args;
  bool session = false;
  std::uint64_t polls = 0;
  // The watching's handlers run one at a time on the strand.
  std::optional<asio::strand<asio::io_context::executor_type>> strand;
  std::optional<asio::steady_timer> timer;
  std::optional<asio::posix::stream_descriptor> exited;  // readable once the program exited
  bool done = false;                                     // the run's end was dealt with
  std::optional<std::uint64_t> watcher;                  // among the run watchers while watched
};

void record_run(const TaskState& task, std::optional<tool::ToolRunResult> result,
                std::string_view word) {
  const auto& h = task.handles;
  record_tool_outcome(*h.vault, h.lock_cleanup, h.queues->run_logs, *h.attempt_results,
                      task.identity, task.program, task.args, std::move(result), word);
}

void not_run(const TaskState& task, std::optional<broker::ToolResult> result = std::nullopt) {
  record_run(
      task,
      result ? std::optional<tool::ToolRunResult>(tool::ToolRunResult{*result, {}}) : std::nullopt,
      kToolNotRunWord);
}

void forget_label(const TaskState& task) {
  if (!task.input.labels) return;
  if (auto labels = task.input.labels->lock()) {
    (*labels)->erase(AttemptKey{task.identity.connection_id, task.identity.request_id});
  }
}

// Under the vault mutex: the claimed run may still start; the values of its extra bindings.
std::expected<std::vector<SecretBytes>, vault::VaultError> check_run_session(
    const VaultAccess& access, const TaskIdentity& identity, const vault::OperationScope& scope,
    std::span<const Uuid> binding_ids, const ai::OperationWireInput& input) {
  using R = std::expected<std::vector<SecretBytes>, vault::VaultError>;
  auto values = with_vault_manager(
      access, [&](vault::VaultManager& manager, std::uint64_t epoch) -> StatusOr<R> {
        if (!vault::check_attempt_still_authorized(manager, identity.connection_id,
                                                   identity.token_digest, identity.request_id,
                                                   input, identity.lock_epoch)) {
          return R(std::unexpected(vault::ai_access_refusal()));
        }
        auto who = vault::require_ai_access_identity(manager);
        if (!who) return R(std::unexpected(std::move(who.error())));
        if (epoch != identity.lock_epoch || !manager.session ||
            !find_bound_ai_connection(manager.session->document.ai.connections,
                                      identity.connection_id, who->device_id, who->vault_id)) {
          return R(std::unexpected(vault::ai_access_refusal()));
        }
        return R(vault::find_operation_grant(manager.session->document, identity.connection_id,
                                             identity.token_digest, scope, binding_ids, input,
                                             who->now_ms));
      });
  if (!values) return std::unexpected(vault::ai_access_refusal());
  return std::move(*values);
}

void finish_run(const std::shared_ptr<TaskState>& task, tool::ToolRunResult result) {
  forget_label(*task);
  record_run(*task, std::move(result), task->session ? kToolStoppedWord : kToolRunWord);
}

// Ends the run without recording anything: its vault session is over.
void abandon_run(const std::shared_ptr<TaskState>& task) {
  std::optional<tool::RunningTool> run;
  if (auto table = task->handles.session_runs->lock()) {
    run = tool::take_session_run(
        **table, tool::RunKey{task->identity.connection_id, task->identity.request_id});
  }
  if (run) (void)tool::terminate_tool_run(std::move(*run), tool::RunStop::Stopped);
  forget_label(*task);
}

// No handler of the watching acts any more.
void end_watch(TaskState& task) {
  task.done = true;
  if (task.watcher && task.handles.watchers) task.handles.watchers->remove(*task.watcher);
  task.watcher.reset();
  if (task.timer) task.timer->cancel();
  if (task.exited) {
    std::error_code ignored;
    task.exited->close(ignored);
  }
}

// Looks at the filed run and ends the task when the run ended or was taken away. True while it
// goes on.
bool look_at_run(const std::shared_ptr<TaskState>& task) {
  const tool::RunKey key{task->identity.connection_id, task->identity.request_id};
  std::optional<tool::ToolRunResult> ended;
  {
    auto table = task->handles.session_runs->lock();
    if (!table) {
      end_watch(*task);
      return false;
    }
    auto entry = (*table)->find(key);
    if (entry == (*table)->end()) {  // stopped, or ended by a lock or the exit
      table.reset();
      end_watch(*task);
      forget_label(*task);
      return false;
    }
    if (auto result = tool::poll_tool_run(entry->second)) {
      (*table)->erase(entry);
      ended = std::move(*result);
    } else if (std::chrono::steady_clock::now() - entry->second.started() >= kRunTimeLimit) {
      auto run = std::move(entry->second);
      (*table)->erase(entry);
      ended = tool::terminate_tool_run(std::move(run), tool::RunStop::TimedOut);
    }
  }
  if (!ended) return true;
  end_watch(*task);
  finish_run(task, std::move(*ended));
  return false;
}

void schedule_tick(const std::shared_ptr<TaskState>& task);

// Whether the run's lock epoch is still the vault's (and, when asked, its activity stamps were
// refreshed); ends the watch and the program when not.
bool keep_run_of_epoch(const std::shared_ptr<TaskState>& task, bool refresh_activity) {
  bool keep = false;
  if (auto locked = vault::LockedVault::lock(*task->handles.vault, task->handles.lock_cleanup)) {
    keep = locked->noted_epoch() == task->identity.lock_epoch;
    if (keep && refresh_activity) keep = refresh_activity_stamps(**locked).has_value();
  }
  if (!keep) {
    end_watch(*task);
    abandon_run(task);
  }
  return keep;
}

void on_tick(const std::shared_ptr<TaskState>& task) {
  if (task->done) return;
  ++task->polls;
  if (!look_at_run(task)) return;
  if (task->polls % kEpochCheckPolls == 0 &&
      !keep_run_of_epoch(task, task->polls % kActivityRefreshPolls == 0)) {
    return;
  }
  schedule_tick(task);
}

void schedule_tick(const std::shared_ptr<TaskState>& task) {
  task->timer->expires_after(task->input.run_poll_interval);
  task->timer->async_wait([task](const std::error_code& error) {
    if (!error) on_tick(task);
  });
}

// The exit between two ticks: its result now. The ticks go on as they were until then.
void wait_for_exit(const std::shared_ptr<TaskState>& task) {
  task->exited->async_wait(asio::posix::stream_descriptor::wait_read,
                           [task](const std::error_code& error) {
                             if (!error && !task->done) (void)look_at_run(task);
                           });
}

// On the launching thread: file the run, unless all AI work was stopped meanwhile (then it is
// ended here, so no program outlives the stop), and watch it.
void file_and_watch(const std::shared_ptr<TaskState>& task, tool::RunningTool run) {
  run.set_live_output(task->session);
  const tool::RunKey key{task->identity.connection_id, task->identity.request_id};
  if (task->input.labels) {
    if (auto labels = task->input.labels->lock()) {
      (**labels)[AttemptKey{key.connection_id, key.request_id}] =
          RunLabel{task->program, task->args};
    }
  }
  // Opened while the child is still ours and unreaped, so it names this program.
  auto exit_fd =
      std::make_shared<fs::UniqueFd>(static_cast<int>(::syscall(SYS_pidfd_open, run.pid(), 0)));
  std::optional<tool::RunningTool> spare;
  bool filed = false;
  if (auto table = task->handles.session_runs->lock()) {
    filed = !(*table)->closed;
    spare = tool::file_session_run(**table, key, std::move(run));
  } else {
    spare = std::move(run);
  }
  if (spare) (void)tool::terminate_tool_run(std::move(*spare), tool::RunStop::Stopped);
  if (!filed) {
    forget_label(*task);
    return;
  }
  // A session run's live log is there to be read.
  task->handles.attempt_results->notify_changed();
  if (task->session && task->input.slot) task->input.slot->release();
  asio::post(*task->strand, [task, exit_fd] {
    if (exit_fd->get() >= 0) {
      task->exited.emplace(*task->strand, exit_fd->release());
      wait_for_exit(task);
    }
    // A lock from here on reaches the watch at once; one before it is found by the look below.
    if (task->handles.watchers) {
      task->watcher = task->handles.watchers->add([weak = std::weak_ptr<TaskState>(task)] {
        if (auto t = weak.lock()) {
          asio::post(*t->strand, [t] {
            if (!t->done) (void)keep_run_of_epoch(t, false);
          });
        }
      });
    }
    if (keep_run_of_epoch(task, false)) schedule_tick(task);
  });
}

// Whether all AI work was stopped: no launch may complete from then on.
bool runs_closed(const TaskState& task) {
  auto table = task.handles.session_runs->lock();
  return !table || (*table)->closed;
}

// The run branch up to the launch; runs on the blocking pool. Answers the launched run, or
// none when the task has ended (and recorded what it must).
std::optional<tool::RunningTool> claim_and_launch(TaskState& task) {
  const auto& input = std::get<broker::ExecuteCommand>(task.input.request.command.value).input;
  task.args = input.run_input().args;
  task.session = input.run_input().session;

  auto claim = with_vault_manager(
      task.handles.access(),
      [&](vault::VaultManager& manager, std::uint64_t epoch) -> StatusOr<DispatchClaim> {
        if (deadline_reached(task.input.deadline, task.handles.access().clock)) {
          return std::unexpected(ai::BrokerStatusCode::Expired);
        }
        auto claimed = vault::claim_attempt_dispatch(manager, task.identity.connection_id,
                                                     task.identity.token_digest,
                                                     task.identity.request_id, input, epoch);
        if (!claimed) return std::unexpected(ai::BrokerStatusCode::Denied);
        return std::move(*claimed);
      });
  if (!claim || !claim->scope.is_run()) {
    if (claim) drop_dispatch_claim(*claim);
    not_run(task);
    return std::nullopt;
  }
  const vault::ToolSpec approved = claim->scope.tool();
  task.program = approved.program;

  const auto binding_ids = collect_binding_field_ids(approved.bindings);
  auto values =
      check_run_session(task.handles.access(), task.identity, claim->scope, binding_ids, input);
  if (!values) {
    drop_dispatch_claim(*claim);
    not_run(task);
    return std::nullopt;
  }

  broker::ToolRequest request;
  request.program = approved.program;
  request.args = task.args;
  request.cwd = approved.cwd;
  request.env_name = approved.env_name;
  request.bindings = approved.bindings;
  request.distro = approved.distro;
  request.carrier = approved.carrier;
  request.hosts = approved.hosts;
  auto resolved = tool::resolve_run_program(request);
  if (!resolved || resolved->spec != approved) {
    drop_dispatch_claim(*claim);
    values->clear();
    tool::evict_executable_identity(approved.program);
    if (approved.script_hash) tool::evict_executable_identity(approved.script_hash->path);
    record_tool_changed(task.handles.access(), task.identity.request_id);
    broker::ToolResult refused;
    refused.log = std::string(kToolChangedMessage);
    not_run(task, refused);
    return std::nullopt;
  }

  if (runs_closed(task)) {
    drop_dispatch_claim(*claim);
    values->clear();
    not_run(task);
    return std::nullopt;
  }
  auto launched =
      launch_tool_process(LaunchInput{approved, task.args, std::move(*values), std::move(*claim),
                                      std::move(resolved->executable)},
                          task.input.carriers);
  if (!launched) {
    record_run(task, launch_failure_result(launched.error()), kToolFailedWord);
    return std::nullopt;
  }
  return std::move(*launched);
}

// The send branch: the exchange itself is execute_send's; the task supplies the claim under
// the vault mutex and the ticker's authorisation check, then records the outcome.
void run_send(const TaskState& task) {
  const auto& h = task.handles;
  const auto& input = std::get<broker::ExecuteCommand>(task.input.request.command.value).input;
  const auto& id = task.identity;
  const ClaimSend claim = [&]() -> std::optional<DispatchClaim> {
    auto claimed = with_vault_manager(
        h.access(), [&](vault::VaultManager& manager, std::uint64_t epoch) -> StatusOr<DispatchClaim> {
          if (deadline_reached(task.input.deadline, h.access().clock)) {
            return std::unexpected(ai::BrokerStatusCode::Expired);
          }
          auto result = vault::claim_attempt_dispatch(manager, id.connection_id, id.token_digest,
                                                      id.request_id, input, epoch);
          if (!result) return std::unexpected(ai::BrokerStatusCode::Denied);
          return std::move(*result);
        });
    if (!claimed) return std::nullopt;
    return std::move(*claimed);
  };
  const CheckSendAuthorisation authorised = [&] {
    if (h.vault->poisoned()) return SendAuthorisation::Lost;
    auto manager = h.vault->try_lock();
    if (!manager) return h.vault->poisoned() ? SendAuthorisation::Lost : SendAuthorisation::Busy;
    return vault::check_attempt_still_authorized(**manager, id.connection_id, id.token_digest,
                                                 id.request_id, input, id.lock_epoch)
               ? SendAuthorisation::Authorised
               : SendAuthorisation::Lost;
  };
  auto sent = execute_send(input.send_input().request, task.input.deadline, claim, authorised,
                           SendEnvironment{});
  record_attempt_outcome(*h.vault, h.lock_cleanup, *h.attempt_results, id, sent.word(),
                         std::nullopt,
                         sent.outcome == SendOutcome::Completed ? std::move(sent.result)
                                                                : std::nullopt);
}

}  // namespace

void SessionRunGate::Ticket::leave() noexcept {
  if (gate_) gate_->fetch_sub(1);
  gate_.reset();
}

std::optional<SessionRunGate::Ticket> SessionRunGate::try_enter() {
  auto held = count_->load();
  do {
    if (held >= limit_) return std::nullopt;
  } while (!count_->compare_exchange_weak(held, held + 1));
  return Ticket(count_);
}

std::expected<void, vault::VaultError> refresh_activity_stamps(vault::VaultManager& manager) {
  const auto now = manager.monotonic_clock->now();
  if (auto gate = vault::require_unlocked_vault(manager, now); !gate) {
    return std::unexpected(std::move(gate.error()));
  }
  if (manager.unlocked_at && now - *manager.unlocked_at <= vault::kAiGraceWindow) {
    manager.last_activity_at = now;
    manager.agent_activity_at = now;
  }
  return {};
}

void record_tool_changed(const VaultAccess& access, const Uuid& request_id) {
  (void)with_vault_manager(
      access, [&](vault::VaultManager& manager, std::uint64_t) -> StatusOr<bool> {
        (void)vault::record_audit_event_and_save(manager, vault::AuditActorKind::Agent,
                                                 vault::AuditAction::Denied, request_id.to_string(),
                                                 kToolChangedAudit);
        return true;
      });
}

void run_execution_task(const std::shared_ptr<RelayContext>& context, ExecutionTaskInput input) {
  auto task = std::make_shared<TaskState>();
  task->handles = TaskHandles{context->vault, context->lock_cleanup, context->attempt_results,
                              context->queues, context->session_runs,
                              context->run_watchers};
  task->identity = TaskIdentity{input.request.connection_id, input.request.request_id,
                                input.request.lock_epoch, input.token_digest};
  task->input = std::move(input);
  const auto* execute = std::get_if<broker::ExecuteCommand>(&task->input.request.command.value);
  if (execute == nullptr) return;
  if (execute->input.is_send()) {
    if (context->runtime) {
      context->runtime->post_blocking([task] { run_send(*task); });
    } else {
      run_send(*task);
    }
    return;
  }
  if (!context->runtime) {
    not_run(*task);
    return;
  }
  task->strand.emplace(asio::make_strand(context->runtime->io()));
  task->timer.emplace(*task->strand);
  context->runtime->post_blocking([task] {
    auto run = claim_and_launch(*task);
    if (!run) return;
    if (task->input.launched) task->input.launched();
    file_and_watch(task, std::move(*run));
  });
}

}  // namespace tamberlyn::relay::execution
