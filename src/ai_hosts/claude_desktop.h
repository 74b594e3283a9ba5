// The Claude desktop application's registration of the bridge. It has no command-line tool,
// so the program edits `claude_desktop_config.json` itself (in $XDG_CONFIG_HOME/Claude, by
// default ~/.config/Claude): the file is backed up first, written whole as pretty JSON (two
// spaces, members sorted, no final line break) through an atomic replacement that refuses to
// overwrite an edit made meanwhile, and read again to verify.
//
// Runs in a command's own task without the vault mutex.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "ai_hosts/host_files.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_hosts {

inline constexpr std::string_view kClaudeDesktopConfigFile = "claude_desktop_config.json";

// The application's configuration folder ($XDG_CONFIG_HOME/Claude when XDG_CONFIG_HOME is an
// absolute path, else ~/.config/Claude), whether or not it exists; none without a home folder
// where one is needed.
[[nodiscard]] std::optional<std::filesystem::path> claude_desktop_config_folder();

// `claude_desktop_config.json` in that folder, which must exist as a folder
// (kClaudeDesktopFolderMessage); kClaudeDesktopConfigMessage without a home folder.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> claude_desktop_config_path();

// Installs the skill and the bridge and stores the connection's entry unless an equal one is
// there; the name holds the entry afterwards or the call fails. Nothing written is taken back.
[[nodiscard]] std::expected<void, vault::VaultError> register_claude_desktop(
    const Uuid& connection_id, const HostOptions& options = {});

// Removes the connection's entries; nothing to do (success) when the folder does not exist.
[[nodiscard]] std::expected<void, vault::VaultError> remove_claude_desktop_registration(
    const Uuid& connection_id, const HostOptions& options = {});

}  // namespace tamberlyn::ai_hosts
