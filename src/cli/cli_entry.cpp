#include "cli/cli_entry.h"

#include <csignal>
#include <cstdio>

#include "cli/agent.h"
#include "cli/messages.h"
#include "cli/say.h"
#include "mcp/broker_calls.h"
#include "mcp/runtime.h"
#include "mcp/session.h"
#include "platform/secret_service_keychain.h"
#include "platform/session_bus.h"

namespace tamberlyn::cli {

namespace {

// Blocking work still running when the input ended gets this long before the process leaves it.
constexpr std::chrono::milliseconds kShutdownGrace{200};

}  // namespace

CliDispatch cli_entry(std::span<const std::string> args, AgentExchange& agent_exchange,
                      HumanRole human) {
  if (args.empty()) return CliDispatch{};
  const std::string& role = args[0];
  if (role == "run") return {true, agent_command({}, agent_exchange)};
  if (role == "mcp") return {true, mcp_command(args)};
  if (role == "agent") return {true, agent_command(args.subspan(1), agent_exchange)};
  if (role == "human") return {true, (human ? human : human_usage)(args.subspan(1))};
  return CliDispatch{};
}

int mcp_command(std::span<const std::string> args) {
  if (args.size() == 1) return run_mcp_role(std::nullopt);
  if (args.size() != 3 || args[1] != "--connection") {
    say_error(kMcpUsageText);
    return kExitUsage;
  }
  const std::optional<Uuid> id = Uuid::parse(args[2]);
  if (!id) {
    say_error(kConnectionIdText);
    return kExitUsage;
  }
  return run_mcp_role(id);
}

int human_usage(std::span<const std::string> /*args*/) {
  say_error(kHumanUsageText);
  return kExitUsage;
}

int run_mcp_role(const std::optional<Uuid>& connection_id) {
  // A host that goes away while a reply is written must end the session, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  // An MCP client may start us without the desktop's bus address: find the bus before any
  // thread exists, since this sets the environment.
  platform::adopt_session_bus_address();
  auto runtime = mcp::Runtime::start();
  if (!runtime) {
    say_error(kMcpRuntimeFailedText);
    return kExitUnavailable;
  }
  // The credential is read once for the process, broker.json afresh for every exchange.
  mcp::BrokerClientOptions broker;
  broker.keychain = std::make_shared<platform::SecretServiceKeychain>();
  const bool ended_well = mcp::serve_mcp_stdio(
      **runtime, mcp::McpServeOptions{.connection_id = connection_id,
                                      .broker = mcp::client_broker(std::move(broker))});
  (*runtime)->shutdown(kShutdownGrace);
  if (!ended_well) {
    say_error(kMcpEndedText);
    return kExitUnavailable;
  }
  return kExitOk;
}

}  // namespace tamberlyn::cli
