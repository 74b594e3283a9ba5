// The texts an assistant reads say what this platform does: the SSH agent carrier, WSL runs and
// Windows programs all fail here (the agent only after the user approved the run), so no text
// may offer them; SSH keys go through the file carrier instead.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/server_info.h"
#include "mcp/tool_table.h"
#include "relay/execution/prepare_run.h"

namespace tamberlyn::mcp {
namespace {

TEST(LinuxTexts, OfferNothingThisPlatformRefuses) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"instructions", server_instructions()},
      {"tools/list", write_tools_list_result(false)},
      {"service-bound refusal", std::string(relay::execution::kServiceBoundDetail)},
  };
  const std::string_view offers[] = {
      "agent (SSH agent)", "proxy/agent", "carrier=agent", "or agent", "carrier uses SSH_AUTH_SOCK",
      "On Windows",        "WSL paths",   ".exe",          ".ps1",
  };
  for (const auto& [name, text] : texts) {
    for (std::string_view offer : offers) {
      EXPECT_EQ(text.find(offer), std::string::npos) << name << " offers \"" << offer << "\"";
    }
  }
  // Where a text used to send SSH keys to the agent, it names the file carrier.
  EXPECT_NE(server_instructions().find("file for SSH keys"), std::string::npos);
  const ToolRouter router = build_tool_router();
  EXPECT_NE(router.at("tamberlyn_run").tool.description.find("SSH key through file"),
            std::string_view::npos);
}

}  // namespace
}  // namespace tamberlyn::mcp
