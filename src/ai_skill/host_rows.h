// The assistant hosts as plain facts, a row each: their labels and names, where the skill goes,
// whether the skill refresh covers them, and their place text on macOS. The host adapters
// (ai_hosts) add what this machine does with a host; the page keeps a copy of the names and
// the place texts, which a test holds to these rows. Held here, the lowest library that reads
// them.
#pragma once

#include <string_view>

#include "ai_skill/messages.h"

namespace tamberlyn::ai_skill {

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
  SkillRoot skill_root = {};
  bool refreshes_skill = false;
  std::string_view macos_place = {};  // empty: "macOS"
};

inline constexpr std::string_view kLinuxTerminalPlace = "macOS · Linux Terminal";

// In the order of the discovery rows. A chatgpt connection is refused when connecting, and its
// entry is Codex's.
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
     .refreshes_skill = true},
    {.kind = "antigravity", .label = "Antigravity", .page_name = "Antigravity"},
    {.kind = "grok", .label = "Grok", .page_name = "Grok"},
    {.kind = "chatgpt", .label = kChatgptLabel},
};

// The row of a kind; none for any other kind.
[[nodiscard]] constexpr const HostRow* find_host_row(std::string_view kind) noexcept {
  for (const HostRow& row : kHostRows) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace tamberlyn::ai_skill
