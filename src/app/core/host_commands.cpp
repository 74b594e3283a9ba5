#include "app/core/host_commands.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ai/access/ai_grants.h"
#include "ai/manager/connections.h"
#include "ai_bridge/embedded.h"
#include "ai_hosts/hosts.h"
#include "ai_skill/skill.h"
#include "app/core/frame.h"
#include "app/core/lock.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

template <class T>
std::expected<T, CommandError> from_vault(std::expected<T, VaultError> result) {
  if (!result) return std::unexpected(CommandError(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The keychain of the AI connections; a state without one has no secure storage to use.
std::expected<platform::Keychain*, CommandError> connection_keychain(AppState& state) {
  if (!state.keychain) {
    return std::unexpected(CommandError(VaultError::invalid_input(ai::kKeychainUnusableMessage)));
  }
  return state.keychain.get();
}

// Takes back the connection that a failed connect created: in a frame without the access check
// (none while quitting or with the vault mutex poisoned), only at the lock epoch of the first
// frame and while it is not approved; then its credential and whatever entry was left.
void take_back_connection(const AppHandle& app, AppState& state,
                          const ai_hosts::HostConnectStart& start, const vault::AiHost& host) {
  bool removed = false;
  (void)run_in_frame(app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
    auto taken = ai_hosts::take_back_host_connection_in_frame(manager, start.connection_id,
                                                              start.lock_epoch);
    if (!taken) return std::unexpected(CommandError(std::move(taken).error()));
    removed = *taken;
    return {};
  });
  if (removed && state.keychain) {
    (void)ai_hosts::remove_host_registrations(*state.keychain, host, start.connection_id);
  }
}

}  // namespace

CommandReply ai_host_connect_command(CommandCall& call, std::string_view kind_arg,
                                     std::string_view location_arg) {
  const std::string kind(kind_arg);
  const std::string location(location_arg);
  auto start = run_in_frame(call.app, call.state,
                            [&](VaultManager& manager) -> std::expected<ai_hosts::HostConnectStart,
                                                                        CommandError> {
                              auto keychain = connection_keychain(call.state);
                              if (!keychain) return std::unexpected(std::move(keychain).error());
                              return from_vault(ai_hosts::host_connect_in_frame(
                                  manager, **keychain, kind, location));
                            });
  if (!start) return std::unexpected(std::move(start).error());

  std::optional<std::string> failure;
  auto note = ai_hosts::register_host(kind, location, start->connection_id);
  if (!note) {
    failure = vault::format_vault_error_json(note.error());
  } else {
    auto approved = run_in_frame(
        call.app, call.state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
          auto keychain = connection_keychain(call.state);
          if (!keychain) return std::unexpected(std::move(keychain).error());
          if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
            return std::unexpected(CommandError(std::move(gate).error()));
          }
          return from_vault(ai::approve_ai_connection(manager, **keychain, start->connection_id,
                                                      start->lock_epoch));
        });
    if (!approved) failure = std::move(approved).error();
  }
  if (!failure) return ai_hosts::host_connect_answer(start->connection_id, *note);
  if (start->created) take_back_connection(call.app, call.state, *start, {kind, location});
  return std::unexpected(std::move(*failure));
}

CommandReply ai_host_disconnect_command(CommandCall& call, const Uuid& id) {
  auto removed = run_in_frame(
      call.app, call.state,
      [&](VaultManager& manager)
          -> std::expected<std::vector<vault::AiConnectionSummary>, CommandError> {
        return from_vault(ai_hosts::host_disconnect_in_frame(manager, id));
      });
  if (!removed) return std::unexpected(std::move(removed).error());

  std::optional<std::string> failure;
  for (const vault::AiConnectionSummary& connection : *removed) {
    release_connection_waiter(call.state.connection_waiters, connection.id);
    if (auto relay = call.state.relay_context()) {
      revoke_matching_project_grants(*relay, std::nullopt, connection.id, KeepGrants::No);
    }
    std::expected<void, VaultError> cleared =
        call.state.keychain
            ? ai_hosts::remove_host_registrations(*call.state.keychain, connection.host,
                                                  connection.id)
            : std::unexpected(VaultError::invalid_input(ai::kKeychainUnusableMessage));
    if (!cleared && !failure) failure = vault::format_vault_error_json(cleared.error());
  }
  if (failure) return std::unexpected(std::move(*failure));
  return SecretString("null");
}

CommandReply ai_hosts_discover_command(CommandCall& call) {
  auto listed = run_in_frame(
      call.app, call.state,
      [&](VaultManager& manager)
          -> std::expected<std::vector<vault::AiConnectionSummary>, CommandError> {
        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        return from_vault(vault::list_device_ai_connections(manager));
      });
  if (!listed) return std::unexpected(std::move(listed).error());
  return ai_hosts::discovery_rows_json(ai_hosts::discovery_rows(*listed));
}

CommandReply ai_claude_registrations_command(CommandCall& call, std::string_view location_arg,
                                             const std::optional<Uuid>& id, bool dry_run) {
  const std::string location(location_arg);
  auto checked = run_in_frame(call.app, call.state,
                              [&](VaultManager& manager) -> std::expected<void, CommandError> {
                                return from_vault(
                                    ai_hosts::claude_registrations_in_frame(manager, id));
                              });
  if (!checked) return std::unexpected(std::move(checked).error());
  auto listed = ai_hosts::claude_registrations_after_frame(location, id, dry_run);
  if (!listed) return std::unexpected(vault::format_vault_error_json(listed.error()));
  return std::move(*listed);
}

void refresh_ai_bridge(const AppHandle& app, AppState& state) {
  auto listed = run_in_frame(
      app, state,
      [&](VaultManager& manager)
          -> std::expected<std::vector<vault::AiConnectionSummary>, CommandError> {
        return from_vault(vault::list_device_ai_connections(manager));
      });
  if (!listed || listed->empty()) return;
  if (!ai_bridge_install::install_ai_bridge()) {
    std::fwrite(kBridgeRefreshDeferredLine.data(), 1, kBridgeRefreshDeferredLine.size(), stderr);
  }
  std::vector<vault::AiHost> hosts;
  for (const vault::AiConnectionSummary& connection : *listed) {
    if (connection.host) hosts.push_back(*connection.host);
  }
  if (!hosts.empty()) (void)ai_skill::spawn_skill_refresh(std::move(hosts));
}

ai::ConnectionCleanup disconnect_cleanup(AppState& state) {
  ai::ConnectionCleanup cleanup;
  cleanup.release_waiter = [&state](const Uuid& id) {
    release_connection_waiter(state.connection_waiters, id);
  };
  cleanup.revoke_project_grants = [&state](const Uuid& id) {
    if (auto relay = state.relay_context()) {
      revoke_matching_project_grants(*relay, std::nullopt, id, KeepGrants::No);
    }
  };
  cleanup.remove_host_entries = [](const Uuid& id) {
    return ai_hosts::remove_connection_host_entries(id);
  };
  return cleanup;
}

}  // namespace tamberlyn::commands
