// The desktop host on GTK: the application core's AppHost over the window `main`, the pools for
// blocking work (commands, and a lane of its own for the lock and quitting), the desktop
// notifications of waiting approvals and the GTK event loop, and the pasteboard over GTK's
// clipboard. Every GTK call is made on the main thread; the members may be called from any
// thread and hand the work over.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/app_handle.h"
#include "app/core/services.h"
#include "app/shell/task_pool.h"
#include "platform/gtk/clipboard.h"
#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/tray_indicator.h"
#include "platform/gtk/webview_window.h"

namespace tamberlyn::gui {

class GtkAppHost final : public commands::AppHost {
 public:
  GtkAppHost(GtkApplication* application, std::vector<std::string> arguments);
  ~GtkAppHost() override;

  // Main thread. The window the host stands for; null until set and after release_window.
  void set_window(std::unique_ptr<platform::gtk::WebViewWindow> window);
  [[nodiscard]] platform::gtk::WebViewWindow* window() const noexcept { return window_.get(); }
  void release_window();
  void set_tray(std::unique_ptr<platform::gtk::TrayIndicator> tray);
  // Any thread. The tray's words follow the vault's `ui_language` ("system" while it is locked)
  // as the page does: relabelled on the main thread when the language they show changes.
  void follow_vault_language(std::string_view ui_language);
  // Stops both pools: running tasks finish, queued ones are dropped. Idempotent.
  void stop_tasks();
  // The exit code that request_exit asked for.
  [[nodiscard]] int exit_code() const noexcept { return exit_code_.load(); }
  // Called on the main thread when an exit was asked for, before the loop ends.
  std::function<void()> on_exit_requested;
  // Called on the main thread when the user picked the notification of a waiting approval,
  // after the window was brought forward with the notification's activation token.
  std::function<void(const Uuid& approval_id)> on_approval_notice_chosen;

  bool has_main_window() override;
  void show_main_window() override;
  bool is_main_window_focused() override;
  std::expected<void, std::string> emit_event(std::string_view name,
                                              std::string_view payload_json) override;
  std::expected<void, std::string> clear_browsing_data(
      std::optional<std::chrono::milliseconds> limit) override;
  void run_task(std::function<void()> task) override;
  void run_lock_task(std::function<void()> task) override;
  bool status_bar_shown() override;
  void post_approval_notice(const commands::ApprovalNotice& notice) override;
  void withdraw_approval_notice(const Uuid& id) override;
  void withdraw_approval_notices() override;
  bool request_exit(int code) override;
  std::vector<std::string> arguments() override { return arguments_; }
  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<commands::PickedFile> pick_file_to_open(
      const std::vector<commands::OpenDialogFilter>& filters) override;
  std::optional<std::filesystem::path> pick_titled_file_to_open(
      const std::string& title, const std::vector<commands::OpenDialogFilter>& filters) override;
  std::optional<std::filesystem::path> pick_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<commands::OpenDialogFilter>& filters) override;
  std::expected<void, std::string> open_url(const std::string& url) override;

 private:
  // Runs `ask` (a dialog) on the main thread and waits for its answer for as long as the user
  // takes; none when the event loop ends first.
  std::optional<std::filesystem::path> ask_for_path(
      std::function<std::optional<std::filesystem::path>(GtkWindow*)> ask);

  GtkApplication* application_;
  std::vector<std::string> arguments_;
  std::unique_ptr<platform::gtk::WebViewWindow> window_;
  std::unique_ptr<platform::gtk::TrayIndicator> tray_;
  std::atomic<bool> has_window_{false};
  std::atomic<bool> loop_running_{true};
  std::atomic<int> exit_code_{0};
  std::mutex pool_mutex_;
  std::unique_ptr<shell::TaskPool> pool_;
  std::unique_ptr<shell::TaskPool> lock_lane_;
  // The notifications' language: the locale's, chosen once.
  std::string notice_language_;
  // The language the tray's words are in.
  std::mutex tray_language_mutex_;
  std::string tray_language_;
  // Main thread; made with the first notification.
  std::unique_ptr<platform::gtk::DesktopNotifications> notices_;
};

// The pasteboard of the copy command over GTK's clipboard; each call runs on the main thread.
class GtkPasteboard final : public commands::SecurePasteboard {
 public:
  GtkPasteboard();
  ~GtkPasteboard() override;
  // Whether the clipboard could be reached when the pasteboard was made.
  [[nodiscard]] bool ready() const noexcept { return clipboard_ != nullptr; }
  std::expected<std::optional<SecretBytes>, std::string> read_text() override;
  std::expected<void, std::string> write_text(std::span<const std::uint8_t> text) override;
  std::expected<void, std::string> write_image(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width,
                                               std::uint32_t height) override;
  std::expected<void, std::string> clear() override;

 private:
  std::shared_ptr<platform::gtk::SecretClipboard> clipboard_;
};

}  // namespace tamberlyn::gui
