// The command-line face of the executables: `cli_entry` decides from the arguments alone
// whether a command-line role (`mcp`, `agent`, `run`, `human`) handles the invocation, before
// any window or vault state exists; `bridge_entry` is the whole command line of the bridge
// executable `tamberlyn-mcp`. Nothing here reaches the desktop application, GTK or the vault.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/uuid.h"

namespace tamberlyn::cli {

// Exit codes (BSD sysexits).
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitUnavailable = 69;
inline constexpr int kExitSoftware = 70;
inline constexpr int kExitIoError = 74;
inline constexpr int kExitTempFail = 75;
inline constexpr int kExitNoPerm = 77;

// What cli_entry did: `exit_code` is meaningful only when `handled`.
struct CliDispatch {
  bool handled = false;
  int exit_code = 0;

  bool operator==(const CliDispatch&) const = default;
};

class AgentExchange;

// The `human` role, given the arguments after `human`; returns the exit code. The terminal
// client opens the vault itself and so lives above this library (cli/human.h).
using HumanRole = int (*)(std::span<const std::string> args);

// `args` are the process arguments without the program name. The roles (`mcp`, `agent`, `run`,
// `human`) are matched byte for byte on the first argument; anything else, or no argument, is
// not handled, and the desktop application starts with the same arguments. The `agent` and
// `run` roles reach the application through `agent_exchange`; without `human` that role only
// prints its usage line.
[[nodiscard]] CliDispatch cli_entry(std::span<const std::string> args,
                                    AgentExchange& agent_exchange, HumanRole human = nullptr);

// The MCP server on standard input and output for one AI connection (none: every tool call
// that reaches the broker is refused), until its input ends. Returns the exit code: 0 when the
// session opened and ended with its input, else 69. Messages go to standard error.
[[nodiscard]] int run_mcp_role(const std::optional<Uuid>& connection_id);

// The `mcp` role's command line: `mcp` alone or `mcp --connection ID` (`args` start with
// `mcp`).
[[nodiscard]] int mcp_command(std::span<const std::string> args);

// The `human` role's usage line on standard error, and 64.
[[nodiscard]] int human_usage(std::span<const std::string> args = {});

}  // namespace tamberlyn::cli
