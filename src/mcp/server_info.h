// What the MCP server says about itself: its name and version, the protocol versions it knows
// and the one it agrees with a client, its icon and its instructions for the assistant.
//
// Pure functions, thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/version.h"

namespace tamberlyn::mcp {

inline constexpr std::string_view kServerName = "tamberlyn";
inline constexpr std::string_view kServerTitle = "Tamberlyn";
inline constexpr std::string_view kServerVersion = kAppVersion;

// Oldest first; the texts compare as bytes in the same order as the dates.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kServerProtocolVersion = "2025-11-25";
// From this version on, requests carry their protocol metadata and results their resultType.
inline constexpr std::string_view kMetadataProtocolVersion = "2026-07-28";

[[nodiscard]] bool is_known_protocol_version(std::string_view version) noexcept;

// The version answered to an `initialize` that asked for `requested`: a known version earlier
// than 2026-07-28 is echoed, anything else gets the server's own.
[[nodiscard]] std::string_view agree_protocol_version(std::string_view requested) noexcept;

// The icon's PNG bytes (32 by 32, RGBA).
[[nodiscard]] std::span<const std::uint8_t> server_icon_png() noexcept;

// The six paragraphs for the assistant, joined by line feeds, read from the document carried
// in the program; a damaged document stops the program.
[[nodiscard]] std::string server_instructions();

// The result of `initialize`, compact JSON: protocolVersion, capabilities (tools only),
// serverInfo (name, title, version, icons) and instructions, in that order.
[[nodiscard]] std::string build_server_info(
    std::string_view protocol_version = kServerProtocolVersion);

// The result of `server/discover`: the known versions, then the server information's
// capabilities, serverInfo and instructions.
[[nodiscard]] std::string build_discover_result();

}  // namespace tamberlyn::mcp
