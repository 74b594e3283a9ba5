// The command line of the bridge executable `tamberlyn-mcp`: `selftest` prints the bridge's
// self-report, `mcp --connection ID` serves MCP for that connection, anything else is a usage
// error. The application carries this executable and installs it for assistant hosts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tamberlyn::cli {

// The bridge image's revision: raised with every release that changes the bridge. The
// application reports and records the same number for the bridge it carries.
inline constexpr std::uint32_t kBridgeRevision = 25;
// The broker's execution channel and agent (metadata) channel protocols the bridge speaks.
inline constexpr std::uint32_t kExecutionProtocol = 6;
inline constexpr std::uint32_t kMetadataProtocol = 5;

// The self-report, compact JSON, members in sorted order, no newline.
[[nodiscard]] std::string bridge_self_report();

// `args` without the program name; returns the exit code.
[[nodiscard]] int bridge_entry(std::span<const std::string> args);

}  // namespace tamberlyn::cli
