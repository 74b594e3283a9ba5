// The window's web view with WebKit's own processes, under Xvfb.
#include "platform/gtk/webview_window.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/main_loop.h"

namespace tamberlyn::platform::gtk {
namespace {

// The child processes of this one that run `program`.
std::vector<pid_t> children_running(const std::string& program) {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      std::error_code error;
      const auto exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      if (!error && exe.filename() == program) found.push_back(pid);
    }
  }
  return found;
}

// A child process of this one that runs `program`, or 0.
pid_t child_running(const std::string& program) {
  const std::vector<pid_t> found = children_running(program);
  return found.empty() ? 0 : found.front();
}

// The program's one application: GTK's session registration goes once per process.
GtkApplication* shared_application() {
  static GtkApplication* application = []() -> GtkApplication* {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    GtkApplication* made = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(made), nullptr, &error)) {
      ADD_FAILURE() << (error != nullptr ? error->message : "not registered");
      g_clear_error(&error);
      g_object_unref(made);
      return nullptr;
    }
    return made;
  }();
  return application;
}

// As on a loaded machine, WebKit's network process gets no processor for a while: the clear
// waits for its answer, and only a clear with a limit gives up.
TEST(WebViewWindow, ClearingBrowsingDataWaitsForAStalledNetworkProcess) {
  GtkApplication* application = shared_application();
  ASSERT_NE(application, nullptr);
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
}

// As when the page's process dies under it (WebKit's software GL has crashed it under load):
// the window loads the page again in a new process instead of staying blank.
TEST(WebViewWindow, LoadsThePageAgainWhenItsProcessCrashes) {
  GtkApplication* application = shared_application();
  ASSERT_NE(application, nullptr);
  auto window = WebViewWindow::create(application, WindowOptions{}, WindowCallbacks{});
  ASSERT_TRUE(window) << window.error();
  int loads = 0;
  g_signal_connect((*window)->view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                   }),
                   &loads);
  ASSERT_TRUE(test::pump_until([&] { return loads == 1; }, std::chrono::seconds(60)));
  // Every page process there is, so that the page's own is among them.
  const std::vector<pid_t> first = children_running("WebKitWebProcess");
  ASSERT_FALSE(first.empty());
  for (const pid_t pid : first) ASSERT_EQ(::kill(pid, SIGKILL), 0);

  ASSERT_TRUE(test::pump_until([&] { return loads == 2; }, std::chrono::seconds(60)));
  const pid_t second = child_running("WebKitWebProcess");
  EXPECT_GT(second, 0);
  EXPECT_EQ(std::find(first.begin(), first.end(), second), first.end());

  window->reset();
}

}  // namespace
}  // namespace tamberlyn::platform::gtk
