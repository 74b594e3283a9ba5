// The ChatGPT connection's page commands, wired through the command frame: connect (a frame to
// list the connections, the client's download and install with no lock held, then a frame that
// finds or creates the ChatGPT connection, saves the tunnel credentials, starts the client and
// approves the connection, taking back a connection it created when a step fails), status,
// start, disconnect, and the setup pages opened in the default browser (no frame).
//
// The tunnel slot is taken under the vault mutex (vault mutex first). Failures of the tunnel
// itself are plain sentences, answered as they are and never journaled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kChatgptClientName = "ChatGPT · Chat";
inline constexpr std::string_view kChatgptHostLocation = "local";

// The address of a setup page ("chatgpt", "guide", "keys", "tunnels"); none for any other name.
[[nodiscard]] std::optional<std::string> chatgpt_setup_page_url(std::string_view page);

// chatgpt_connect {tunnelId, runtimeKey} -> TunnelStatus.
CommandReply chatgpt_connect_command(CommandCall& call, std::string_view tunnel_id_arg,
                                     SecretBytes runtime_key);
// chatgpt_status {id} -> TunnelStatus.
CommandReply chatgpt_status_command(CommandCall& call, const Uuid& id);
// chatgpt_start {id} -> TunnelStatus.
CommandReply chatgpt_start_command(CommandCall& call, const Uuid& id);
// chatgpt_disconnect {id, dryRun} -> {"dry_run","running","connection_id"}.
CommandReply chatgpt_disconnect_command(CommandCall& call, const Uuid& id, bool dry_run);
// open_chatgpt_setup {page} -> null.
CommandReply open_chatgpt_setup_command(CommandCall& call, std::string_view page);

}  // namespace tamberlyn::commands
