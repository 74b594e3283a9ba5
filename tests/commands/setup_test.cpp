// Start-up on real directories: the steps in their order, the vault storage's refusals (a lock
// held by another process, symbolic links in the vault's own places), the legacy file name,
// the fatal steps leaving nothing started, and the login session text.
#include "app/core/setup.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/status.h"
#include "commands/app_fixture.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
namespace fsys = std::filesystem;

constexpr std::string_view kUnsafePathText = "금고 경로가 안전하지 않습니다";
constexpr std::string_view kAlreadyOpenText = "금고가 다른 프로세스에서 사용 중입니다";

// The threads of this process whose name is `name`.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : fsys::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// The same once it reaches `expected`, or after a second: a worker released by its own thread
// (an earlier test's) ends a moment after its application.
int threads_named_settled(const std::string& name, int expected) {
  int count = threads_named(name);
  for (int i = 0; i < 100 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = threads_named(name);
  }
  return count;
}

// The services of `fixture`, each logging its call.
AppServices logged_services(AppFixture& fixture) {
  AppServices s = fixture.services();
  CallLog* log = &fixture.log();
  auto keeper = s.spawn_session_keeper;
  s.spawn_session_keeper = [log, keeper](std::shared_ptr<BrokerPort> broker) {
    log->add("keeper");
    return keeper(std::move(broker));
  };
  auto expiry = s.spawn_clipboard_expiry_worker;
  s.spawn_clipboard_expiry_worker = [log, expiry](const AppHandle& app,
                                                   const MonotonicClock& clock) {
    log->add("clipboard-expiry");
    return expiry(app, clock);
  };
  auto updater = s.load_updater_preferences;
  s.load_updater_preferences = [log, updater](const std::optional<fsys::path>& dir) {
    log->add("updater");
    return updater(dir);
  };
  auto server = s.start_broker_server;
  s.start_broker_server = [log, server](std::shared_ptr<BrokerPort> broker,
                                        std::shared_ptr<RelayPort> relay) {
    log->add(relay ? "broker-server" : "broker-server without relay");
    return server(std::move(broker), std::move(relay));
  };
  s.build_tray_menu = [log](const AppHandle&) -> std::expected<void, std::string> {
    log->add("tray");
    return {};
  };
  s.start_session_watch =
      [log](const AppHandle&) -> std::expected<std::unique_ptr<ManagedHandle>, std::string> {
    log->add("session-watch");
    return std::make_unique<ManagedHandle>();
  };
  return s;
}

TEST(Setup, RunsItsStepsInOrderAndShowsTheWindow) {
  ASSERT_EQ(threads_named_settled("tmbl-clipboard-", 0), 0);
  AppFixture fixture;
  auto started = fixture.setup(logged_services(fixture));
  ASSERT_TRUE(started) << started.error();
  fixture.host().drain();

  EXPECT_EQ(fixture.log().entries(),
            (std::vector<std::string>{"create-broker:0", "keeper", "clipboard-expiry", "pasteboard",
                                      "updater", "broker:0", "broker-window", "relay",
                                      "broker-server", "tray", "session-watch", "show",
                                      "event:tamberlyn://vault-locked:null"}));
  EXPECT_EQ(fixture.host().clears.load(), 1);
  AppState& state = fixture.state();
  EXPECT_EQ(state.vault_dir, fixture.vault_dir());
  EXPECT_TRUE(state.session_watch_active.load());
  EXPECT_FALSE(state.login_session.has_value());
  ASSERT_NE(state.updater, nullptr);
  EXPECT_TRUE(fsys::is_directory(fixture.data_dir() / "updates"));
  EXPECT_NE(state.relay_context(), nullptr);
  EXPECT_EQ(threads_named("tmbl-clipboard-"), 1);

  struct ::stat st {};
  ASSERT_EQ(::stat(fixture.vault_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((fixture.vault_dir() / "vault.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The vault never opens by itself here, so a launch at login shows the window where it waits
// for its password.
TEST(Setup, ALaunchAtLoginShowsTheWindowOfTheLockedVault) {
  AppFixture fixture;
  fixture.host().process_arguments = {"--autostart"};
  ASSERT_TRUE(fixture.setup());
  fixture.host().drain();
  EXPECT_EQ(fixture.host().shows.load(), 1);
}

TEST(Setup, AVaultLockHeldByAnotherProcessRefusesTheStart) {
  AppFixture fixture;
  fsys::create_directories(fixture.vault_dir());
  LockHolder holder(fixture.vault_dir() / "vault.lock");
  ASSERT_TRUE(holder.held());
  auto started = fixture.setup();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kAlreadyOpenText);
  EXPECT_EQ(fixture.app().state(), nullptr);
}

TEST(Setup, SymbolicLinksInTheVaultsPlacesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const fsys::path& vault_dir, const fsys::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"vault",
       [](const fsys::path& dir, const fsys::path& elsewhere) {
         fsys::create_directories(dir.parent_path());
         fsys::create_directories(elsewhere);
         fsys::create_directory_symlink(elsewhere, dir);
       }},
      {"vault.tmbl",
       [](const fsys::path& dir, const fsys::path& elsewhere) {
         std::ofstream(elsewhere) << "{}";
         fsys::create_symlink(elsewhere, dir / "vault.tmbl");
       }},
      {"vault.lock",
       [](const fsys::path& dir, const fsys::path& elsewhere) {
         std::ofstream(elsewhere) << "";
         fsys::create_symlink(elsewhere, dir / "vault.lock");
       }},
      {"vault.tambl",
       [](const fsys::path& dir, const fsys::path& elsewhere) {
         std::ofstream(elsewhere) << "{}";
         fsys::create_symlink(elsewhere, dir / "vault.tambl");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture fixture;
    if (std::string_view(c.name) != "vault") fsys::create_directories(fixture.vault_dir());
    c.plant(fixture.vault_dir(), fixture.tmp() / "elsewhere");
    auto started = fixture.setup();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), kUnsafePathText);
    EXPECT_EQ(fixture.app().state(), nullptr);
  }
}

// A real vault file in `fixture`'s directory, and the fixture stopped again.
std::string make_vault_file(AppFixture& fixture) {
  fixture.start();
  fixture.create_vault();
  std::string id = fixture.with_vault(
      [](vault::VaultManager& manager) { return manager.envelope->vault_id.to_string(); });
  fixture.stop();
  return id;
}

TEST(Setup, TheLegacyFileNameIsBroughtOverOnlyWhenNoVaultFileExists) {
  AppFixture fixture;
  const std::string vault_id = make_vault_file(fixture);
  const fsys::path dir = fixture.vault_dir();
  fsys::rename(dir / "vault.tmbl", dir / "vault.tambl");

  auto started = fixture.setup();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(fsys::exists(dir / "vault.tmbl"));
  EXPECT_FALSE(fsys::exists(dir / "vault.tambl"));
  auto status =
      fixture.with_vault([](vault::VaultManager& manager) { return build_vault_status(manager); });
  EXPECT_TRUE(status.initialized);
  EXPECT_EQ(status.vault_id->to_string(), vault_id);

  // Both present: neither is touched.
  fixture.stop();
  fsys::copy_file(dir / "vault.tmbl", dir / "vault.tambl");
  const auto legacy_size = fsys::file_size(dir / "vault.tambl");
  started = fixture.setup();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(fsys::exists(dir / "vault.tmbl"));
  EXPECT_EQ(fsys::file_size(dir / "vault.tambl"), legacy_size);
}

TEST(Setup, AnUnreadableVaultFileEndsTheStart) {
  AppFixture fixture;
  fsys::create_directories(fixture.vault_dir());
  std::ofstream(fixture.vault_dir() / "vault.tmbl") << "not a vault";
  auto started = fixture.setup();
  ASSERT_FALSE(started);
  EXPECT_EQ(fixture.app().state(), nullptr);
}

TEST(Setup, AFatalStepLeavesNothingStarted) {
  struct Case {
    const char* name;
    std::function<void(AppFixture&, AppServices&)> break_step;
    std::string expected;
  };
  const Case cases[] = {
      {"no main window", [](AppFixture& f, AppServices&) { f.host().main_window = false; },
       "main window unavailable"},
      {"browsing data", [](AppFixture& f, AppServices&) { f.host().fail_clear = true; },
       "browsing data"},
      {"no data directory",
       [](AppFixture&, AppServices& s) { s.dirs = platform::DirsEnvironment{}; },
       "data directory unavailable"},
      {"journal", [](AppFixture& f, AppServices&) { f.keychain().set_unavailable(true); },
       "운영체제 보안 저장소에서 저널 키를 열 수 없습니다"},
      {"no broker runtime", [](AppFixture&, AppServices& s) { s.create_broker_runtime = nullptr; },
       "broker runtime unavailable"},
      {"broker",
       [](AppFixture&, AppServices& s) {
         s.create_broker_runtime =
             [](const fsys::path&,
                std::uint64_t) -> std::expected<std::shared_ptr<BrokerPort>, std::string> {
           return std::unexpected(std::string("symlink runtime directory"));
         };
       },
       "symlink runtime directory"},
      {"pasteboard",
       [](AppFixture&, AppServices& s) {
         s.open_general_pasteboard =
             []() -> std::expected<std::unique_ptr<SecurePasteboard>, std::string> {
           return std::unexpected(std::string("no display"));
         };
       },
       "보안 클립보드를 시작하지 못했습니다"},
      {"relay",
       [](AppFixture&, AppServices& s) {
         s.start_execution_runtime =
             [](std::shared_ptr<SharedVault>,
                const AppHandle&) -> std::expected<std::shared_ptr<RelayPort>, std::string> {
           return std::unexpected(std::string("execution runtime"));
         };
       },
       "execution runtime"},
      {"broker server",
       [](AppFixture&, AppServices& s) {
         s.start_broker_server = [](std::shared_ptr<BrokerPort>, std::shared_ptr<RelayPort>)
             -> std::expected<std::unique_ptr<ManagedHandle>, std::string> {
           return std::unexpected(std::string("bind broker.sock"));
         };
       },
       "bind broker.sock"},
      {"tray",
       [](AppFixture&, AppServices& s) {
         s.build_tray_menu = [](const AppHandle&) -> std::expected<void, std::string> {
           return std::unexpected(std::string("tray"));
         };
       },
       "tray"},
      {"session watch",
       [](AppFixture&, AppServices& s) {
         s.start_session_watch =
             [](const AppHandle&) -> std::expected<std::unique_ptr<ManagedHandle>, std::string> {
           return std::unexpected(std::string("OS 잠금 감시를 시작하지 못했습니다"));
         };
       },
       "OS 잠금 감시를 시작하지 못했습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture fixture;
    AppServices services = fixture.services();
    c.break_step(fixture, services);
    auto started = fixture.setup(std::move(services));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.expected);
    EXPECT_EQ(fixture.app().state(), nullptr);
    fixture.host().drain();
    EXPECT_EQ(fixture.host().shows.load(), 0);
    EXPECT_EQ(threads_named_settled("tmbl-clipboard-", 0), 0)
        << "the clipboard-expiry worker still runs";
    // The lock was released with everything else: a second start succeeds.
    fixture.keychain().set_unavailable(false);
    fixture.host().main_window = true;
    fixture.host().fail_clear = false;
    EXPECT_TRUE(fixture.setup());
  }
}

TEST(Setup, TheLoginSessionTextNamesTheBootAndTheSession) {
  AppFixture fixture;
  AppServices services = fixture.services();
  services.login_session.boot_id_path = fixture.tmp() / "boot_id";
  services.login_session.cgroup_path = fixture.tmp() / "cgroup";
  std::ofstream(services.login_session.boot_id_path) << "1cd96e0e-9ce6-4edc-b8d6-ec7fb77fec7b\n";
  std::ofstream(services.login_session.cgroup_path)
      << "0::/user.slice/user-1000.slice/session-4.scope\n";
  ASSERT_TRUE(fixture.setup(std::move(services)));
  EXPECT_EQ(fixture.state().login_session, "linux:1cd96e0e-9ce6-4edc-b8d6-ec7fb77fec7b:4");
  EXPECT_FALSE(device_unlock_available(fixture.state()));

  platform::LoginSessionSources missing;
  missing.boot_id_path = fixture.tmp() / "none";
  EXPECT_EQ(read_login_session(missing).error(), "OS 로그인 세션을 확인하지 못했습니다");
}

}  // namespace
}  // namespace tamberlyn::commands
