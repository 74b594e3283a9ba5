// The host kinds a connection can carry as plain facts, a row each: their labels and names,
// whether host connect takes them, where the skill goes, whether the skill refresh covers them,
// whether their connections may hold project folders, and their place text on macOS. The skill
// installer, the host adapters (ai_hosts, which add what this machine does with a host) and the
// project grants read them, and the build writes the page's part of them into
// ui/assets/lib/hosts.js (cmake/host_rows_page.cpp). Held here, the lowest library that all
// their readers link.
#pragma once

#include <string_view>

#include "ai/messages.h"

namespace tamberlyn::ai {

// Where the host's skill root is: the folder an environment variable names when it is set, else
// a folder under the home.
struct SkillRoot {
  std::string_view env_folder = {};
  std::string_view home_folder = ".agents";
};

struct HostRow {
  std::string_view kind;
  std::string_view label;  // in connection names
  // The English name the page shows, and the discovery row's (empty: the page shows the
  // connection's own name).
  std::string_view page_name = {};
  // Whether it has a discovery row here, and the further kind whose connection serves that row
  // when none of this kind does.
  bool discovered = false;
  std::string_view discovery_fallback = {};
  // Whether host connect makes a connection of it (the others have their own way in).
  bool connectable = true;
  SkillRoot skill_root = {};
  bool refreshes_skill = false;
  // Whether its connections may hold project grants.
  bool project_folders = false;
  std::string_view macos_place = {};  // empty: "macOS"
};

inline constexpr std::string_view kLinuxTerminalPlace = "macOS · Linux Terminal";

// In the order of the discovery rows. A chatgpt connection is refused when connecting, and its
// entry is Codex's; the ChatGPT tunnel's connection is made by the tunnel's own commands.
inline constexpr HostRow kHostRows[] = {
    {.kind = "claude_code",
     .label = "Claude Code",
     .page_name = "Claude Code",
     .discovered = true,
     .skill_root = {.env_folder = "CLAUDE_CONFIG_DIR", .home_folder = ".claude"},
     .refreshes_skill = true,
     .macos_place = kLinuxTerminalPlace},
    {.kind = "codex",
     .label = "Codex",
     .page_name = "Codex",
     .discovered = true,
     .discovery_fallback = "chatgpt",
     .refreshes_skill = true,
     .macos_place = kLinuxTerminalPlace},
    {.kind = "claude_desktop",
     .label = kClaudeDesktopLabel,
     .page_name = "Claude desktop app",
     .discovered = true,
     .skill_root = {.home_folder = ".claude"},
     .refreshes_skill = true,
     .project_folders = true},
    {.kind = "antigravity", .label = "Antigravity", .page_name = "Antigravity"},
    {.kind = "grok", .label = "Grok", .page_name = "Grok"},
    {.kind = "chatgpt", .label = kChatgptLabel},
    {.kind = "chatgpt_tunnel", .label = "AI", .connectable = false, .project_folders = true},
};

// The row of a kind; none for any other kind.
[[nodiscard]] constexpr const HostRow* find_host_row(std::string_view kind) noexcept {
  for (const HostRow& row : kHostRows) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace tamberlyn::ai
