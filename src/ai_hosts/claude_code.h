// Claude Code's registration of the bridge: its user-scope MCP servers live in `.claude.json`
// (in $CLAUDE_CONFIG_DIR when set, else the home folder), and entries are added and removed
// only through Claude Code's own command-line tool `claude`. The file is read to find the
// program's entries and to verify what the tool did, backed up before every change, and checked
// unchanged just before the tool runs.
//
// Runs in a command's own task without the vault mutex; a tool run blocks it for up to 15 s.
#pragma once

#include <expected>
#include <filesystem>

#include "ai_hosts/host_files.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_hosts {

// `.claude.json` in the canonical form of $CLAUDE_CONFIG_DIR (when set, whatever its value) or
// of the home folder. The folder must be absolute and exist; otherwise kClaudeCodeConfigMessage.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> claude_code_config_path();

// The canonical path of `claude`: ~/.local/bin/claude, then `claude` in each absolute PATH
// folder; the first that resolves to a regular file. kClaudeCliMissingMessage when none does.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> find_claude_cli();

// Installs the skill and the bridge, then adds the connection's entry with `claude mcp add
// --scope user --transport stdio NAME -- BRIDGE mcp --connection ID` unless an equal entry is
// there already, and verifies that nothing else in the file was lost. When a step from the read
// of the file on fails, the connection's entries are removed again and the first failure is
// answered.
[[nodiscard]] std::expected<void, vault::VaultError> register_claude_code(
    const Uuid& connection_id, const HostOptions& options = {});

// Removes each of the connection's entries with `claude mcp remove --scope user NAME`, each
// checked before and verified after. Success when there is none (nothing is run then).
[[nodiscard]] std::expected<void, vault::VaultError> remove_claude_code_registration(
    const Uuid& connection_id, const HostOptions& options = {});

}  // namespace tamberlyn::ai_hosts
