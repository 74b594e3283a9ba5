#include "cli/cli_entry.h"

#include <cstdio>

namespace tamberlyn::cli {

CliDispatch cli_entry(std::span<const std::string> /*args*/) {
  // The roles come with the MCP server and the terminal client; until then every invocation
  // reaches the desktop start, as an unknown first argument does.
  return CliDispatch{};
}

int run_mcp_role(const std::optional<Uuid>& /*connection_id*/) {
  // No MCP server in this build: the runtime that would serve it cannot be started.
  std::fputs("AI 연결 실행기를 시작하지 못했습니다\n", stderr);
  return kExitUnavailable;
}

}  // namespace tamberlyn::cli
