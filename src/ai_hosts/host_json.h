// The JSON side of the host registrations, shared by Claude Code and the Claude desktop
// application: their configuration read as a value, the comparison of entries (integers and
// floating-point numbers never equal), the program's own entry names and the choice of a name
// for a new entry, and the pretty form the desktop application's file is written in.
//
// This header pulls in nlohmann-json (through common/json.h); include it from .cpp files only.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_hosts/host_files.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_hosts {

inline constexpr std::string_view kServersMember = "mcpServers";

// A host's JSON configuration as read: its bytes (wiped when released) and the parsed value.
struct HostJsonConfig {
  HostFileBytes file;
  json::Value value;
};

// read_host_file, then the bytes parsed as JSON: the root must be an object and its
// `mcpServers`, when present, an object. A missing file reads as an empty object.
[[nodiscard]] std::expected<HostJsonConfig, vault::VaultError> read_host_json_config(
    const std::filesystem::path& path, std::string_view message);

// JSON equality: same type; strings byte for byte; arrays element by element; objects with the
// same member names and equal values. Integers compare by value (signed and unsigned alike),
// floating-point numbers numerically, and an integer never equals a floating-point number.
[[nodiscard]] bool json_equal(const json::Value& a, const json::Value& b);

// The member `name` of an object, or null when it is absent or `object` is no object.
[[nodiscard]] const json::Value* json_member(const json::Value& object, std::string_view name);

// Whether an entry name is the program's for the connection: "tamberlyn-" + the connection id,
// exactly "Tamberlyn", or "Tamberlyn-" + a decimal whole number of at least 2 that fits in 64
// bits (an optional leading "+", nothing else).
[[nodiscard]] bool is_own_server_entry(std::string_view name, const Uuid& connection_id);

// The program's entries for the connection whose value equals `expected`, in name order. Fails
// with `message` when `mcpServers` is not an object, when "tamberlyn-<id>" holds another value,
// or when an entry of the program with the same `args` differs from `expected` in anything else.
[[nodiscard]] std::expected<std::vector<std::string>, vault::VaultError> find_own_registrations(
    const json::Value& config, const json::Value& expected, const Uuid& connection_id,
    std::string_view message);

// The connection's existing entry name, or else the first of "Tamberlyn", "Tamberlyn-2", ...
// that no entry uses (names compared ignoring the case of ASCII letters).
[[nodiscard]] std::expected<std::string, vault::VaultError> choose_server_entry_name(
    const json::Value& config, const json::Value& expected, const Uuid& connection_id,
    std::string_view message);

// A JSON string value.
[[nodiscard]] json::Value json_text(std::string_view text);

// The bridge's arguments for the connection: ["mcp", "--connection", id].
[[nodiscard]] json::Value bridge_arguments(const Uuid& connection_id);

// Claude Code's entry for the bridge: {"type": "stdio", "command": bridge, "args": ["mcp",
// "--connection", id], "env": {}}. A bridge path that is not UTF-8 fails with
// kClaudeCodeConfigMessage.
[[nodiscard]] std::expected<json::Value, vault::VaultError> claude_code_server_entry(
    const std::filesystem::path& bridge, const Uuid& connection_id);

// The Claude desktop application's entry: {"command": bridge, "args": ["mcp", "--connection",
// id]}. A bridge path that is not UTF-8 fails with kClaudeDesktopConfigMessage.
[[nodiscard]] std::expected<json::Value, vault::VaultError> claude_desktop_server_entry(
    const std::filesystem::path& bridge, const Uuid& connection_id);

// The connection ids of the program's Claude Code entries for `bridge`, in name order: an entry
// whose third argument reads as a UUID, whose name is the program's for it and which equals
// the entry expected for that UUID.
[[nodiscard]] std::vector<Uuid> list_claude_code_registrations(const json::Value& config,
                                                              const std::filesystem::path& bridge);

// The Claude desktop application's file rewritten with the entry `name` set to `entry`, or
// removed when there is none (an emptied `mcpServers` stays as an empty object): backed up when
// `as_read` holds bytes, written pretty through replace_host_config (a new file 0600), and not
// written at all when the file no longer holds `as_read`. Fails with
// kClaudeDesktopConfigMessage, also when `config` or its `mcpServers` is no object.
[[nodiscard]] std::expected<void, vault::VaultError> write_claude_desktop_config(
    const std::filesystem::path& path, const HostFileBytes& as_read, const json::Value& config,
    std::string_view name, const json::Value* entry, const HostOptions& options = {});

// Pretty-printed JSON: two spaces per level, members in ascending byte order of their names,
// "{}" and "[]" for empty containers, strings as the compact writer writes them, no final line
// break.
[[nodiscard]] SecretString write_pretty_json(const json::Value& value);

}  // namespace tamberlyn::ai_hosts
