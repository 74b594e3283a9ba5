// The tunnel client started as a real child process (the stand-in client), its supervisor
// polling the stand-in's health endpoint, and the stop of its whole process group.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "chatgpt_tunnel/credentials.h"
#include "chatgpt_tunnel/health.h"
#include "chatgpt_tunnel/runtime.h"
#include "chatgpt_tunnel/tunnel_fixture.h"
#include <set>

#include "common/sandbox.h"
#include "support/scoped_env.h"

namespace tamberlyn::tunnel_test {
namespace {

constexpr std::string_view kTunnelA = "tunnel_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view kTunnelB = "tunnel_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
constexpr std::string_view kRuntimeKey = "rk-live-0123456789abcdef";

// A wall clock the test sets; it starts at the real time, as the stand-in's metrics do.
class TestWallClock final : public WallClock {
 public:
  std::uint64_t now_ms() const override { return now.load(); }
  std::atomic<std::uint64_t> now{tamberlyn::now_ms()};
};

class TunnelRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", world_.home().string());
    env_.set("XDG_RUNTIME_DIR", (world_.tmp() / "xdg").string());
    env_.set("TAMBERLYN_TEST_MARKER", "not for the client");
    world_.install_client(stand_in_client());
    environment_ = world_.environment(release());
    environment_.wall_clock = &clock_;
  }
  void TearDown() override { (void)stop_chatgpt_connector(slot_); }

  TunnelRelease release() const {
    return world_.release("https://localhost:1", bytes_of("unused"), stand_in_client(), "");
  }
  void save(const Uuid& id, std::string_view tunnel) {
    ASSERT_TRUE(save_tunnel_credentials(&world_.keychain(), slot_, id, tunnel, kRuntimeKey));
  }
  std::expected<TunnelStatus, Refusal> start(const Uuid& id) {
    return start_chatgpt_tunnel_runtime(environment_, slot_, id);
  }
  std::expected<TunnelStatus, Refusal> status(const Uuid& id) {
    return read_tunnel_status(&world_.keychain(), slot_, id);
  }
  // What the stand-in of the slot's start recorded about it.
  nlohmann::json seen() {
    const fsys::path file =
        world_.home() / ("client-" + slot_->run_directory.path().filename().string() + ".json");
    EXPECT_TRUE(wait_until([&] { return fsys::exists(file) && fsys::file_size(file) > 0; }));
    return nlohmann::json::parse(read_file_text(file), nullptr, false);
  }
  // The pid of the stand-in's own child as the stand-in saw it.
  pid_t grandchild() {
    const fsys::path file =
        world_.home() / ("grandchild-" + slot_->run_directory.path().filename().string());
    EXPECT_TRUE(wait_until([&] { return fsys::exists(file) && fsys::file_size(file) > 0; }));
    return std::stoi(read_file_text(file));
  }
  bool health_is(const std::function<bool(const TunnelHealth&)>& want) {
    return wait_until([&] {
      auto record = slot_->health->lock();
      return record && want(**record);
    });
  }

  test::ScopedEnv env_;
  TunnelWorld world_;
  TestWallClock clock_;
  TunnelEnvironment environment_;
  std::optional<TunnelProcess> slot_;
  Uuid a_ = Uuid::v4();
  Uuid b_ = Uuid::v4();
};

TEST_F(TunnelRuntimeTest, TheClientRunsWithItsConfigurationInItsOwnGroupAndPrivateRunDirectory) {
  save(a_, kTunnelA);
  auto started = start(a_);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->running);
  EXPECT_TRUE(started->configured);
  EXPECT_EQ(started->tunnel_id, std::string(kTunnelA));
  ASSERT_TRUE(slot_);
  const pid_t pid = slot_->pid;
  const nlohmann::json client = seen();
  ASSERT_TRUE(client.is_object());
  const bool confined = sandbox::sandbox_program().has_value();

  const fsys::path run_dir = slot_->run_directory.path();
  EXPECT_EQ(run_dir.parent_path(), world_.runtime_dir());
  EXPECT_TRUE(run_dir.filename().string().starts_with("run-"));
  EXPECT_EQ(run_dir.filename().string().size(), 10u);
  EXPECT_EQ(file_mode(run_dir), 0700u);
  EXPECT_EQ(file_mode(run_dir / "runtime.json"), 0600u);
  EXPECT_EQ(client["cwd"], run_dir.string());
  EXPECT_EQ(client["argv"],
            nlohmann::json({"run", "--config", (run_dir / "runtime.json").string()}));
  if (confined) {
    EXPECT_NE(client["pidns"], fsys::read_symlink("/proc/self/ns/pid").string())
        << "the client runs in a PID namespace of its own";
    EXPECT_EQ(client["pgid"], 0) << "its group is led from outside the namespace";
    EXPECT_EQ(::getpgid(pid), pid) << "by the process the application started";
  } else {
    EXPECT_EQ(client["pgid"], pid) << "the client leads a process group of its own";
  }

  // Only the listed variables, then the key.
  nlohmann::json env = client["env"];
  EXPECT_EQ(env["TAMBERLYN_OPENAI_TUNNEL_KEY"], std::string(kRuntimeKey));
  EXPECT_EQ(env["HOME"], world_.home().string());
  EXPECT_EQ(env["XDG_RUNTIME_DIR"], (world_.tmp() / "xdg").string());
  EXPECT_FALSE(env.contains("TAMBERLYN_TEST_MARKER"));
  for (auto it = env.begin(); it != env.end(); ++it) {
    static const std::set<std::string> allowed = {
        "SystemRoot", "WINDIR", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "HOME", "PATH", "TMP",
        "TEMP", "TMPDIR", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
        "TAMBERLYN_OPENAI_TUNNEL_KEY", "LC_CTYPE"};  // Python itself may set LC_CTYPE
    // bwrap names the working directory it keeps.
    if (confined && it.key() == "PWD") {
      EXPECT_EQ(it.value(), run_dir.string());
      continue;
    }
    EXPECT_TRUE(allowed.count(it.key())) << it.key();
  }

  // The configuration as the client reads it, never with the key in it.
  const std::string text = read_file_text(run_dir / "runtime.json");
  EXPECT_EQ(text.find(std::string(kRuntimeKey)), std::string::npos);
  const std::string command = "\"" + world_.bridge().string() + "\" \"mcp\" \"--connection\" \"" +
                              a_.to_string() + "\"";
  const nlohmann::json expected = {
      {"api_key", "env:TAMBERLYN_OPENAI_TUNNEL_KEY"},
      {"config_version", 1},
      {"control_plane", {{"base_url", "https://api.invalid"}}},
      {"health",
       {{"listen_addr", "127.0.0.1:0"}, {"url_file", (run_dir / "health-url").string()}}},
      {"log", {{"format", "json"}, {"http_raw_unsafe", false}, {"level", "warn"}}},
      {"mcp",
       {{"commands",
         {{{"channel", "main"}, {"command", command}, {"stdio_send_initialized_notification", true}}}}}},
      {"poll_channels", {"main"}},
      {"tunnel_id", std::string(kTunnelA)}};
  EXPECT_EQ(client["config"], expected);
  EXPECT_EQ(text, expected.dump()) << "compact, keys in byte order";

  // The stop ends the group, the client's own child included, and deletes the run directory.
  const pid_t grandchild = this->grandchild();
  const std::string pidns = client["pidns"];
  ASSERT_TRUE(stop_chatgpt_connector(slot_));
  EXPECT_FALSE(slot_);
  EXPECT_TRUE(process_gone(pid));
  if (confined) {
    EXPECT_TRUE(wait_until([&] { return processes_in_namespace(pidns).empty(); }));
  } else {
    EXPECT_TRUE(process_gone(grandchild));
  }
  EXPECT_FALSE(fsys::exists(run_dir));
  EXPECT_EQ(world_.bridge_installs, 1);
}

TEST_F(TunnelRuntimeTest, TheSupervisorReportsReadinessTheServiceLinkAndRequests) {
  // The client's last poll at our clock's time, not at the real time of each scrape: only the
  // test moves the distance between the two, however late the scrapes come.
  write_file_text(world_.home() / "metrics.txt",
                  "commands_poll_last_successful_timestamp_seconds " +
                      std::to_string(clock_.now.load() / 1000) +
                      "\n"
                      "commands_polled_total{channel=\"main\"} 5\n"
                      "commands_poll_errors_total 2\n");
  save(a_, kTunnelA);
  ASSERT_TRUE(start(a_));
  ASSERT_TRUE(health_is([](const TunnelHealth& h) { return h.cloud_connected; }));
  auto current = status(a_);
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->runtime_ready);
  EXPECT_TRUE(current->cloud_connected);
  EXPECT_EQ(current->requests_received, 5u);
  EXPECT_EQ(current->error, std::nullopt);

  // Our clock 91 s past the client's last poll, with errors counted: the service is unreachable.
  clock_.now = clock_.now.load() + 91'000 + 5'000;
  ASSERT_TRUE(health_is([](const TunnelHealth& h) { return h.cloud_failed; }));
  current = status(a_);
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->cloud_connected);
  EXPECT_EQ(current->error, std::string(kCloudFailedText));
}

TEST_F(TunnelRuntimeTest, AHealthFileOrAddressOutsideTheRulesIsNeverPolled) {
  struct Case {
    const char* name;
    const char* knob;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"health-url readable by others", "health-url-mode", "644"},
      {"a host name", "health-url-text", "http://localhost:PORT/"},
      {"https", "health-url-text", "https://127.0.0.1:PORT/"},
      {"another path", "health-url-text", "http://127.0.0.1:PORT/x/"},
      {"a query", "health-url-text", "http://127.0.0.1:PORT/?q"},
  };
  write_file_text(world_.home() / "metrics.txt",
                  "commands_poll_last_successful_timestamp_seconds NOW\ncommands_polled_total 1\n");
  save(a_, kTunnelA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_text(world_.home() / c.knob, c.value);
    ASSERT_TRUE(stop_chatgpt_connector(slot_));
    ASSERT_TRUE(start(a_));
    const fsys::path url_file = slot_->run_directory.path() / "health-url";
    ASSERT_TRUE(wait_until([&] { return fsys::exists(url_file); }));
    // A few polls after the file appeared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto record = slot_->health->lock();
    ASSERT_TRUE(record);
    EXPECT_EQ(**record, TunnelHealth{});
    fsys::remove(world_.home() / c.knob);
  }
}

TEST_F(TunnelRuntimeTest, OneClientRunsAtATimeAndAnExitedOneIsReplaced) {
  save(a_, kTunnelA);
  save(b_, kTunnelB);
  ASSERT_TRUE(start(a_));
  const pid_t first = slot_->pid;
  // Starting the running connection again changes nothing.
  auto again = start(a_);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->running);
  EXPECT_EQ(slot_->pid, first);

  // Another connection's start stops the first client.
  ASSERT_TRUE(start(b_));
  EXPECT_NE(slot_->pid, first);
  EXPECT_TRUE(process_gone(first));
  EXPECT_EQ(slot_->connection_id, b_);
  auto of_a = status(a_);
  ASSERT_TRUE(of_a);
  EXPECT_FALSE(of_a->running) << "a slot holding another connection's client says nothing of a";
  EXPECT_EQ(of_a->tunnel_id, std::string(kTunnelA));

  // A client that ends by itself is reported, and the next start runs a fresh one.
  const fsys::path old_run = slot_->run_directory.path();
  // The group: the client, its own child and bwrap. SIGKILL, as the namespace's first process
  // takes no other signal from outside, and until it is set up nothing else ends it.
  ::kill(-slot_->pid, SIGKILL);
  ASSERT_TRUE(wait_until([&] {
    auto s = status(b_);
    return s && s->error == std::string(kTunnelExitedText);
  }));
  auto exited = status(b_);
  EXPECT_FALSE(exited->running);
  EXPECT_EQ(exited->tunnel_id, std::string(kTunnelB));
  auto fresh = start(b_);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(fresh->running);
  EXPECT_NE(slot_->run_directory.path(), old_run);
  EXPECT_FALSE(fsys::exists(old_run));
}

TEST_F(TunnelRuntimeTest, AStartThatCannotRunTheClientLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string_view answer;
  };
  const std::vector<Case> cases = {
      {"no saved credentials", [] {}, kTunnelNotConfiguredText},
      {"executable changed since install",
       [&] {
         save(a_, kTunnelA);
         write_file_text(world_.executable(), stand_in_client() + "# changed\n", 0700);
       },
       kTunnelFilesText},
      {"executable readable by others",
       [&] {
         save(a_, kTunnelA);
         world_.install_client(stand_in_client());
         ::chmod(world_.executable().c_str(), 0755);
       },
       kTunnelFilesText},
      {"bridge cannot be installed",
       [&] {
         save(a_, kTunnelA);
         world_.install_client(stand_in_client());
         world_.fail_bridge = true;
       },
       kTunnelBridgeFailedText},
      {"client cannot be executed",
       [&] {
         world_.fail_bridge = false;
         const std::string broken = "#!/nonexistent/interpreter\n";
         world_.install_client(broken);
         environment_.release.executable_sha256 = sha256_hex(bytes_of(broken));
       },
       kTunnelSpawnFailedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    auto started = start(a_);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.answer);
    EXPECT_FALSE(slot_);
    std::vector<std::string> runs;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(world_.runtime_dir(), ec)) {
      if (e.path().filename().string().starts_with("run-")) runs.push_back(e.path().string());
    }
    EXPECT_TRUE(runs.empty());
  }
}

// Plays the application for the kill test below, in a process of its own: starts the client
// in a world of its own with the key it is given, says where, and waits to be killed.
TEST_F(TunnelRuntimeTest, KillChildStartsTheClientAndWaitsToBeKilled) {
  const char* report = std::getenv("TMBL_TEST_TUNNEL_REPORT");
  const char* key = std::getenv("TMBL_TEST_TUNNEL_KEY");
  if (report == nullptr || key == nullptr) {
    GTEST_SKIP() << "run by the kill test below in a child process";
  }
  // Ends with the test that started it, also when ctest kills that one: left behind, this
  // process and its client would run on, and hold ctest's output pipe open until its timeout.
  ASSERT_EQ(::prctl(PR_SET_PDEATHSIG, SIGKILL), 0);
  const char* parent = std::getenv("TMBL_TEST_TUNNEL_PARENT");
  ASSERT_TRUE(parent != nullptr && ::getppid() == std::stoi(parent)) << "its test ended already";
  ASSERT_TRUE(save_tunnel_credentials(&world_.keychain(), slot_, a_, kTunnelA, key));
  ::unsetenv("TMBL_TEST_TUNNEL_KEY");
  // As a command does, on a thread that ends before the application, once bwrap is well on its
  // way (what it binds itself to is the thread that started it).
  std::optional<std::expected<TunnelStatus, Refusal>> started;
  std::thread([&] {
    started = start(a_);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }).join();
  ASSERT_TRUE(started && *started) << (started ? started->error().text() : "");
  write_file_text(std::string(report) + ".tmp",
                  world_.tmp().string() + "\n" + slot_->run_directory.path().string() + "\n");
  fsys::rename(std::string(report) + ".tmp", report);
  for (;;) ::pause();
}

// The application killed (SIGKILL) while its tunnel client runs, the client's own child with
// it: within a second no process holds the tunnel key, and the next start removes the client's
// run directory.
TEST(TunnelKillTest, TheClientEndsWithAKilledApplicationAndTheNextStartRemovesItsFolder) {
  if (!sandbox::sandbox_program()) {
    GTEST_SKIP() << "no PID namespace can be made here (bubblewrap, user namespaces)";
  }
  test::TempDir dir;
  const fsys::path report = dir.path() / "report";
  const std::string key = "rk-kill-" + Uuid::v4().to_string();

  // Every live process whose environment or command line holds the key. /proc changes while it
  // is read: a process that ends meanwhile reads as empty and is left out.
  const auto holders = [&key] {
    std::vector<std::pair<pid_t, std::string>> out;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_file_text(e.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos || stat.size() <= close + 2 || stat[close + 2] == 'Z') {
        continue;
      }
      const std::string environ_text = read_file_text(e.path() / "environ");
      const std::string cmdline = read_file_text(e.path() / "cmdline");
      if (environ_text.find(key) != std::string::npos || cmdline.find(key) != std::string::npos) {
        out.emplace_back(std::stoi(name), cmdline);
      }
    }
    return out;
  };
  // A pidfd for each holder, taken while it holds the key: the number cannot name another
  // process from then on.
  const auto open_holders = [&] {
    std::vector<int> fds;
    for (const auto& [pid, cmdline] : holders()) {
      const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      if (fd < 0) continue;
      const std::string environ_text = read_file_text("/proc/" + std::to_string(pid) + "/environ");
      if (environ_text.find(key) == std::string::npos) {
        ::close(fd);
        continue;
      }
      fds.push_back(fd);
    }
    return fds;
  };

  pid_t app = -1;
  std::vector<int> client_fds;
  std::string tmp, run_dir;
  // However the test ends, none of what it started outlives it.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    if (app > 0) {
      ::kill(app, SIGKILL);
      while (::waitpid(app, nullptr, 0) < 0 && errno == EINTR) {
      }
      app = -1;
    }
    for (int fd : open_holders()) client_fds.push_back(fd);
    for (int fd : client_fds) {
      (void)::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
      ::close(fd);
    }
    client_fds.clear();
    // The helper's world: the client's run directory in it too.
    std::error_code ec;
    if (!tmp.empty()) fsys::remove_all(tmp, ec);
  }};

  std::vector<std::string> words = {
      test::self_exe(),
      "--gtest_filter=TunnelRuntimeTest.KillChildStartsTheClientAndWaitsToBeKilled"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char** e = environ; *e != nullptr; ++e) env_words.emplace_back(*e);
  env_words.push_back("TMBL_TEST_TUNNEL_REPORT=" + report.string());
  env_words.push_back("TMBL_TEST_TUNNEL_KEY=" + key);
  env_words.push_back("TMBL_TEST_TUNNEL_PARENT=" + std::to_string(::getpid()));
  std::vector<char*> envp;
  for (auto& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(::posix_spawn(&app, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);

  ASSERT_TRUE(test::wait_for_child_file(app, report)) << "the helper did not start the client";
  std::istringstream lines(read_file_text(report));
  std::getline(lines, tmp);
  std::getline(lines, run_dir);
  // The client's child runs inside the namespace: bwrap is in it and bound to the application.
  // A kill before that would test a start, not the end.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& h : holders()) {
      if (h.second.find("sleep") != std::string::npos) return true;
    }
    return false;
  })) << "the client did not start its child";
  client_fds = open_holders();
  ASSERT_FALSE(client_fds.empty());

  ::kill(app, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  app = -1;
  // Woken by the exits themselves.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::vector<pollfd> waits;
  for (int fd : client_fds) waits.push_back({fd, POLLIN, 0});
  bool ended = false;
  for (;;) {
    ended = std::all_of(waits.begin(), waits.end(), [](const pollfd& p) { return p.fd < 0; });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (ended || left.count() <= 0) break;
    if (::poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      break;
    }
    for (pollfd& p : waits) {
      if (p.revents != 0) p.fd = -1;
    }
  }
  std::string left;
  for (const auto& h : holders()) left += std::to_string(h.first) + ": " + h.second + "\n";
  EXPECT_TRUE(ended && left.empty()) << "still running after a second:\n" << left;
  EXPECT_TRUE(fsys::exists(run_dir)) << "nothing removed it yet";

  // The next start, on the same data folder.
  TunnelEnvironment next;
  const fsys::path bridge = fsys::path(tmp) / "data" / "ai-bridge" / "tamberlyn-mcp";
  next.bridge_executable_path = [bridge]() -> std::expected<fsys::path, vault::VaultError> {
    return bridge;
  };
  next.release.version = std::string(kVersion);
  EXPECT_EQ(remove_run_directories_of_earlier_start(next), 1u);
  EXPECT_FALSE(fsys::exists(run_dir));
}

TEST(TunnelMcpCommandTest, WordsAreQuotedAndControlCharactersRefused) {
  const Uuid id = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  struct Case {
    std::string path;
    std::optional<std::string> command;
  };
  const std::string tail = " \"mcp\" \"--connection\" \"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b\"";
  const std::vector<Case> cases = {
      {"/data/ai-bridge/tamberlyn-mcp", "\"/data/ai-bridge/tamberlyn-mcp\"" + tail},
      {"/da\"ta/mcp", "\"/da\\\"ta/mcp\"" + tail},
      {"/da\\ta/mcp", "\"/da\\\\ta/mcp\"" + tail},
      {"/d\xc3\xa4ta/mcp", "\"/d\xc3\xa4ta/mcp\"" + tail},
      {"/da\nta/mcp", std::nullopt},
      {"/da\x7fta/mcp", std::nullopt},
      {"/da\xc2\x85ta/mcp", std::nullopt},
      {"/da\xfft/mcp", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto command = tunnel_mcp_command(c.path, id);
    if (c.command) {
      ASSERT_TRUE(command);
      EXPECT_EQ(*command, *c.command);
    } else {
      ASSERT_FALSE(command);
      EXPECT_EQ(command.error(), kTunnelFilesText);
    }
  }
}

}  // namespace
}  // namespace tamberlyn::tunnel_test
