#include "cli/bridge.h"

#include <cstdio>
#include <optional>

#include "cli/cli_entry.h"
#include "cli/messages.h"
#include "cli/say.h"
#include "common/uuid.h"

namespace tamberlyn::cli {

std::string bridge_self_report() {
  return "{\"execution_protocol\":" + std::to_string(kExecutionProtocol) +
         ",\"kind\":\"tamberlyn-mcp\",\"metadata_protocol\":" + std::to_string(kMetadataProtocol) +
         ",\"revision\":" + std::to_string(kBridgeRevision) + "}";
}

int bridge_entry(std::span<const std::string> args) {
  if (args.size() == 1 && args[0] == "selftest") {
    const std::string line = bridge_self_report() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return kExitOk;
  }
  if (args.size() == 3 && args[0] == "mcp" && args[1] == "--connection") {
    const std::optional<Uuid> id = Uuid::parse(args[2]);
    if (!id) {
      say_error(kConnectionIdText);
      return kExitUsage;
    }
    return run_mcp_role(id);
  }
  say_error(kBridgeUsageText);
  return kExitUsage;
}

}  // namespace tamberlyn::cli
