// The page commands of the assistant hosts, wired through the command frame: connect (a frame
// to create or reuse the host's connection, the registration with the vault mutex released, a
// frame to approve it, and the take-back of a connection it created when a later step fails),
// disconnect (a frame that removes the host's connections, then their waiters, project grants,
// keychain credentials and host entries), discovery and the Claude Code registration list.
//
// Also what the unlock path calls after a successful unlock (refresh_ai_bridge) and the
// clean-up hooks of disconnect_ai.
#pragma once

#include "ai/manager/page_commands.h"
#include "app/core/app_handle.h"
#include "app/core/command.h"
#include "app/core/state.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kBridgeRefreshDeferredLine =
    "Tamberlyn AI bridge update deferred; retry AI connection setup.\n";

// ai_host_connect {kind, location} -> {"connection_id","note"}.
CommandReply ai_host_connect_command(CommandCall& call, std::string_view kind_arg,
                                     std::string_view location_arg);
// ai_host_disconnect {id} -> null, or the first clean-up failure (the vault change stays).
CommandReply ai_host_disconnect_command(CommandCall& call, const Uuid& id);
// ai_hosts_discover -> the discovery rows.
CommandReply ai_hosts_discover_command(CommandCall& call);
// ai_claude_registrations {location, id (optional), dryRun} -> connection ids.
CommandReply ai_claude_registrations_command(CommandCall& call, std::string_view location_arg,
                                             const std::optional<Uuid>& id, bool dry_run);

// After a successful unlock: in a frame, this device's connections (a failure leaves none);
// with any, the bridge is installed again (a failure writes kBridgeRefreshDeferredLine to
// standard error) and the thread "tamberlyn-skill-refresh" re-installs the skill of their
// hosts. Never fails and does not wait for the thread.
void refresh_ai_bridge(const AppHandle& app, AppState& state);

// What disconnect_ai clears outside the vault: the connection's waiter, its project grants
// (when the relay is set) and its entries in Claude Code and Codex.
[[nodiscard]] ai::ConnectionCleanup disconnect_cleanup(AppState& state);

}  // namespace tamberlyn::commands
