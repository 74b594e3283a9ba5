// A proxied run end to end: launch_tool_process with the real run proxy, a child curl that
// knows only the fake token, the proxy and CA variables the launch gives it, and the loopback
// HTTPS echo server of the send tests behind the proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "relay/execution/carriers.h"
#include "relay/proxy/run_proxy.h"
#include "relay/send/echo_server.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::execution {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProxiedValue = "pr0xied+Secret/Value";

class ProxiedRunResolver final : public proxy::HostResolver {
 public:
  explicit ProxiedRunResolver(std::uint16_t port) : port_(port) {}
  std::expected<std::vector<proxy::SocketAddress>, proxy::ResolveError> resolve(
      const std::string&, std::uint16_t) const override {
    return std::vector<proxy::SocketAddress>{*proxy::SocketAddress::parse("127.0.0.1", port_)};
  }

 private:
  std::uint16_t port_;
};

class ProxiedRunPolicy final : public proxy::AddressPolicy {
 public:
  bool allows(const proxy::SocketAddress&) const override { return true; }
};
const ProxiedRunPolicy kProxiedRunPolicy;

tool::ToolRunResult await_proxied_run(tool::RunningTool& run) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (auto result = tool::poll_tool_run(run)) return std::move(*result);
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the proxied run did not end";
  return {};
}

TEST(ProxiedLaunch, TheChildReachesTheListedHostWithTheValueAndSeesOnlyItsToken) {
  test::TempDir cwd;
  test::TempDir temp_root;
  test::TempDir certs;
  send_test::EchoServer server(certs.path(), {"127.0.0.1"}, 0, {"api.echo.test", "other.echo.test"});
  ASSERT_TRUE(server.ready());

  proxy::RunProxyOptions proxy_options;
  proxy_options.upstream.resolver = std::make_shared<ProxiedRunResolver>(server.port());
  proxy_options.upstream.policy = &kProxiedRunPolicy;
  proxy_options.upstream.trust = proxy::TrustStore::from_pem(server.ca_pem());
  CarrierOptions options{.start_run_proxy = run_proxy_starter(proxy_options),
                         .temp_root = temp_root.path()};

  LaunchInput input;
  input.spec.program = "/bin/sh";
  input.spec.cwd = cwd.path().string();
  input.spec.env_name = "API_TOKEN";
  input.spec.carrier = vault::Carrier::Proxy;
  input.spec.hosts = {"api.echo.test"};
  input.claim.value = SecretBytes(as_bytes(kProxiedValue));
  // The child prints its token, its proxy port file and what each host echoed.
  input.args = {"-c",
                "echo \"token=$API_TOKEN\"; echo \"ca=$SSL_CERT_FILE\"; "
                "curl -sS --max-time 20 \"https://api.echo.test/echo?k=$API_TOKEN\"; echo; "
                "curl -sS --max-time 20 \"https://other.echo.test/echo?k=$API_TOKEN\"; echo; "
                "echo \"proxy=$HTTPS_PROXY\""};
  auto run = launch_tool_process(std::move(input), options);
  ASSERT_TRUE(run) << run.error();
  const tool::ToolRunResult result = await_proxied_run(*run);
  const std::string& log = result.full_log;
  EXPECT_EQ(result.result.exit_code, 0) << log;
  EXPECT_EQ(log.find(kProxiedValue), std::string::npos) << log;

  const auto token_at = log.find("token=tmbl_");
  ASSERT_NE(token_at, std::string::npos) << log;
  const std::string token = log.substr(token_at + 6, 37);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << log;
  EXPECT_EQ(requests[0]["target"], "/echo?k=" + std::string(kProxiedValue));
  EXPECT_EQ(requests[1]["target"], "/echo?k=" + token);
  // Both echoes reach the program with the token where the value was.
  std::size_t echoes = 0;
  for (std::size_t at = log.find("/echo?k=" + token); at != std::string::npos;
       at = log.find("/echo?k=" + token, at + 1)) {
    ++echoes;
  }
  EXPECT_EQ(echoes, 2u) << log;

  // The run is over: its directory is gone and its proxy no longer listens.
  EXPECT_TRUE(std::filesystem::is_empty(temp_root.path() / kCarrierFolderName));
  const auto proxy_at = log.find("proxy=http://tmbl:");
  ASSERT_NE(proxy_at, std::string::npos) << log;
  const std::string port = log.substr(log.rfind(':') + 1, 5);
  const auto after = test::run_child(
      {"/usr/bin/curl", "-sS", "--max-time", "5", "--noproxy", "", "--proxy",
       "http://127.0.0.1:" + std::to_string(std::stoi(port)), "https://api.echo.test/"},
      "", {.merge_stderr = true});
  EXPECT_NE(after.exit_code, 0) << after.out;
}

}  // namespace
}  // namespace tamberlyn::relay::execution
