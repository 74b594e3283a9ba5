// The window's AI commands and the bridge installer's two, as the dispatcher runs them: each
// body of the AI manager inside the command frame, and the part that reads the relay's tables
// (or installs the bridge, or clears a disconnected connection's traces) after the frame has
// released the vault mutex and run the lock clean-up.
#pragma once

#include <optional>

#include "ai/manager/approvals.h"
#include "app/core/command.h"
#include "app/core/state.h"

namespace tamberlyn::commands {

// The relay's tables of the application as the AI manager reads them: the shared vault, the
// lock clean-up for a lock seen on the way, and the relay context's queues with `clock` as the
// queue's clock. None when the relay keeps no tables; `relay` must outlive the view.
[[nodiscard]] std::optional<ai::RelayTables> relay_tables_of(const AppHandle& app, AppState& state,
                                                             RelayPort& relay,
                                                             const MonotonicClock& clock);

CommandReply ai_connections_command(CommandCall& call);
CommandReply connect_ai_command(CommandCall& call, std::string_view client_name,
                                const std::optional<Uuid>& id);
CommandReply disconnect_ai_command(CommandCall& call, const Uuid& id);
CommandReply ai_approvals_command(CommandCall& call);
CommandReply revoke_ai_grant_command(CommandCall& call, const Uuid& id);
CommandReply pending_ai_approvals_command(CommandCall& call);
CommandReply resolve_ai_approval_command(CommandCall& call, const Uuid& id, bool approve,
                                         std::optional<std::uint64_t> duration_ms,
                                         std::optional<bool> once);
CommandReply ai_connection_requests_command(CommandCall& call);
CommandReply tool_run_logs_command(CommandCall& call);
CommandReply prepare_ai_bridge_command(CommandCall& call, const Uuid& id);
CommandReply agent_entrypoint_command(CommandCall& call);

}  // namespace tamberlyn::commands
