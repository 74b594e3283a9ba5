// The status-bar item against a desktop panel's watcher in a process of its own.
#include "platform/gtk/tray_indicator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace tamberlyn::platform::gtk {
namespace {

// The test set's fake StatusNotifierWatcher: prints READY, then "ITEM <name> <path>" for each
// item registered with it.
class WatcherProcess {
 public:
  WatcherProcess() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      execl(TAMBERLYN_DEBIAN_PYTHON, TAMBERLYN_DEBIAN_PYTHON,
            TAMBERLYN_SOURCE_DIR "/tests/gui/fake_watcher.py", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~WatcherProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next line it prints, running this thread's main loop meanwhile; empty when it printed
  // none within `limit`.
  std::string next_line(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (const auto at = text_.find('\n'); at != std::string::npos) {
        std::string line = text_.substr(0, at);
        text_.erase(0, at + 1);
        return line;
      }
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 10) == 1) {
        char bytes[256];
        const ssize_t n = read(out_, bytes, sizeof bytes);
        if (n <= 0) return {};
        text_.append(bytes, static_cast<std::size_t>(n));
      }
    }
    return {};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

// GLib's task threads kept busy for two seconds, as at a loaded start-up.
void occupy_task_threads(int tasks) {
  for (int i = 0; i < tasks; ++i) {
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_run_in_thread(
        task, +[](GTask* t, gpointer, gpointer, GCancellable*) {
          g_usleep(2 * G_USEC_PER_SEC);
          g_task_return_boolean(t, TRUE);
        });
    g_object_unref(task);
  }
}

// The library asks for its bus on GLib's task threads and watches the watcher's name on its
// own; with those threads busy the name's answer came first and the item never registered.
TEST(TrayIndicator, RegistersWithTheWatcherWhenTaskThreadsAreBusyAtStart) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // The program's session bus is up before its tray is made.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  for (const int busy : {0, 20}) {
    SCOPED_TRACE(busy);
    WatcherProcess watcher;
    ASSERT_EQ(watcher.next_line(std::chrono::seconds(60)), "READY");
    occupy_task_threads(busy);
    TrayOptions options;
    options.id = "tmbl_tray_test_" + std::to_string(busy);
    options.title = "Tray test";
    options.icon_name = "dialog-information";
    options.items = {{"open", "Open"}};
    auto tray = TrayIndicator::create(std::move(options), [](const std::string&) {});
    ASSERT_TRUE(tray) << tray.error();
    const std::string line = watcher.next_line(std::chrono::seconds(60));
    EXPECT_EQ(line.rfind("ITEM ", 0), 0u) << "the item never registered: " << line;
    tray->reset();
  }
  g_object_unref(bus);
}

}  // namespace
}  // namespace tamberlyn::platform::gtk
