// The window's web view with WebKit's own processes, under Xvfb.
#include "platform/gtk/webview_window.h"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tamberlyn::platform::gtk {
namespace {

// A child process of this one that runs `program`, or 0.
pid_t child_running(const std::string& program) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      std::error_code error;
      const auto exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe.filename() == program) return pid;
    }
  }
  return 0;
}

// As on a loaded machine, WebKit's network process gets no processor for a while: the clear
// waits for its answer, and only a clear with a limit gives up.
TEST(WebViewWindow, ClearingBrowsingDataWaitsForAStalledNetworkProcess) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
  auto window = WebViewWindow::create(application, WindowOptions{}, WindowCallbacks{});
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE((*window)->clear_browsing_data());  // starts the network process
  const pid_t network = child_running("WebKitNetworkProcess");
  ASSERT_GT(network, 0);

  ASSERT_EQ(::kill(network, SIGSTOP), 0);
  const auto limited = (*window)->clear_browsing_data(std::chrono::milliseconds(200));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), "browsing data not cleared in time");

  // Longer than any limit the start could have set.
  std::thread resume([network] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::kill(network, SIGCONT);
  });
  const auto cleared = (*window)->clear_browsing_data();
  resume.join();
  EXPECT_TRUE(cleared) << cleared.error();

  window->reset();
  g_object_unref(application);
}

}  // namespace
}  // namespace tamberlyn::platform::gtk
