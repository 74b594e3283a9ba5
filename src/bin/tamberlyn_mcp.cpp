// The bridge executable that assistant hosts start: the MCP role and nothing of the desktop
// application. The application embeds this program's bytes and installs them.
#include <string>
#include <vector>

#include "cli/bridge.h"
#include "common/closed_process.h"

int main(int argc, char** argv) {
  tamberlyn::close_process_memory();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tamberlyn::cli::bridge_entry(args);
}
