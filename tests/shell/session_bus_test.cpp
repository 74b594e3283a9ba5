// The session helper and the session watch against logind as python3-dbusmock plays it, on a
// private bus standing in for the system bus; and without logind, and with a bus that never
// answers. Each case runs in a forked child: the helper reaches the bus once per process.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tamberlyn_session.h>

#include "app/core/frame.h"
#include "app/shell/session_watch.h"
#include "commands/app_fixture.h"
#include "support/main_loop.h"

extern char** environ;

namespace tamberlyn::shell {
namespace {

using Clock = std::chrono::steady_clock;

struct CaseFailed {
  std::string why;
};

// Throws, so that the case's children (the bus, the mock) are killed on the way out: they hold
// the death test's pipe open while they live.
[[noreturn]] void fail(const std::string& why) { throw CaseFailed{why}; }

// Runs one case in the death test's child and ends the child with its outcome.
[[noreturn]] void run_case(const std::function<void()>& body) {
  int code = 0;
  try {
    body();
  } catch (const CaseFailed& failed) {
    std::fprintf(stderr, "FAILED: %s\n", failed.why.c_str());
    code = 1;
  }
  std::fflush(stderr);
  std::_Exit(code);
}

void check(bool ok, const std::string& why) {
  if (!ok) fail(why);
}

// A child process in its own group, killed with it.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, bool capture_stdout = false) {
    int out[2] = {-1, -1};
    if (capture_stdout && ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture_stdout) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ) != 0) {
      fail("spawn " + argv[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (capture_stdout) {
      ::close(out[1]);
      out_ = out[0];
    }
  }
  ~Child() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (out_ >= 0) ::close(out_);
  }
  std::string read_line() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::string python() {
  const char* p = std::getenv("TAMBERLYN_PYTHON");
  return p != nullptr ? p : "/usr/bin/python3";
}

using test::pump_until;

GVariant* bus_call(GDBusConnection* bus, const char* path, const char* interface,
                   const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", path, interface,
                                                method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5'000, nullptr, &error);
  if (reply == nullptr) fail(std::string(method) + ": " + (error ? error->message : "?"));
  return reply;
}

// A private bus as the system bus, with logind played by dbusmock and one active session of
// ours (GetSessionByPID added to the template).
struct MockLogind {
  Child daemon{{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, true};
  std::string address = daemon.read_line();
  std::optional<Child> mock;
  GDBusConnection* bus = nullptr;

  explicit MockLogind(bool with_logind = true) {
    check(!address.empty(), "no bus address");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    ::unsetenv("XDG_SESSION_ID");
    GError* error = nullptr;
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    check(bus != nullptr, "connect to the private bus");
    if (!with_logind) return;
    mock.emplace(std::vector<std::string>{python(), "-m", "dbusmock", "--system", "--template",
                                          "logind"});
    check(pump_until(
              [&] {
                GVariant* r = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.login1"),
                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1'000, nullptr, nullptr);
                gboolean owned = FALSE;
                if (r != nullptr) {
                  g_variant_get(r, "(b)", &owned);
                  g_variant_unref(r);
                }
                return owned != FALSE;
              },
              std::chrono::seconds(20)),
          "dbusmock did not start");
    g_variant_unref(bus_call(bus, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                             "AddSession",
                             g_variant_new("(ssusb)", "4", "seat0", static_cast<guint32>(getuid()),
                                           "tester", TRUE)));
    g_variant_unref(bus_call(
        bus, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", "org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                      "ret = dbus.ObjectPath('/org/freedesktop/login1/session/4')")));
  }
  ~MockLogind() {
    if (bus != nullptr) g_object_unref(bus);
  }

  void set_locked_hint(bool locked) {
    g_variant_unref(bus_call(bus, "/org/freedesktop/login1/session/4",
                             "org.freedesktop.login1.Session", "SetLockedHint",
                             g_variant_new("(b)", locked)));
  }
  void lock_signal() {
    g_variant_unref(bus_call(bus, "/org/freedesktop/login1/session/4",
                             "org.freedesktop.login1.Session", "Lock", nullptr));
  }
  void prepare_for_sleep(bool starting) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_boolean(starting));
    g_variant_unref(bus_call(bus, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                             "EmitSignal",
                             g_variant_new("(sssav)", "org.freedesktop.login1.Manager",
                                           "PrepareForSleep", "b", &args)));
  }
};

std::atomic<int> g_callbacks{0};
void count_callback() { ++g_callbacks; }

TEST(SessionHelper, FollowsLogindsSessionState) {
  EXPECT_EXIT(
      run_case([] {
        MockLogind logind;
        check(tmbl_session_unlocked(), "an active session reads as unlocked");
        check(tmbl_login_session() == 4, "the session id is read");
        void* watch = tmbl_watch_session(count_callback);
        check(watch != nullptr, "watch handle");
        // The watch subscribes over its own asynchronous connection; give the match rules time
        // to reach the bus, or the first signal can go out before anyone listens.
        pump_until([] { return false; }, std::chrono::milliseconds(300));

        // Delivery, not latency, is checked here (the mock is a Python process on a shared
        // machine); the vault lock's one-second bound is checked below.
        logind.lock_signal();
        check(pump_until([] { return g_callbacks.load() == 1; }, std::chrono::seconds(5)),
              "Lock calls back");
        logind.set_locked_hint(true);
        check(pump_until([] { return g_callbacks.load() == 2; }, std::chrono::seconds(5)),
              "LockedHint calls back");
        check(!tmbl_session_unlocked(), "LockedHint reads as locked");
        logind.set_locked_hint(false);
        pump_until([] { return false; }, std::chrono::milliseconds(200));
        check(g_callbacks.load() == 2, "an unlock does not call back");
        check(tmbl_session_unlocked(), "unlocked again");

        logind.prepare_for_sleep(true);
        check(pump_until([] { return g_callbacks.load() == 3; }, std::chrono::seconds(5)),
              "PrepareForSleep(true) calls back");
        check(!tmbl_session_unlocked(), "locked while going to sleep");
        logind.prepare_for_sleep(false);
        check(pump_until([] { return tmbl_session_unlocked(); }, std::chrono::seconds(5)),
              "awake again");
        check(g_callbacks.load() == 3, "waking does not call back");

        tmbl_stop_session(watch);
        logind.lock_signal();
        pump_until([] { return false; }, std::chrono::milliseconds(200));
        check(g_callbacks.load() == 3, "nothing after the stop");
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST(SessionHelper, WithoutLogindTheSessionCountsAsUnlocked) {
  EXPECT_EXIT(
      run_case([] {
        MockLogind bus_only(false);
        check(tmbl_session_unlocked(), "unlocked without logind");
        check(tmbl_login_session() == 0, "no session id");
        void* watch = tmbl_watch_session(count_callback);
        check(watch != nullptr, "a handle that watches nothing");
        tmbl_stop_session(watch);
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST(SessionHelper, ASilentBusCostsAtMostASecond) {
  EXPECT_EXIT(
      run_case([] {
        // A socket that accepts and never says a word.
        char dir[] = "/tmp/tmbl-silent-XXXXXX";
        check(::mkdtemp(dir) != nullptr, "mkdtemp");
        const std::string path = std::string(dir) + "/bus";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        check(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
        check(::listen(listener, 4) == 0, "listen");
        const std::string address = "unix:path=" + path;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        const auto start = Clock::now();
        const bool unlocked = tmbl_session_unlocked();
        const auto took = Clock::now() - start;
        check(unlocked, "unlocked when the bus never answers");
        check(took < std::chrono::milliseconds(1'500), "bounded wait");
        // Connections waiting on the silent bus, taken off its queue.
        const auto take_connections = [listener] {
          int taken = 0;
          for (int peer; (peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(peer);
            ++taken;
          }
          return taken;
        };
        check(take_connections() >= 1, "the helper asked the silent bus");
        // Reached once: the next call does not try the bus, so it cannot wait on it again.
        (void)tmbl_session_unlocked();
        check(take_connections() == 0, "no second wait");
        const char* now = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        check(now != nullptr && std::string(now) != address, "the silent bus is not used again");
        GDBusConnection* other = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        check(other == nullptr, "other users fail at once");
        ::unlink(path.c_str());
        ::rmdir(dir);
      }),
      ::testing::ExitedWithCode(0), "");
}

// The whole path: an unlocked vault, the watch started by setup over the real helper, and the
// next command after a lock or a sleep.
void lock_within_a_second(const std::function<void(MockLogind&)>& event) {
  MockLogind logind;
  test::AppFixture fixture;
  fixture.os_session().source = [] { return tmbl_session_unlocked(); };
  auto services = fixture.services();
  services.start_session_watch = [](const commands::AppHandle& app) {
    return start_session_watch(app);
  };
  auto started = fixture.setup(std::move(services));
  check(started.has_value(), "setup");
  fixture.host().drain();
  check(fixture.state().session_watch_active.load(), "watch active");
  fixture.create_vault();
  fixture.unlock();
  check(!fixture.locked(), "unlocked");

  event(logind);
  check(pump_until([&] { return fixture.locked(); }, std::chrono::seconds(1)),
        "locked within 1 s");
  auto reply = fixture.invoke("vault_status");
  check(!reply && reply.error() == commands::kOsLockedText, "the next command answers locked");
}

TEST(SessionWatch, LockedHintLocksTheVault) {
  EXPECT_EXIT(
      run_case([] {
        lock_within_a_second([](MockLogind& logind) { logind.set_locked_hint(true); });
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST(SessionWatch, SleepLocksTheVault) {
  EXPECT_EXIT(
      run_case([] {
        lock_within_a_second([](MockLogind& logind) { logind.prepare_for_sleep(true); });
      }),
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamberlyn::shell
