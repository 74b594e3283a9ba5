// Sends with the product's resolver, policy and trust store, end to end, inside a private
// network namespace: loopback carries a global test address, a hosts file and a CA bundle are
// bind-mounted over the system's, and the echo server listens on port 443.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "relay/send/echo_server.h"

namespace tamberlyn::relay::execution {
namespace {

using send_test::read_file;

constexpr std::string_view kNamespaceValue = "sk_live_Secret+Value/42";
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

nlohmann::json send_case(std::string url, std::vector<std::string> hosts = {"echo.test"}) {
  return {{"url", std::move(url)},
          {"headers",
           nlohmann::json::array({nlohmann::json::array({"Authorization", "Bearer {{tmbl}}"})})},
          {"hosts", std::move(hosts)},
          {"value", kNamespaceValue}};
}

TEST(SendNamespace, RealPolicyResolverAndTrustStore) {
  if (test::run_child({"/usr/bin/unshare", "--net", "--mount", "/bin/true"}, "").exit_code != 0) {
    GTEST_SKIP() << "unshare --net --mount is not permitted here: the namespace send test "
                    "needs it (root or unprivileged user namespaces)";
  }
  if (!std::filesystem::exists(kSystemBundle) || !std::filesystem::exists("/usr/sbin/ip")) {
    GTEST_SKIP() << "no system CA bundle at " << kSystemBundle << " or no /usr/sbin/ip";
  }
  test::TempDir dir;
  ASSERT_TRUE(send_test::make_test_certs(dir.path(), {"echo.test", "loop.test"}));
  {
    std::ofstream hosts(dir.path() / "hosts");
    hosts << "127.0.0.1 localhost\n11.0.0.1 echo.test\n127.0.0.1 loop.test\n";
  }

  nlohmann::json cases = nlohmann::json::array();
  auto echo = send_case("https://echo.test/echo?k={{tmbl}}");
  echo["method"] = "POST";
  echo["body"] = "v={{tmbl}}";
  cases.push_back(echo);                                                // 0
  cases.push_back(send_case("https://echo.test/status/404"));           // 1
  cases.push_back(send_case("https://echo.test/bytes/2000000"));        // 2
  cases.push_back(send_case("https://loop.test/echo", {"loop.test"}));  // 3
  cases.push_back(send_case("https://echo.test./echo"));                // 4
  {
    std::ofstream input(dir.path() / "cases.json");
    input << cases.dump();
  }

  const std::string d = dir.path().string();
  const std::string script =
      "set -e\n"
      "ip link set lo up\n"
      "ip addr add 11.0.0.1/32 dev lo\n"
      "mount --bind '" +
      d +
      "/hosts' /etc/hosts\n"
      "mount --bind '" +
      d + "/ca.pem' " + kSystemBundle +
      "\n"
      "'" +
      test::python_path() + "' '" + send_test::echo_server_script() + "' serve '" + d +
      "' 11.0.0.1,127.0.0.1 443 &\n"
      "server=$!\n"
      "i=0; while [ ! -f '" +
      d +
      "/port' ]; do sleep 0.05; i=$((i+1)); [ $i -lt 200 ]; done\n"
      "set +e\n"
      "'" TAMBERLYN_SEND_PROBE "' < '" +
      d +
      "/cases.json'\n"
      "status=$?\n"
      "kill $server\n"
      "exit $status\n";
  const auto run =
      test::run_child({"/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c", script}, "",
                      test::ChildOptions{.merge_stderr = false});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto results = nlohmann::json::parse(run.out);
  ASSERT_EQ(results.size(), cases.size()) << run.out;
  const std::string value(kNamespaceValue);

  // The value arrives where the placeholder stood; its echo comes back masked.
  EXPECT_EQ(results[0]["word"], "ai-send-completed") << results[0];
  EXPECT_EQ(results[0]["status"], 200);
  EXPECT_EQ(results[0]["value_in_response"], true);
  EXPECT_EQ(results[0]["body"].get<std::string>().find(value), std::string::npos);
  EXPECT_NE(results[0]["body"].get<std::string>().find("Bearer ***"), std::string::npos);

  EXPECT_EQ(results[1]["word"], "ai-send-completed");
  EXPECT_EQ(results[1]["status"], 404);

  EXPECT_EQ(results[2]["word"], "ai-send-completed");
  EXPECT_EQ(results[2]["truncated"], true);
  EXPECT_EQ(results[2]["body"].get<std::string>().size(), 262'144u);

  // A host that resolves to loopback fails before anything is claimed or connected.
  EXPECT_EQ(results[3]["word"], "ai-send-failed");
  EXPECT_EQ(results[3]["claimed"], false);

  // A trailing dot reaches the same pinned address.
  EXPECT_EQ(results[4]["word"], "ai-send-completed") << results[4];
  EXPECT_EQ(results[4]["status"], 200);

  std::vector<nlohmann::json> seen;
  {
    std::istringstream lines(read_file(dir.path() / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) seen.push_back(nlohmann::json::parse(line));
  }
  ASSERT_EQ(seen.size(), 4u);  // the loopback host never got a request
  EXPECT_EQ(seen[0]["target"], "/echo?k=" + value);
  EXPECT_EQ(seen[0]["body"], "v=" + value);
  EXPECT_EQ(send_test::logged_header(seen[0], "authorization"),
            std::vector<std::string>{"Bearer " + value});
}

}  // namespace
}  // namespace tamberlyn::relay::execution
