// The Secret Service keychain against a real gnome-keyring (the test command runs the suite in
// a private session bus with an unlocked keyring), checked from outside with secret-tool. The
// tests that need the service skip when there is no bus; the "unavailable" ones run anywhere.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/test_helpers.h"
#include "platform/secret_service_keychain.h"

namespace tamberlyn::platform {
namespace {

constexpr const char* kChildRole = "TAMBERLYN_TEST_CHILD_ROLE";

// A program left running in the background, its standard output readable line by line.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& set = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> env = test::child_environment({.set = set});
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // The next line of output, or none after `seconds` or at its end.
  std::optional<std::string> line(int seconds = 10) {
    std::string text;
    char c;
    while (true) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, seconds * 1000) <= 0) return std::nullopt;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return text;
      text.push_back(c);
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::string random_name() {
  std::array<std::uint8_t, 8> r{};
  crypto::random_bytes(r);
  return crypto::hex_lower(r);
}

std::vector<std::uint8_t> every_byte() {
  std::vector<std::uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[i] = static_cast<std::uint8_t>(255 - i);
  return v;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_bus_reachable()) GTEST_SKIP() << "no session bus";
    if (access("/usr/bin/secret-tool", X_OK) != 0) GTEST_SKIP() << "secret-tool is missing";
    auto probe = keychain_.read_item(service_, "probe");
    if (!probe && probe.error().kind == KeychainErrorKind::Unavailable)
      GTEST_SKIP() << "no Secret Service: " << probe.error().message;
    ASSERT_TRUE(probe.has_value()) << probe.error().message;
  }
  void TearDown() override {
    for (const auto& account : {"a", "b"}) (void)keychain_.delete_item(service_, account);
  }

  test::ChildResult secret_tool(const std::vector<std::string>& args, const std::string& input = {},
                                bool with_stderr = false) {
    std::vector<std::string> argv{"/usr/bin/secret-tool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_child(argv, input, {.merge_stderr = with_stderr});
  }

  SecretServiceKeychain keychain_{std::chrono::seconds(10)};
  // A service of its own per test, so that no real item is ever touched.
  std::string service_ = "com.wendrop.tamberlyn.test-" + random_name();
};

TEST_F(SecretServiceTest, BinarySecretStoredByUsIsReadBySecretTool) {
  const auto secret = every_byte();
  ASSERT_TRUE(keychain_.store_item(service_, "a", secret));
  auto looked_up = secret_tool({"lookup", "service", service_, "account", "a"});
  ASSERT_EQ(looked_up.exit_code, 0);
  EXPECT_EQ(looked_up.out, std::string(secret.begin(), secret.end()));

  // Only our two attributes name the item.
  auto search = secret_tool({"search", "--all", "service", service_, "account", "a"}, {}, true);
  EXPECT_NE(search.out.find("attribute.service = " + service_), std::string::npos) << search.out;
  EXPECT_NE(search.out.find("attribute.account = a"), std::string::npos);
}

TEST_F(SecretServiceTest, TextStoredBySecretToolIsReadAsItsBytes) {
  const std::string text = "correct horse \xea\xb8\x88\xea\xb3\xa0";
  auto stored = secret_tool({"store", "--label=test", "service", service_, "account", "b"}, text);
  ASSERT_EQ(stored.exit_code, 0);
  auto read = keychain_.read_item(service_, "b");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->view(), text);

  // Our store replaces that item rather than adding a second one beside it.
  const std::vector<std::uint8_t> ours{7, 0, 7};
  ASSERT_TRUE(keychain_.store_item(service_, "b", ours));
  auto search = secret_tool({"search", "--all", "service", service_, "account", "b"}, {}, true);
  std::size_t items = 0;
  for (std::size_t at = 0; (at = search.out.find("attribute.account = b", at)) != std::string::npos;
       ++at) {
    ++items;
  }
  EXPECT_EQ(items, 1u) << search.out;
}

TEST_F(SecretServiceTest, StoreReplacesAndDeleteTellsMissingApart) {
  auto missing = keychain_.read_item(service_, "a");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  const std::vector<std::uint8_t> first{0, 1, 2}, second{'\n', 0, 0xff, 'x'};
  ASSERT_TRUE(keychain_.store_item(service_, "a", first));
  ASSERT_TRUE(keychain_.store_item(service_, "a", second));
  auto read = keychain_.read_item(service_, "a");
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->vector(), LockedVector(second.begin(), second.end()));

  // Replaced, not added: one item holds the account.
  auto search = secret_tool({"search", "--all", "service", service_, "account", "a"}, {}, true);
  std::size_t items = 0;
  for (std::size_t at = 0; (at = search.out.find("attribute.account = a", at)) != std::string::npos;
       ++at) {
    ++items;
  }
  EXPECT_EQ(items, 1u) << search.out;

  auto deleted = keychain_.delete_item(service_, "a");
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(*deleted);
  auto again = keychain_.delete_item(service_, "a");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(secret_tool({"lookup", "service", service_, "account", "a"}).out, "");
}

TEST(SecretServiceKeychain, NamesThatCannotBeFormedFail) {
  SecretServiceKeychain keychain;
  for (auto [service, account] : {std::pair<std::string_view, std::string_view>{"", "a"},
                                  {"s", ""},
                                  {std::string_view("s\0t", 3), "a"}}) {
    auto read = keychain.read_item(service, account);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, KeychainErrorKind::Failed);
  }
}

// Without a bus address the layer answers at once and never lets D-Bus start a bus.
TEST(SecretServiceKeychain, NoSessionBusIsUnavailable) {
  std::optional<std::string> saved_bus, saved_runtime;
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus = v;
  if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_runtime = v;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");

  EXPECT_FALSE(session_bus_reachable());
  SecretServiceKeychain keychain;
  const std::vector<std::uint8_t> secret{1, 2, 3};
  auto read = keychain.read_item("com.wendrop.tamberlyn.test", "a");
  auto store = keychain.store_item("com.wendrop.tamberlyn.test", "a", secret);
  auto remove = keychain.delete_item("com.wendrop.tamberlyn.test", "a");

  if (saved_bus) setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus->c_str(), 1);
  if (saved_runtime) setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);

  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, KeychainErrorKind::Unavailable);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind, KeychainErrorKind::Unavailable);
  ASSERT_FALSE(remove.has_value());
  EXPECT_EQ(remove.error().kind, KeychainErrorKind::Unavailable);
}

// Child side of the tests below: a fresh process whose environment the parent chose.
TEST(SecretServiceKeychainChild, AnswersUnavailable) {
  const char* role = std::getenv(kChildRole);
  if (role == nullptr || std::string(role) != "keychain-unavailable")
    GTEST_SKIP() << "run by the tests below in a child process";
  SecretServiceKeychain keychain(std::chrono::seconds(20));
  const std::vector<std::uint8_t> secret{1};
  auto store = keychain.store_item("com.wendrop.tamberlyn.test", "child", secret);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind, KeychainErrorKind::Unavailable) << store.error().message;
  auto read = keychain.read_item("com.wendrop.tamberlyn.test", "child");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, KeychainErrorKind::Unavailable) << read.error().message;
}

TEST(SecretServiceKeychainChild, GivesUpOnASilentService) {
  const char* role = std::getenv(kChildRole);
  if (role == nullptr || std::string(role) != "keychain-silent")
    GTEST_SKIP() << "run by the tests below in a child process";
  SecretServiceKeychain keychain(std::chrono::milliseconds(800));
  auto read = keychain.read_item("com.wendrop.tamberlyn.test", "child");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, KeychainErrorKind::Unavailable) << read.error().message;
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// A call waits on a context of its own thread, its deadline a timeout there: while a call to a
// silent service waits out its deadline, the process has no thread more than before it.
TEST(SecretServiceKeychainChild, CallsStartNoThread) {
  const char* role = std::getenv(kChildRole);
  if (role == nullptr || std::string(role) != "keychain-threads")
    GTEST_SKIP() << "run by the tests below in a child process";
  // A connection of our own keeps the bus connection, and GDBus's one worker thread with it,
  // alive from one call to the next.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  SecretServiceKeychain keychain(std::chrono::milliseconds(400));
  (void)keychain.read_item("com.wendrop.tamberlyn.test", "warm-up");

  std::atomic<bool> done{false};
  std::atomic<std::size_t> before{0};
  std::atomic<std::size_t> most{0};
  std::thread sampler([&] {
    before = thread_count();
    while (!done.load()) {
      most = std::max(most.load(), thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (before.load() == 0) std::this_thread::yield();
  auto read = keychain.read_item("com.wendrop.tamberlyn.test", "child");
  done = true;
  sampler.join();
  g_object_unref(bus);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, KeychainErrorKind::Unavailable) << read.error().message;
  EXPECT_LE(most.load(), before.load());
}

TEST(SecretServiceKeychain, FreshProcessWithoutBusIsUnavailable) {
  auto child = test::run_child(
      {test::self_exe(), "--gtest_filter=SecretServiceKeychainChild.AnswersUnavailable"}, {},
      {.set = {std::string(kChildRole) + "=keychain-unavailable"},
       .unset = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"}});
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
}

TEST(SecretServiceKeychain, BusAddressThatLeadsNowhereIsUnavailable) {
  auto dir = std::filesystem::temp_directory_path() / ("tmbl-nobus-" + random_name());
  std::filesystem::create_directory(dir);
  auto child = test::run_child(
      {test::self_exe(), "--gtest_filter=SecretServiceKeychainChild.AnswersUnavailable"}, {},
      {.set = {std::string(kChildRole) + "=keychain-unavailable",
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "bus").string()},
       .unset = {"XDG_RUNTIME_DIR", "DISPLAY"}});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
}

// A bus of its own on which a service holds the Secret Service's name and never answers.
class SilentService {
 public:
  // Empty when the tools are missing.
  static std::string missing_tools() {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is missing";
    if (test::run_child({interpreter(), "-c", "import dbus"}, {}).exit_code != 0)
      return "python3-dbus is missing";
    return {};
  }

  SilentService() {
    auto address = bus_.line();
    EXPECT_TRUE(address.has_value() && !address->empty());
    bus_env_ = "DBUS_SESSION_BUS_ADDRESS=" + address.value_or("");
    // Owns the name but never dispatches a message, so no call is ever answered.
    silent_.emplace(std::vector<std::string>{interpreter(), "-c",
                                             "import dbus, sys, time\n"
                                             "bus = dbus.SessionBus()\n"
                                             "bus.request_name('org.freedesktop.secrets')\n"
                                             "print('ready', flush=True)\n"
                                             "time.sleep(120)\n"},
                    std::vector<std::string>{bus_env_});
    EXPECT_EQ(silent_->line(), std::optional<std::string>("ready"));
  }

  // The child test `name` in a fresh process on this bus.
  test::ChildResult run_child_test(const std::string& name, const std::string& role) {
    return test::run_child({test::self_exe(), "--gtest_filter=" + name}, {},
                           {.set = {std::string(kChildRole) + "=" + role, bus_env_},
                            .unset = {"XDG_RUNTIME_DIR", "DISPLAY"}});
  }

 private:
  static std::string interpreter() {
    const char* python = std::getenv("TAMBERLYN_PYTHON");
    return python != nullptr ? python : "/usr/bin/python3";
  }

  Background bus_{
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"}};
  std::string bus_env_;
  std::optional<Background> silent_;
};

// The call is cancelled at its deadline instead of hanging.
TEST(SecretServiceKeychain, SilentServiceIsUnavailableAfterTheTimeout) {
  if (const std::string missing = SilentService::missing_tools(); !missing.empty())
    GTEST_SKIP() << missing;
  SilentService service;
  auto child = service.run_child_test("SecretServiceKeychainChild.GivesUpOnASilentService",
                                      "keychain-silent");
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
}

TEST(SecretServiceKeychain, CallsStartNoThread) {
  if (const std::string missing = SilentService::missing_tools(); !missing.empty())
    GTEST_SKIP() << missing;
  SilentService service;
  auto child =
      service.run_child_test("SecretServiceKeychainChild.CallsStartNoThread", "keychain-threads");
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
  EXPECT_EQ(child.out.find("[  SKIPPED ]"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace tamberlyn::platform
