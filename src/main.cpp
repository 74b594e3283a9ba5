// The program entry of `tamberlyn`: the self-test report, then the command-line roles, then
// the desktop application. Decided from the arguments alone, before any window, vault file or
// thread exists; the self-test and the roles never load GTK or need a display.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai_bridge/embedded.h"
#include "cli/agent.h"
#include "cli/cli_entry.h"
#include "cli/human.h"
#include "cli/say.h"
#include "common/bytes.h"
#include "common/closed_process.h"
#include "common/crypto.h"
#include "common/heap_start.h"
#include "common/json.h"
#include "common/version.h"
#include "desktop/desktop_app.h"
#include "messages.h"
#include "platform/webview_runtime.h"

// Test builds of this entry probe a library that is not there.
#ifndef TAMBERLYN_WEBVIEW_LIBRARY
#define TAMBERLYN_WEBVIEW_LIBRARY ::tamberlyn::platform::kWebKitGtkLibrary
#endif

namespace tamberlyn {
namespace {

constexpr std::string_view kProduct = "Tamberlyn";
constexpr std::string_view kTransport = "webkitgtk-desktop";
constexpr int kExitWebViewUnavailable = 3;

std::optional<std::string> webview_version() {
  auto version = platform::read_webview_version(TAMBERLYN_WEBVIEW_LIBRARY);
  if (!version) return std::nullopt;
  return std::move(*version);
}

// One compact line, members in byte order of their names.
std::string self_test_report(const std::optional<std::string>& webview) {
  const ai_bridge_install::Artifact bridge = ai_bridge_install::embedded_bridge_artifact();
  json::Writer w;
  w.begin_object();
  w.key("ai_bridge");
  w.begin_object();
  w.key("revision");
  w.u64(bridge.revision);
  w.key("sha256");
  w.string(crypto::hex_lower(bridge.digest));
  w.end_object();
  w.key("external_browser");
  w.boolean(false);
  w.key("loopback_server");
  w.boolean(false);
  w.key("product");
  w.string(kProduct);
  w.key("schema");
  w.u64(1);
  w.key("single_executable");
  w.boolean(true);
  w.key("status");
  w.string(webview ? "ok" : "WEBVIEW2_REQUIRED");
  w.key("subcommands");
  w.begin_array();
  for (std::string_view role : {"agent", "human", "mcp"}) w.string(role);
  w.end_array();
  w.key("system_webview");
  w.boolean(true);
  w.key("transport");
  w.string(kTransport);
  w.key("version");
  w.string(kAppVersion);
  w.key("webview_runtime");
  w.string(webview ? std::string_view(*webview) : "unavailable");
  w.end_object();
  const SecretString text = w.take();
  return std::string(text.data(), text.size()) + "\n";
}

// The usage in the terminal's language: each command line, and what it does from the 35th
// column on (on a line of its own after a longer one).
std::string usage_text() {
  constexpr std::size_t kColumn = 33;
  std::string text(cli::say(kUsageHeading));
  text += '\n';
  for (const UsageLine& line : kUsageLines) {
    text += "  ";
    text += line.command;
    if (line.command.size() + 2 <= kColumn) {
      text.append(kColumn - line.command.size(), ' ');
    } else {
      text += '\n';
      text.append(kColumn + 2, ' ');
    }
    text += cli::say(line.text);
    text += '\n';
  }
  return text;
}

[[noreturn]] void print_and_exit(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

}  // namespace

// Never returns once the desktop application runs; every other path ends the process here.
[[noreturn]] void run_program(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  if (!args.empty() && args[0] == "--self-test") {
    const std::optional<std::string> webview = webview_version();
    const std::string report = self_test_report(webview);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::exit(webview ? 0 : kExitWebViewUnavailable);
  }

  if (!args.empty() && args[0] == "--help") print_and_exit(usage_text());
  if (!args.empty() && args[0] == "--version") {
    print_and_exit(std::string(kProduct) + " " + std::string(kAppVersion) + "\n");
  }

  cli::CliDispatch role;
  {
    const std::unique_ptr<cli::AgentExchange> exchange = cli::broker_agent_exchange();
    role = cli::cli_entry(args, *exchange, cli::human_command);
  }
  if (role.handled) std::exit(role.exit_code);

  if (!webview_version()) {
    cli::say_error(kWebViewUnavailableMessage);
    std::exit(kExitWebViewUnavailable);
  }
  desktop::run_desktop_app(argc, argv);
}

}  // namespace tamberlyn

int main(int argc, char** argv) {
  // Every role, the desktop start included, before anything secret is read; the heap's restart
  // runs this again in its new image.
  tamberlyn::close_process_memory();
  tamberlyn::start_with_huge_page_heap(argv);
  tamberlyn::run_program(argc, argv);
}
