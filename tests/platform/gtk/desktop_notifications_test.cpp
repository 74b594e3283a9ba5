// Desktop notifications against python3-dbusmock's notification daemon on the test's session
// bus: a notice that outlives its lifetime unanswered is withdrawn by itself, one still within
// its lifetime stays until it is withdrawn.
#include "platform/gtk/desktop_notifications.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/main_loop.h"

namespace tamberlyn::platform::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// dbusmock playing the daemon, logging every call it answers to a file.
class NotificationDaemon {
 public:
  NotificationDaemon() {
    char dir[] = "/tmp/tmbl-notices-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    log_ = dir_ / "calls.log";
    pid_ = fork();
    if (pid_ == 0) {
      execl(TAMBERLYN_DEBIAN_PYTHON, TAMBERLYN_DEBIAN_PYTHON, "-m", "dbusmock", "--template",
            "notification_daemon", "-l", log_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }
  ~NotificationDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (bus_) g_object_unref(bus_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Waits for the daemon's name, then gives it a CloseNotification that takes the protocol's
  // unsigned id (the template's takes a signed one).
  bool ready() {
    if (!bus_) return false;
    if (!test::pump_until([&] { return owned(); }, 30s)) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kName, kPath, "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", kName, "CloseNotification", "u", "",
                      "self.EmitSignal('', 'NotificationClosed', 'uu', [args[0], 3])"),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  std::string calls() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool called(const std::string& call) const { return calls().find(call) != std::string::npos; }

 private:
  bool owned() {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has != FALSE;
  }

  std::filesystem::path dir_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  GDBusConnection* bus_ = nullptr;
};

TEST(DesktopNotifications, AnUnansweredNoticeGoesWhenItsLifetimeIsOver) {
  NotificationDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  DesktopNotifications notices({"Tamberlyn", "tamberlyn", "tamberlyn"},
                               [](const std::string&, const std::string&) {});
  notices.post({"short", "Title", "Body", "Open", 1s});
  ASSERT_TRUE(test::pump_until([&] { return daemon.called("Notify"); }, 30s)) << daemon.calls();
  notices.post({"long", "Title", "Body", "Open", 600s});
  // The daemon numbers its notifications from 1: the short one is 1, the long one 2.
  EXPECT_TRUE(test::pump_until([&] { return daemon.called("CloseNotification 1"); }, 30s))
      << daemon.calls();
  // Past the short one's lifetime, the long one is still shown.
  test::pump_until([] { return false; }, 1500ms);
  EXPECT_FALSE(daemon.called("CloseNotification 2")) << daemon.calls();
  notices.withdraw("long");
  EXPECT_TRUE(test::pump_until([&] { return daemon.called("CloseNotification 2"); }, 30s))
      << daemon.calls();
}

}  // namespace
}  // namespace tamberlyn::platform::gtk
