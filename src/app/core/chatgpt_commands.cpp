#include "app/core/chatgpt_commands.h"

#include <utility>
#include <vector>

#include "ai/access/ai_grants.h"
#include "ai/manager/connections.h"
#include "app/core/frame.h"
#include "app/core/lock.h"
#include "app/core/vault_lifecycle.h"
#include "chatgpt_tunnel/credentials.h"
#include "chatgpt_tunnel/download.h"
#include "chatgpt_tunnel/runtime.h"
#include "relay/project/state.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

using TunnelSlot = std::optional<TunnelProcess>;

std::unexpected<CommandError> plain(Refusal refusal) {
  return std::unexpected(CommandError(std::move(refusal)));
}
std::unexpected<CommandError> vault_failure(VaultError error) {
  return std::unexpected(CommandError(std::move(error)));
}

std::expected<platform::Keychain*, CommandError> chatgpt_keychain(AppState& state) {
  if (!state.keychain) return vault_failure(VaultError::invalid_input(ai::kKeychainUnusableMessage));
  return state.keychain.get();
}

// The tunnel environment of the state, over its keychain.
chatgpt_tunnel::TunnelEnvironment tunnel_environment(AppState& state) {
  chatgpt_tunnel::TunnelEnvironment environment = state.chatgpt_environment;
  environment.keychain = state.keychain.get();
  return environment;
}

bool is_tunnel_connection(const vault::AiConnectionSummary& connection) {
  return connection.host && connection.host->kind == kChatgptTunnelHostKind;
}

// The id is one of this device's connections, served through the tunnel.
std::expected<void, CommandError> require_chatgpt_connection(VaultManager& manager, const Uuid& id) {
  if (auto known = relay::project::require_ai_connection(manager, id); !known) {
    return vault_failure(std::move(known).error());
  }
  auto listed = vault::list_device_ai_connections(manager);
  if (!listed) return vault_failure(std::move(listed).error());
  for (const vault::AiConnectionSummary& connection : *listed) {
    if (connection.id == id && is_tunnel_connection(connection)) return {};
  }
  return vault_failure(VaultError::invalid_input(kChatgptConnectionText));
}

std::expected<void, CommandError> frame_access(VaultManager& manager) {
  if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
    return vault_failure(std::move(gate).error());
  }
  return {};
}

SecretString json_reply(const std::string& text) { return SecretString(text.data(), text.size()); }

// The approval that follows a start: on failure the started client is stopped again and the
// vault error answered as text, unjournaled.
std::expected<void, CommandError> approve_started(VaultManager& manager, platform::Keychain& keychain,
                                                  TunnelSlot& slot, const Uuid& id,
                                                  std::uint64_t epoch) {
  auto approved = ai::approve_ai_connection(manager, keychain, id, epoch);
  if (approved) return {};
  (void)stop_chatgpt_connector(slot);
  return plain(Refusal::verbatim(vault::format_vault_error_json(approved.error())));
}

}  // namespace

std::optional<std::string> chatgpt_setup_page_url(std::string_view page) {
  if (page == "chatgpt") return std::string("https://chatgpt.com/");
  if (page == "guide") return std::string("https://developers.openai.com/api/docs/guides/secure-mcp-tunnels");
  if (page == "keys") return std::string("https://platform.openai.com/api-keys");
  if (page == "tunnels") return std::string("https://platform.openai.com/settings/organization/tunnels");
  return std::nullopt;
}

CommandReply chatgpt_connect_command(CommandCall& call, std::string_view tunnel_id_arg,
                                     SecretBytes runtime_key) {
  const std::string tunnel_id(tunnel_id_arg);
  // Wiped when the command ends, on every path.
  const std::string_view key_text(reinterpret_cast<const char*>(runtime_key.data()),
                                  runtime_key.size());
  AppState& state = call.state;

  auto noted = run_in_frame(call.app, state,
                            [&](VaultManager& manager) -> std::expected<std::uint64_t, CommandError> {
                              if (auto gate = frame_access(manager); !gate) {
                                return std::unexpected(std::move(gate).error());
                              }
                              auto listed = vault::list_device_ai_connections(manager);
                              if (!listed) return vault_failure(std::move(listed).error());
                              return manager.lock_epoch;
                            });
  if (!noted) return std::unexpected(std::move(noted).error());
  const std::uint64_t epoch = *noted;

  const chatgpt_tunnel::TunnelEnvironment environment = tunnel_environment(state);
  if (auto ready = chatgpt_tunnel::ensure_tunnel_runtime(environment); !ready) {
    return std::unexpected(command_error_text(std::move(ready).error()));
  }

  auto connected = run_in_frame(
      call.app, state, [&](VaultManager& manager) -> std::expected<std::string, CommandError> {
        if (manager.lock_epoch != epoch) return vault_failure(VaultError(vault::VaultErrorKind::Locked));
        if (auto gate = frame_access(manager); !gate) return std::unexpected(std::move(gate).error());
        auto keychain = chatgpt_keychain(state);
        if (!keychain) return std::unexpected(std::move(keychain).error());
        auto listed = vault::list_device_ai_connections(manager);
        if (!listed) return vault_failure(std::move(listed).error());
        std::optional<Uuid> id;
        for (const vault::AiConnectionSummary& connection : *listed) {
          if (is_tunnel_connection(connection)) {
            id = connection.id;
            break;
          }
        }
        const bool created = !id;
        if (created) {
          auto made = ai::create_ai_connection(
              manager, **keychain, kChatgptClientName,
              vault::AiHost{std::string(kChatgptTunnelHostKind), std::string(kChatgptHostLocation)});
          if (!made) return vault_failure(std::move(made).error());
          id = *made;
        }

        auto step = [&]() -> std::expected<std::string, CommandError> {
          auto slot = state.chatgpt_tunnel.lock();
          if (!slot) return plain(chatgpt_tunnel::kTunnelHealthText);
          auto saved = chatgpt_tunnel::save_tunnel_credentials(environment.keychain, **slot, *id,
                                                               tunnel_id, key_text);
          if (!saved) return plain(std::move(saved).error());
          auto started = chatgpt_tunnel::start_chatgpt_tunnel_runtime(environment, **slot, *id);
          if (!started) return plain(std::move(started).error());
          if (auto approved = approve_started(manager, **keychain, **slot, *id, epoch); !approved) {
            return std::unexpected(std::move(approved).error());
          }
          return chatgpt_tunnel::tunnel_status_json(*started);
        };
        auto answer = step();
        if (!answer && created) {
          if (auto slot = state.chatgpt_tunnel.lock()) {
            (void)chatgpt_tunnel::delete_tunnel_credentials(environment.keychain, **slot, *id,
                                                            chatgpt_tunnel::DryRun::No);
          }
          (void)ai::discard_ai_connection(manager, **keychain, *id);
        }
        return answer;
      });
  if (!connected) return std::unexpected(std::move(connected).error());
  return json_reply(*connected);
}

CommandReply chatgpt_status_command(CommandCall& call, const Uuid& id) {
  AppState& state = call.state;
  auto status = run_in_frame(
      call.app, state, [&](VaultManager& manager) -> std::expected<std::string, CommandError> {
        if (auto gate = frame_access(manager); !gate) return std::unexpected(std::move(gate).error());
        if (auto known = require_chatgpt_connection(manager, id); !known) {
          return std::unexpected(std::move(known).error());
        }
        auto slot = state.chatgpt_tunnel.lock();
        if (!slot) return plain(chatgpt_tunnel::kTunnelHealthText);
        auto read = chatgpt_tunnel::read_tunnel_status(state.keychain.get(), **slot, id);
        if (!read) return plain(std::move(read).error());
        return chatgpt_tunnel::tunnel_status_json(*read);
      });
  if (!status) return std::unexpected(std::move(status).error());
  return json_reply(*status);
}

CommandReply chatgpt_start_command(CommandCall& call, const Uuid& id) {
  AppState& state = call.state;
  const chatgpt_tunnel::TunnelEnvironment environment = tunnel_environment(state);
  auto status = run_in_frame(
      call.app, state, [&](VaultManager& manager) -> std::expected<std::string, CommandError> {
        if (auto gate = frame_access(manager); !gate) return std::unexpected(std::move(gate).error());
        if (auto known = require_chatgpt_connection(manager, id); !known) {
          return std::unexpected(std::move(known).error());
        }
        const std::uint64_t epoch = manager.lock_epoch;
        auto keychain = chatgpt_keychain(state);
        if (!keychain) return std::unexpected(std::move(keychain).error());
        auto slot = state.chatgpt_tunnel.lock();
        if (!slot) return plain(chatgpt_tunnel::kTunnelHealthText);
        auto started = chatgpt_tunnel::start_chatgpt_tunnel_runtime(environment, **slot, id);
        if (!started) return plain(std::move(started).error());
        if (auto approved = approve_started(manager, **keychain, **slot, id, epoch); !approved) {
          return std::unexpected(std::move(approved).error());
        }
        return chatgpt_tunnel::tunnel_status_json(*started);
      });
  if (!status) return std::unexpected(std::move(status).error());
  return json_reply(*status);
}

CommandReply chatgpt_disconnect_command(CommandCall& call, const Uuid& id, bool dry_run) {
  AppState& state = call.state;
  std::optional<Refusal> slot_failure;
  auto deleted = run_in_frame(
      call.app, state,
      [&](VaultManager& manager) -> std::expected<chatgpt_tunnel::TunnelDeletion, CommandError> {
        if (auto gate = frame_access(manager); !gate) return std::unexpected(std::move(gate).error());
        if (auto known = require_chatgpt_connection(manager, id); !known) {
          return std::unexpected(std::move(known).error());
        }
        if (!dry_run) {
          if (auto removed = ai::remove_ai_connection(manager, id); !removed) {
            return vault_failure(std::move(removed).error());
          }
          if (auto relay = state.relay_context()) {
            revoke_matching_project_grants(*relay, std::nullopt, id, KeepGrants::No);
          }
        }
        auto slot = state.chatgpt_tunnel.lock();
        if (!slot) {
          slot_failure = chatgpt_tunnel::kTunnelHealthText;
          return chatgpt_tunnel::TunnelDeletion{dry_run, false, id};
        }
        auto deletion = chatgpt_tunnel::delete_tunnel_credentials(
            state.keychain.get(), **slot, id,
            dry_run ? chatgpt_tunnel::DryRun::Yes : chatgpt_tunnel::DryRun::No);
        if (!deletion) {
          slot_failure = std::move(deletion).error();
          return chatgpt_tunnel::TunnelDeletion{dry_run, false, id};
        }
        return *deletion;
      });
  if (!deleted) return std::unexpected(std::move(deleted).error());
  if (!dry_run) {
    auto secret = state.keychain
                      ? ai::delete_connection_secret(*state.keychain, id)
                      : std::expected<void, VaultError>(
                            std::unexpected(VaultError::invalid_input(ai::kKeychainUnusableMessage)));
    if (slot_failure) return std::unexpected(command_error_text(std::move(*slot_failure)));
    if (!secret) return std::unexpected(vault::format_vault_error_json(secret.error()));
  }
  if (slot_failure) return std::unexpected(command_error_text(std::move(*slot_failure)));
  return json_reply(chatgpt_tunnel::tunnel_deletion_json(*deleted));
}

CommandReply open_chatgpt_setup_command(CommandCall& call, std::string_view page) {
  const auto url = chatgpt_setup_page_url(page);
  if (!url) return std::unexpected(std::string(kSetupPageUnknownText));
  if (!call.app.host().open_url(*url)) return std::unexpected(std::string(kBrowserFailedText));
  return SecretString("null");
}

}  // namespace tamberlyn::commands
