// Written by the build from the hosts' rows in src/ai/host_rows.h (cmake/host_rows_page.cpp):
// change the rows, not this file.

// The names the page shows for the hosts.
export const HOST_NAMES = Object.freeze({
  claude_code: "Claude Code",
  codex: "Codex",
  claude_desktop: "Claude desktop app",
  antigravity: "Antigravity",
  grok: "Grok",
});

// Their place on macOS, where it is not "macOS".
export const MACOS_PLACES = Object.freeze({
  claude_code: "macOS · Linux Terminal",
  codex: "macOS · Linux Terminal",
});

// The kinds whose connections may hold project folders.
export const PROJECT_HOSTS = Object.freeze(["claude_desktop", "chatgpt_tunnel"]);
