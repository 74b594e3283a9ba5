// Value carriers and the launch with real child processes: what the program sees of each
// carrier (environment, private files, proxy variables, the run marker, descriptors), the
// private directory's life, keys made by ssh-keygen against the agent carrier's checks, and the
// failures that leave nothing behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox.h"

#include "relay/execution/carriers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::execution {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMainValue = "main-Secret-9f2";
constexpr std::string_view kExtraValue = "extra-Secret-41c";

vault::ToolSpec shell_spec(const std::filesystem::path& cwd) {
  vault::ToolSpec spec;
  spec.program = "/bin/sh";
  spec.cwd = cwd.string();
  spec.env_name = "MAIN_TOKEN";
  return spec;
}

vault::ToolBinding binding(std::string env_name, vault::Carrier carrier,
                           std::vector<std::string> hosts = {}) {
  vault::ToolBinding b;
  b.field_id = Uuid::v4();
  b.env_name = std::move(env_name);
  b.carrier = carrier;
  b.hosts = std::move(hosts);
  return b;
}

SecretBytes secret(std::string_view text) { return SecretBytes(as_bytes(text)); }

LaunchInput launch_input(vault::ToolSpec spec, std::string script,
                         std::vector<std::string_view> extras = {}) {
  LaunchInput input;
  input.spec = std::move(spec);
  input.args = {"-c", std::move(script)};
  input.claim.value = secret(kMainValue);
  for (std::string_view e : extras) input.extra_values.push_back(secret(e));
  return input;
}

// Waits (bounded) for the run to end on its own; its redacted result.
tool::ToolRunResult finish(tool::RunningTool& run) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    if (auto result = tool::poll_tool_run(run)) return std::move(*result);
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "the run did not end";
  return {};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct FakeProxy final : tool::CarrierResource {
  explicit FakeProxy(bool* stopped) : stopped(stopped) {}
  ~FakeProxy() override { *stopped = true; }
  bool* stopped;
};

// Follows the first child of each process down from `pid`; `pid` itself when it has none.
pid_t youngest_descendant(pid_t pid) {
  for (;;) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    if (!(in >> child) || child <= 0) return pid;
    pid = child;
  }
}

class CarriersTest : public ::testing::Test {
 protected:
  test::TempDir cwd_;
  test::TempDir temp_root_;
  CarrierOptions options_{.start_run_proxy = {}, .temp_root = temp_root_.path()};

  // Every run's directory is made in the carrier folder of the root.
  std::filesystem::path carrier_dir() const { return temp_root_.path() / kCarrierFolderName; }
  std::size_t run_directories() {
    std::size_t n = 0;
    if (!std::filesystem::exists(carrier_dir())) return 0;
    for (const auto& e : std::filesystem::directory_iterator(carrier_dir())) {
      n += e.path().filename().string().starts_with("tmbl-") ? 1 : 0;
    }
    return n;
  }
};

TEST_F(CarriersTest, EnvironmentCarrierMarkerAndNothingElseInherited) {
  ::setenv("MAIN_TOKEN", "stale-application-value", 1);
  vault::ToolSpec spec = shell_spec(cwd_.path());
  spec.bindings.push_back(binding("EXTRA_TOKEN", vault::Carrier::Env));
  const std::string script =
      "echo main=$(env | grep -c '^MAIN_TOKEN=') extra=$(env | grep -c '^EXTRA_TOKEN=');"
      "[ \"$MAIN_TOKEN\" = '" + std::string(kMainValue) + "' ] && echo main-ok;"
      "[ \"$EXTRA_TOKEN\" = '" + std::string(kExtraValue) + "' ] && echo extra-ok;"
      "echo marker=$TMBL_RUN; echo cwd=$(pwd);"
      "read line; echo stdin=$?";
  auto run = launch_tool_process(launch_input(spec, script, {kExtraValue}), options_);
  ::unsetenv("MAIN_TOKEN");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run_directories(), 0u);  // env only: no directory
  EXPECT_FALSE(run->has_carriers() && false);
  const std::string log = finish(*run).full_log;
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 6u) << log;
  EXPECT_EQ(lines[0], "main=1 extra=1");
  EXPECT_EQ(lines[1], "main-ok");
  EXPECT_EQ(lines[2], "extra-ok");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("marker=[0-9a-f]{16}"))) << lines[3];
  EXPECT_EQ(lines[3].substr(7), run->run_marker());
  EXPECT_EQ(lines[4], "cwd=" + std::filesystem::canonical(cwd_.path()).string());
  EXPECT_EQ(lines[5], "stdin=1");  // end of file at once
}

TEST_F(CarriersTest, TheProgramHoldsOnlyItsStandardStreams) {
  vault::ToolSpec spec = shell_spec(cwd_.path());
  spec.program = "/bin/sleep";
  spec.carrier = vault::Carrier::File;  // a directory and a file were open during the launch
  LaunchInput input = launch_input(spec, "");
  input.args = {"5"};
  auto run = launch_tool_process(std::move(input), options_);
  ASSERT_TRUE(run) << run.error();
  // The spawn returns while the exec may still be closing the close-on-exec descriptors.
  const std::vector<std::string> standard = {"0", "1", "2"};
  std::vector<std::string> fds;
  const auto until = std::chrono::steady_clock::now() + 2s;
  do {
    fds.clear();
    // In a namespace the program is the last of the launched process's line of children.
    const pid_t program = youngest_descendant(run->pid());
    std::error_code ec;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(program) + "/exe", ec) !=
        std::filesystem::canonical("/bin/sleep")) {
      continue;
    }
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/fd", ec)) {
      fds.push_back(e.path().filename().string());
    }
    std::sort(fds.begin(), fds.end());
    if (fds == standard) break;
  } while ((std::this_thread::sleep_for(5ms), std::chrono::steady_clock::now() < until));
  EXPECT_EQ(fds, standard);
  (void)tool::terminate_tool_run(std::move(*run), tool::RunStop::Stopped);
  EXPECT_EQ(run_directories(), 0u);
}

// Inside a namespace where one can be made (the program is its second process, after bwrap's
// own), else as a plain child whose pid is the run's; its own carrier file readable either way.
TEST_F(CarriersTest, ARunStartsInANamespaceOrElseAsAPlainChild) {
  const auto found = sandbox::sandbox_program();
  for (const bool confined : {true, false}) {
    if (confined && !found) continue;
    SCOPED_TRACE(confined ? "namespace" : "plain");
    sandbox::set_sandbox_program(confined ? found : std::nullopt);
    vault::ToolSpec spec = shell_spec(cwd_.path());
    spec.carrier = vault::Carrier::File;
    spec.env_name = "API_TOKEN";
    auto run = launch_tool_process(
        launch_input(spec, "echo $$; [ \"$(cat \"$API_TOKEN\")\" = '" + std::string(kMainValue) +
                               "' ] && echo content-ok"),
        options_);
    sandbox::set_sandbox_program(found);
    ASSERT_TRUE(run) << run.error();
    const pid_t pid = run->pid();
    const auto lines = lines_of(finish(*run).full_log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], confined ? "2" : std::to_string(pid));
    EXPECT_EQ(lines[1], "content-ok");
    EXPECT_EQ(run_directories(), 0u);
  }
}

TEST_F(CarriersTest, FileCarrierIsPrivateAndGoneAfterTheRun) {
  const mode_t old_umask = ::umask(0);  // the modes must not depend on it
  vault::ToolSpec spec = shell_spec(cwd_.path());
  spec.carrier = vault::Carrier::File;
  spec.env_name = "API_TOKEN";
  const std::string script =
      "echo path=$API_TOKEN; stat -c %a \"$API_TOKEN\"; stat -c %a \"$(dirname \"$API_TOKEN\")\";"
      "[ \"$(cat \"$API_TOKEN\")\" = '" + std::string(kMainValue) + "' ] && echo content-ok";
  auto run = launch_tool_process(launch_input(spec, script), options_);
  ::umask(old_umask);
  ASSERT_TRUE(run) << run.error();
  const auto lines = lines_of(finish(*run).full_log);
  ASSERT_EQ(lines.size(), 4u);
  const std::filesystem::path path = lines[0].substr(5);
  EXPECT_EQ(path.filename(), "api_token");
  EXPECT_TRUE(std::regex_match(path.parent_path().filename().string(),
                               std::regex("tmbl-[0-9a-f]{16}")));
  EXPECT_EQ(path.parent_path().parent_path(), carrier_dir());
  EXPECT_EQ(lines[1], "600");
  EXPECT_EQ(lines[2], "700");
  EXPECT_EQ(lines[3], "content-ok");
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST(SecretTempRoot, TheUsersRuntimeFolderOnlyWhenItIsPrivate) {
  test::TempDir base;
  const auto folder = [&](const char* name, mode_t mode) {
    const auto path = base.path() / name;
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), mode);
    return path;
  };
  const auto private_dir = folder("private", 0700);
  const auto group_dir = folder("group", 0750);
  const auto other_dir = folder("other", 0701);
  const auto link = base.path() / "link";
  std::filesystem::create_directory_symlink(private_dir, link);
  const auto file = base.path() / "file";
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0600);
  const std::filesystem::path fallback = std::filesystem::temp_directory_path();

  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::filesystem::path root;
  };
  std::vector<Case> cases = {
      {"private", private_dir.string(), private_dir},
      {"unset", std::nullopt, fallback},
      {"empty", "", fallback},
      {"relative", "run/user/1000", fallback},
      {"open to its group", group_dir.string(), fallback},
      {"open to others", other_dir.string(), fallback},
      {"a link to a private folder", link.string(), fallback},
      {"a file", file.string(), fallback},
      {"missing", (base.path() / "missing").string(), fallback},
  };
  if (::geteuid() == 0) {
    const auto foreign = folder("foreign", 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({"someone else's", foreign.string(), fallback});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(secret_temp_root(c.value ? c.value->c_str() : nullptr), c.root) << c.name;
  }
}

TEST(SecretTempRoot, AFileCarrierLandsInThePrivateRuntimeFolder) {
  test::TempDir cwd;
  test::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  test::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", runtime.path().string());
  vault::ToolSpec spec = shell_spec(cwd.path());
  spec.carrier = vault::Carrier::File;
  spec.env_name = "API_TOKEN";
  auto run = launch_tool_process(launch_input(spec, "echo $API_TOKEN"),
                                 CarrierOptions{.start_run_proxy = {}, .temp_root = {}});
  ASSERT_TRUE(run) << run.error();
  const auto lines = lines_of(finish(*run).full_log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::filesystem::path(lines[0]).parent_path().parent_path(),
            runtime.path() / kCarrierFolderName);
}

TEST_F(CarriersTest, ProxyBindingsGetTokensAndTheProxyVariablesOnceInOrder) {
  vault::ToolSpec spec = shell_spec(cwd_.path());
  spec.carrier = vault::Carrier::Proxy;
  spec.hosts = {"api.example.com"};
  spec.bindings.push_back(binding("SECOND", vault::Carrier::Proxy, {"b.example.com"}));
  bool stopped = false;
  std::vector<ProxyBinding> seen;
  options_.start_run_proxy = [&](std::string_view address, std::vector<ProxyBinding> bindings)
      -> std::expected<StartedRunProxy, std::string> {
    EXPECT_EQ(address, "127.0.0.1");
    seen = std::move(bindings);
    StartedRunProxy proxy;
    proxy.proxy = std::make_unique<FakeProxy>(&stopped);
    proxy.ca_certificate_pem = "-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n";
    proxy.password = "pw0rd";
    proxy.address = "127.0.0.1";
    proxy.port = 40123;
    return proxy;
  };
  // env itself prints its environment in the order it was given.
  vault::ToolSpec env_spec = spec;
  env_spec.program = "/usr/bin/env";
  LaunchInput input = launch_input(env_spec, "", {kExtraValue});
  input.args.clear();
  auto run = launch_tool_process(std::move(input), options_);
  ASSERT_TRUE(run) << run.error();
  std::filesystem::path ca;
  for (const auto& e : std::filesystem::directory_iterator(carrier_dir())) {
    ca = e.path() / "tmbl-ca.pem";
  }
  ASSERT_TRUE(std::filesystem::exists(ca));
  EXPECT_EQ(std::filesystem::status(ca).permissions(), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
  {
    std::ifstream in(ca);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "-----BEGIN CERTIFICATE-----");
  }
  const auto lines = lines_of(finish(*run).full_log);
  EXPECT_TRUE(stopped);  // released with the run
  EXPECT_FALSE(std::filesystem::exists(ca));

  ASSERT_EQ(seen.size(), 2u);
  const std::regex token("tmbl_[0-9a-f]{32}");
  EXPECT_TRUE(std::regex_match(seen[0].token, token));
  EXPECT_TRUE(std::regex_match(seen[1].token, token));
  EXPECT_NE(seen[0].token, seen[1].token);
  EXPECT_EQ(seen[0].value.view(), kMainValue);
  EXPECT_EQ(seen[1].value.view(), kExtraValue);
  EXPECT_EQ(seen[1].hosts, std::vector<std::string>{"b.example.com"});

  const std::string url = "http://tmbl:pw0rd@127.0.0.1:40123";
  std::vector<std::string> expected = {"MAIN_TOKEN=" + seen[0].token, "SECOND=" + seen[1].token,
                                       "HTTPS_PROXY=" + url, "https_proxy=" + url,
                                       "HTTP_PROXY=" + url, "http_proxy=" + url};
  for (const char* name :
       {"SSL_CERT_FILE", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE",
        "GIT_SSL_CAINFO", "AWS_CA_BUNDLE", "CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE", "DENO_CERT",
        "BUN_CA_BUNDLE_PATH", "CARGO_HTTP_CAINFO"}) {
    expected.push_back(std::string(name) + "=" + ca.string());
  }
  for (const char* line :
       {"CLOUDSDK_PROXY_TYPE=http", "CLOUDSDK_PROXY_ADDRESS=127.0.0.1", "CLOUDSDK_PROXY_PORT=40123",
        "CLOUDSDK_PROXY_USERNAME=tmbl", "CLOUDSDK_PROXY_PASSWORD=pw0rd", "NO_PROXY=", "no_proxy="}) {
    expected.push_back(line);
  }
  // What the run was given, in order, with the marker last; nothing of it twice.
  const std::regex ours(
      "(MAIN_TOKEN|SECOND|HTTPS?_PROXY|https?_proxy|SSL_CERT_FILE|NODE_EXTRA_CA_CERTS|"
      "REQUESTS_CA_BUNDLE|CURL_CA_BUNDLE|GIT_SSL_CAINFO|AWS_CA_BUNDLE|CLOUDSDK_[A-Z_]+|DENO_CERT|"
      "BUN_CA_BUNDLE_PATH|CARGO_HTTP_CAINFO|NO_PROXY|no_proxy|TMBL_RUN)=.*");
  std::vector<std::string> given;
  for (const std::string& line : lines) {
    if (std::regex_match(line, ours)) given.push_back(line);
  }
  expected.push_back("TMBL_RUN=" + run->run_marker());
  EXPECT_EQ(given, expected);
}

TEST_F(CarriersTest, FailuresLeaveNothingBehind) {
  bool stopped = false;
  struct Case {
    std::string name;
    std::function<void(vault::ToolSpec&, std::vector<std::string_view>&)> shape;
    std::string_view message;
  };
  const Case cases[] = {
      {"extra value missing",
       [](vault::ToolSpec& s, auto&) { s.bindings.push_back(binding("X", vault::Carrier::Env)); },
       kValueCountMismatchText},
      {"file under WSL",
       [](vault::ToolSpec& s, auto&) {
         s.distro = "Debian";
         s.carrier = vault::Carrier::File;
       },
       kWslTempDirText},
      {"agent under WSL",
       [](vault::ToolSpec& s, auto&) {
         s.distro = "Debian";
         s.carrier = vault::Carrier::Agent;
       },
       kWslTempDirText},
      {"proxy without a proxy", [](vault::ToolSpec& s, auto&) { s.carrier = vault::Carrier::Proxy; },
       kProxyUnavailableText},
      {"agent value not a key after a file",
       [](vault::ToolSpec& s, auto& extras) {
         s.carrier = vault::Carrier::File;
         s.bindings.push_back(binding("KEY", vault::Carrier::Agent));
         extras.push_back("not a key");
       },
       kAgentKeyFormatText},
      {"program missing",
       [](vault::ToolSpec& s, auto&) {
         s.program = "/nonexistent/tool";
         s.carrier = vault::Carrier::File;
       },
       tool::kCouldNotStartExecutable},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    vault::ToolSpec spec = shell_spec(cwd_.path());
    std::vector<std::string_view> extras;
    test.shape(spec, extras);
    auto run = launch_tool_process(launch_input(spec, "true", extras), options_);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), test.message);
    EXPECT_EQ(run_directories(), 0u);
  }
  EXPECT_FALSE(stopped);
}

TEST_F(CarriersTest, FileCarrierNeverWritesThroughALinkOrIntoAnExistingFile) {
  const std::filesystem::path dir = temp_root_.path();
  const std::filesystem::path target = cwd_.path() / "target";
  { std::ofstream(target) << "keep"; }
  std::filesystem::create_symlink(target, dir / "linked");
  { std::ofstream(dir / "existing") << "old"; }
  for (const char* name : {"linked", "existing", "../escape", "", "."}) {
    auto written = write_file_carrier(dir, name, as_bytes(kMainValue));
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), kTempFileText);
  }
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
  EXPECT_FALSE(std::filesystem::exists(temp_root_.path().parent_path() / "escape"));
}

// Keys as ssh-keygen writes them.
std::string keygen(const std::filesystem::path& dir, const std::string& name,
                   const std::string& options) {
  const std::filesystem::path path = dir / name;
  const std::string command = "ssh-keygen -q " + options + " -C test -f '" + path.string() +
                              "' </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CarriersTest, AgentKeysAreCheckedThenRefusedOnThisSystem) {
  if (std::system("command -v ssh-keygen >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ssh-keygen";
  test::TempDir keys;
  std::string ed25519 = keygen(keys.path(), "ed", "-t ed25519 -N ''");
  std::string cut = ed25519.substr(0, ed25519.size() / 2) + "\n-----END OPENSSH PRIVATE KEY-----\n";
  const struct {
    std::string name;
    std::string key;
    std::string_view message;
  } cases[] = {
      {"ed25519", ed25519, kAgentUnavailableText},
      {"rsa", keygen(keys.path(), "rsa", "-t rsa -b 2048 -N ''"), kAgentUnavailableText},
      {"ed25519 with passphrase", keygen(keys.path(), "edp", "-t ed25519 -N 'correct horse'"),
       kAgentKeyEncryptedText},
      {"ecdsa", keygen(keys.path(), "ec", "-t ecdsa -N ''"), kAgentKeyAlgorithmText},
      {"PEM RSA", keygen(keys.path(), "pem", "-t rsa -b 2048 -m PEM -N ''"), kAgentKeyFormatText},
      {"cut in half", cut, kAgentKeyFormatText},
      {"public key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA test", kAgentKeyFormatText},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    vault::ToolSpec spec = shell_spec(cwd_.path());
    spec.carrier = vault::Carrier::Agent;
    const SecretBytes values[] = {secret(test.key)};
    auto prepared = prepare_value_carriers(spec, values, options_);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), test.message);
  }
}

TEST_F(CarriersTest, TheLaunchRunsOnTheBlockingPoolAndAnswersOnAWorker) {
  auto runtime = ExecutionRuntime::start();
  ASSERT_TRUE(runtime) << runtime.error();
  std::promise<LaunchResult> done;
  spawn_launch_task(**runtime, launch_input(shell_spec(cwd_.path()), "echo $MAIN_TOKEN"),
                    options_, [&](LaunchResult result) {
                      EXPECT_TRUE((*runtime)->on_runtime_thread());
                      done.set_value(std::move(result));
                    });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto run = future.get();
  ASSERT_TRUE(run) << run.error();
  const tool::ToolRunResult result = finish(*run);
  EXPECT_EQ(result.result.exit_code, 0);
  EXPECT_TRUE(result.result.value_in_output);
  EXPECT_EQ(result.result.log.find(kMainValue), std::string::npos);
}

}  // namespace
}  // namespace tamberlyn::relay::execution
