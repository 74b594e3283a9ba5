#include "app/core/ai_page.h"

#include <memory>
#include <string>
#include <utility>

#include "ai/manager/page_commands.h"
#include "ai_bridge/commands.h"
#include "app/core/frame.h"
#include "app/core/host_commands.h"
#include "app/core/lock.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultManager;

// A body that answers inside the frame.
template <class Body>
CommandReply in_frame(CommandCall& call, Body&& body) {
  return run_in_frame(call.app, call.state,
                      [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                        return as_command_result(body(manager));
                      });
}

// A check inside the frame, then `after` with the relay's tables (null without them) once the
// frame has released the vault mutex. `after` answers its own reply.
template <class InFrame, class After>
CommandReply with_relay_after_frame(CommandCall& call, InFrame&& check, After&& after) {
  const MonotonicClock* clock = &system_monotonic_clock();
  auto checked = run_in_frame(call.app, call.state,
                              [&](VaultManager& manager) -> std::expected<void, CommandError> {
                                clock = manager.monotonic_clock;
                                return as_command_result(check(manager));
                              });
  if (!checked) return std::unexpected(std::move(checked).error());
  // Held for as long as the view of its tables is used.
  const std::shared_ptr<RelayPort> relay = call.state.relay_context();
  const std::optional<ai::RelayTables> tables =
      relay ? relay_tables_of(call.app, call.state, *relay, *clock)
            : std::optional<ai::RelayTables>();
  return after(tables ? &*tables : nullptr);
}

CommandReply sentence_reply(std::expected<SecretString, std::string_view> reply) {
  if (!reply) return std::unexpected(std::string(reply.error()));
  return std::move(*reply);
}

}  // namespace

std::optional<ai::RelayTables> relay_tables_of(const AppHandle& app, AppState& state,
                                               RelayPort& relay, const MonotonicClock& clock) {
  relay::RelayQueues* queues = relay.queues();
  if (queues == nullptr) return std::nullopt;
  return ai::RelayTables{*state.vault,      lock_cleanup_callback(app.weak()),
                         queues->approvals, queues->requests,
                         queues->run_logs,  queues->connection_requests,
                         clock};
}

CommandReply ai_connections_command(CommandCall& call) {
  return in_frame(call, [](VaultManager& manager) { return ai::ai_connections(manager); });
}

CommandReply connect_ai_command(CommandCall& call, std::string_view client_name,
                                const std::optional<Uuid>& id) {
  platform::Keychain& keychain = *call.state.keychain;
  return in_frame(call, [&](VaultManager& manager) {
    return ai::connect_ai(manager, keychain, client_name, id);
  });
}

CommandReply disconnect_ai_command(CommandCall& call, const Uuid& id) {
  AppState& state = call.state;
  return with_relay_after_frame(
      call, [&](VaultManager& manager) { return ai::disconnect_ai_in_frame(manager, id); },
      [&](const ai::RelayTables*) {
        const ai::ConnectionCleanup cleanup = disconnect_cleanup(state);
        return sentence_reply(ai::disconnect_ai_after_frame(*state.keychain, id, cleanup));
      });
}

CommandReply ai_approvals_command(CommandCall& call) {
  return in_frame(call, [](VaultManager& manager) { return ai::ai_approvals(manager); });
}

CommandReply revoke_ai_grant_command(CommandCall& call, const Uuid& id) {
  return in_frame(call, [&](VaultManager& manager) { return ai::revoke_ai_grant(manager, id); });
}

CommandReply pending_ai_approvals_command(CommandCall& call) {
  return with_relay_after_frame(
      call, [](VaultManager& manager) { return ai::pending_ai_approvals_in_frame(manager); },
      [](const ai::RelayTables* relay) -> CommandReply {
        return ai::pending_ai_approvals_after_frame(relay);
      });
}

CommandReply resolve_ai_approval_command(CommandCall& call, const Uuid& id, bool approve,
                                         std::optional<std::uint64_t> duration_ms,
                                         std::optional<bool> once) {
  CommandReply reply = with_relay_after_frame(
      call, [](VaultManager& manager) { return ai::resolve_ai_approval_in_frame(manager); },
      [&](const ai::RelayTables* relay) {
        return sentence_reply(
            ai::resolve_ai_approval_after_frame(relay, id, approve, duration_ms, once));
      });
  // The user has answered in the window: the desktop notification has nothing left to ask.
  call.app.host().withdraw_approval_notice(id);
  return reply;
}

CommandReply ai_connection_requests_command(CommandCall& call) {
  return with_relay_after_frame(
      call, [](VaultManager& manager) { return ai::ai_connection_requests_in_frame(manager); },
      [](const ai::RelayTables* relay) -> CommandReply {
        return ai::ai_connection_requests_after_frame(relay);
      });
}

CommandReply tool_run_logs_command(CommandCall& call) {
  return with_relay_after_frame(
      call, [](VaultManager& manager) { return ai::tool_run_logs_in_frame(manager); },
      [](const ai::RelayTables* relay) -> CommandReply {
        return ai::tool_run_logs_after_frame(relay);
      });
}

CommandReply prepare_ai_bridge_command(CommandCall& call, const Uuid& id) {
  auto checked =
      run_in_frame(call.app, call.state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        return as_command_result(ai_bridge_install::check_prepare_ai_bridge(manager, id));
      });
  if (!checked) return std::unexpected(std::move(checked).error());
  // The install takes no vault lock: it runs once the frame has released the mutex.
  auto installed = ai_bridge_install::finish_prepare_ai_bridge();
  if (!installed) return std::unexpected(vault::format_vault_error_json(installed.error()));
  return SecretString(installed->data(), installed->size());
}

CommandReply agent_entrypoint_command(CommandCall&) {
  const std::string answer = ai_bridge_install::agent_entrypoint();
  return SecretString(answer.data(), answer.size());
}

}  // namespace tamberlyn::commands
