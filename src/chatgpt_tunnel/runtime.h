// The start of the tunnel client for one ChatGPT connection: its saved credentials, the
// installed executable checked against the release's digest before every start, the bridge
// installed, a private run directory with the client's configuration `runtime.json`, the child
// in its own process group (and PID namespace, common/sandbox.h, which ends with the application
// and takes whatever the client started with it) with an environment of a few inherited variables
// and the runtime key, and the supervisor that polls its health. At most one client runs: a start
// for any connection first stops the one running.
//
// Requires the tunnel slot's mutex for the whole start (the commands hold the vault mutex too).
// Blocking: a digest of up to 32 MiB, the bridge install and the spawn.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chatgpt_tunnel/credentials.h"
#include "chatgpt_tunnel/messages.h"
#include "chatgpt_tunnel/process.h"
#include "chatgpt_tunnel/release.h"
#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::chatgpt_tunnel {

inline constexpr std::string_view kTunnelKeyVariable = "TAMBERLYN_OPENAI_TUNNEL_KEY";
inline constexpr std::string_view kRuntimeConfigFileName = "runtime.json";
inline constexpr std::string_view kRunDirectoryPrefix = "run-";

// The bridge's command line for the client's one channel: the bridge path, "mcp",
// "--connection" and the id, each with backslashes doubled and double quotes escaped, in double
// quotes, joined by spaces. A path that is not UTF-8 or holds a control character answers
// kTunnelFilesText.
[[nodiscard]] std::expected<std::string, Refusal> tunnel_mcp_command(
    const std::filesystem::path& bridge, const Uuid& connection_id);

// The client's configuration (compact JSON, keys in byte order); it names the variable that
// holds the runtime key, never the key itself.
[[nodiscard]] SecretString tunnel_runtime_config_json(const TunnelRelease& release,
                                                      std::string_view tunnel_id,
                                                      const std::filesystem::path& health_url_file,
                                                      std::string_view mcp_command);

// At start-up, before any client of this process runs, with the vault's lock held: removes the
// run directories ("run-" and six letters or digits) that a killed earlier process left in the
// runtime directory. The count removed.
std::size_t remove_run_directories_of_earlier_start(const TunnelEnvironment& environment);

// The connection's status after the start (its current status when its client already runs),
// or the failing step's message. A failure before the old client is stopped leaves the slot as
// it was; a later one leaves it empty with no run directory behind.
[[nodiscard]] std::expected<TunnelStatus, Refusal> start_chatgpt_tunnel_runtime(
    const TunnelEnvironment& environment, std::optional<TunnelProcess>& slot,
    const Uuid& connection_id);

}  // namespace tamberlyn::chatgpt_tunnel
