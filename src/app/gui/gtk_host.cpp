#include "app/gui/gtk_host.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "app/core/lock.h"
#include "app/shell/approval_notice.h"
#include "app/shell/tray.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/tray_indicator.h"

namespace tamberlyn::gui {

namespace {

using platform::gtk::on_main_thread;
using platform::gtk::post_to_main;
using platform::gtk::run_on_main;

constexpr std::string_view kMainThreadTimeoutText = "the window did not answer in time";
constexpr std::size_t kCommandThreads = 4;
constexpr std::string_view kNoClipboardText = "no clipboard";

}  // namespace

GtkAppHost::GtkAppHost(GtkApplication* application, std::vector<std::string> arguments)
    : application_(application),
      arguments_(std::move(arguments)),
      pool_(std::make_unique<shell::TaskPool>(kCommandThreads)),
      lock_lane_(std::make_unique<shell::TaskPool>(1, "tamberlyn-lock")),
      notice_language_(shell::tray_language()),
      tray_language_(shell::tray_language()) {}

GtkAppHost::~GtkAppHost() {
  stop_tasks();
  tray_.reset();
  release_window();
}

void GtkAppHost::set_window(std::unique_ptr<platform::gtk::WebViewWindow> window) {
  window_ = std::move(window);
  has_window_.store(window_ != nullptr);
}

void GtkAppHost::release_window() {
  has_window_.store(false);
  if (notices_) notices_->withdraw_all();
  notices_.reset();
  window_.reset();
}

void GtkAppHost::set_tray(std::unique_ptr<platform::gtk::TrayIndicator> tray) {
  tray_ = std::move(tray);
}

void GtkAppHost::follow_vault_language(std::string_view ui_language) {
  std::string language = shell::tray_language_for_vault(ui_language);
  const shell::TrayLabels labels = shell::tray_labels(language);
  std::vector<platform::gtk::TrayItem> items = {
      {std::string(shell::kTrayOpenId), std::string(labels.open)},
      {std::string(shell::kTrayLockId), std::string(labels.lock)},
      {std::string(shell::kTrayQuitId), std::string(labels.quit)}};
  auto relabel = [this, items = std::move(items)] {
    if (tray_) tray_->set_labels(items);
  };
  // Handed over under the mutex, so that the main thread relabels in the order of the changes.
  std::lock_guard lock(tray_language_mutex_);
  if (language == tray_language_) return;
  tray_language_ = std::move(language);
  if (on_main_thread()) {
    relabel();
  } else {
    post_to_main(std::move(relabel));
  }
}

void GtkAppHost::stop_tasks() {
  std::unique_ptr<shell::TaskPool> pool;
  std::unique_ptr<shell::TaskPool> lane;
  {
    std::lock_guard lock(pool_mutex_);
    pool = std::move(pool_);
    lane = std::move(lock_lane_);
  }
  pool.reset();
  lane.reset();
}

bool GtkAppHost::has_main_window() { return has_window_.load(); }

void GtkAppHost::show_main_window() {
  auto show = [this] {
    if (window_) window_->show_and_focus();
  };
  if (on_main_thread()) {
    show();
  } else {
    post_to_main(show);
  }
}

bool GtkAppHost::is_main_window_focused() {
  auto focused = std::make_shared<std::atomic<bool>>(false);
  const bool answered = run_on_main([this, focused] {
    if (window_ == nullptr) return;
    GtkWindow* window = window_->window();
    focused->store(gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window));
  });
  return answered && focused->load();
}

std::expected<void, std::string> GtkAppHost::emit_event(std::string_view name,
                                                        std::string_view payload_json) {
  // Every lock ends here: the locked vault tells no language, the locale does.
  if (name == commands::kVaultLockedEvent) follow_vault_language("system");
  if (!has_window_.load()) return std::unexpected(std::string("main window unavailable"));
  auto emit = [this, name = std::string(name), payload = SecretString(payload_json)] {
    if (window_) window_->emit_event(name, payload);
  };
  if (on_main_thread()) {
    emit();
  } else {
    post_to_main(std::move(emit));
  }
  return {};
}

std::expected<void, std::string> GtkAppHost::clear_browsing_data(
    std::optional<std::chrono::milliseconds> limit) {
  auto result = std::make_shared<std::expected<void, std::string>>(
      std::unexpected(std::string(kMainThreadTimeoutText)));
  const bool done = run_on_main([this, result, limit] {
    if (!window_) {
      *result = std::unexpected(std::string("main window unavailable"));
      return;
    }
    *result = window_->clear_browsing_data(limit);
  });
  if (!done) return std::unexpected(std::string(kMainThreadTimeoutText));
  return *result;
}

std::expected<void, std::string> GtkAppHost::open_url(const std::string& url) {
  auto result = std::make_shared<std::expected<void, std::string>>(
      std::unexpected(std::string(kMainThreadTimeoutText)));
  const bool done = run_on_main([url, result] { *result = platform::gtk::open_uri(url); });
  if (!done) return std::unexpected(std::string(kMainThreadTimeoutText));
  return *result;
}

void GtkAppHost::run_task(std::function<void()> task) {
  std::lock_guard lock(pool_mutex_);
  if (pool_) pool_->submit(std::move(task));
}

void GtkAppHost::run_lock_task(std::function<void()> task) {
  std::lock_guard lock(pool_mutex_);
  if (lock_lane_) lock_lane_->submit(std::move(task));
}

bool GtkAppHost::status_bar_shown() { return platform::gtk::status_notifier_host_registered(); }

void GtkAppHost::post_approval_notice(const commands::ApprovalNotice& notice) {
  const shell::ApprovalNoticeText text = shell::approval_notice_text(notice_language_, notice);
  platform::gtk::DesktopNotice posted{notice.id.to_string(), text.title, text.body, text.action,
                                      notice.lifetime};
  post_to_main([this, posted = std::move(posted)] {
    if (!window_) return;
    if (!notices_) {
      notices_ = std::make_unique<platform::gtk::DesktopNotifications>(
          platform::gtk::NotifierIdentity{"Tamberlyn", "com.wendrop.tamberlyn",
                                          "com.wendrop.tamberlyn"},
          [this](const std::string& key, const std::string& token) {
            auto id = Uuid::parse(key);
            if (!id || !window_) return;
            window_->show_and_focus(token);
            if (on_approval_notice_chosen) on_approval_notice_chosen(*id);
          });
    }
    notices_->post(posted);
  });
}

void GtkAppHost::withdraw_approval_notice(const Uuid& id) {
  post_to_main([this, key = id.to_string()] {
    if (notices_) notices_->withdraw(key);
  });
}

void GtkAppHost::withdraw_approval_notices() {
  auto withdraw = [this] {
    if (notices_) notices_->withdraw_all();
  };
  if (on_main_thread()) {
    withdraw();
  } else {
    post_to_main(withdraw);
  }
}

bool GtkAppHost::request_exit(int code) {
  if (!loop_running_.load()) return false;
  exit_code_.store(code);
  post_to_main([this] {
    if (!loop_running_.exchange(false)) return;
    if (on_exit_requested) on_exit_requested();
    g_application_quit(G_APPLICATION(application_));
  });
  return true;
}

std::optional<std::filesystem::path> GtkAppHost::pick_folder() {
  struct Choice {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<std::filesystem::path> folder;
  };
  auto choice = std::make_shared<Choice>();
  auto ask = [this, choice] {
    GtkWindow* parent = window_ ? window_->window() : nullptr;
    auto folder = platform::gtk::pick_folder(parent);
    std::lock_guard lock(choice->mutex);
    choice->folder = std::move(folder);
    choice->done = true;
    choice->done_cv.notify_all();
  };
  if (on_main_thread()) {
    ask();
  } else {
    post_to_main(ask);
  }
  // The user may take as long as they like; only the end of the event loop ends the wait.
  std::unique_lock lock(choice->mutex);
  while (!choice->done) {
    if (!loop_running_.load()) return std::nullopt;
    choice->done_cv.wait_for(lock, std::chrono::milliseconds(250));
  }
  return std::move(choice->folder);
}

std::optional<commands::PickedFile> GtkAppHost::pick_file_to_open(
    const std::vector<commands::OpenDialogFilter>& filters) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<commands::PickedFile> picked;
  };
  auto outcome = std::make_shared<Outcome>();
  std::vector<platform::gtk::FileFilter> gtk_filters;
  for (const commands::OpenDialogFilter& filter : filters) {
    gtk_filters.push_back({filter.name, filter.extensions});
  }
  auto show = [this, outcome, gtk_filters = std::move(gtk_filters)] {
    GtkWindow* parent = window_ ? window_->window() : nullptr;
    std::optional<platform::gtk::OpenChoice> choice =
        platform::gtk::choose_file_to_open(parent, gtk_filters);
    std::lock_guard lock(outcome->mutex);
    if (choice) outcome->picked = commands::PickedFile{std::move(choice->local_path)};
    outcome->done = true;
    outcome->done_cv.notify_all();
  };
  if (on_main_thread()) {
    show();
    return outcome->picked;
  }
  post_to_main(std::move(show));
  // The user may take any time; only an event loop that has ended stops the wait.
  std::unique_lock lock(outcome->mutex);
  while (!outcome->done_cv.wait_for(lock, std::chrono::milliseconds(250),
                                    [&] { return outcome->done; })) {
    if (!loop_running_.load()) return std::nullopt;
  }
  return outcome->picked;
}

std::optional<std::filesystem::path> GtkAppHost::ask_for_path(
    std::function<std::optional<std::filesystem::path>(GtkWindow*)> ask) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<std::filesystem::path> path;
  };
  auto answer = std::make_shared<Answer>();
  auto show = [this, answer, ask = std::move(ask)] {
    GtkWindow* parent = window_ ? window_->window() : nullptr;
    auto path = ask(parent);
    std::lock_guard lock(answer->mutex);
    answer->path = std::move(path);
    answer->done = true;
    answer->done_cv.notify_all();
  };
  if (on_main_thread()) {
    show();
    return std::move(answer->path);
  }
  post_to_main(std::move(show));
  std::unique_lock lock(answer->mutex);
  while (!answer->done_cv.wait_for(lock, std::chrono::milliseconds(250),
                                   [&] { return answer->done; })) {
    if (!loop_running_.load()) return std::nullopt;
  }
  return std::move(answer->path);
}

namespace {

std::vector<platform::gtk::FileFilter> gtk_file_filters(
    const std::vector<commands::OpenDialogFilter>& filters) {
  std::vector<platform::gtk::FileFilter> out;
  for (const commands::OpenDialogFilter& filter : filters) {
    out.push_back({filter.name, filter.extensions});
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> GtkAppHost::pick_titled_file_to_open(
    const std::string& title, const std::vector<commands::OpenDialogFilter>& filters) {
  return ask_for_path([title, filters = gtk_file_filters(filters)](GtkWindow* parent) {
    return platform::gtk::pick_file_to_open(parent, title, filters);
  });
}

std::optional<std::filesystem::path> GtkAppHost::pick_file_to_save(
    const std::string& title, const std::string& default_name,
    const std::vector<commands::OpenDialogFilter>& filters) {
  return ask_for_path(
      [title, default_name, filters = gtk_file_filters(filters)](GtkWindow* parent) {
        return platform::gtk::pick_file_to_save(parent, title, default_name, filters);
      });
}

GtkPasteboard::GtkPasteboard() {
  run_on_main([this] { clipboard_ = std::make_shared<platform::gtk::SecretClipboard>(); });
}

GtkPasteboard::~GtkPasteboard() {
  // The clipboard object belongs to the main thread; its last reference goes there.
  auto clipboard = std::move(clipboard_);
  if (clipboard) run_on_main([clipboard]() mutable { clipboard.reset(); });
}

std::expected<std::optional<SecretBytes>, std::string> GtkPasteboard::read_text() {
  if (!clipboard_) return std::unexpected(std::string(kNoClipboardText));
  auto text = std::make_shared<std::optional<SecretBytes>>();
  if (!run_on_main([clipboard = clipboard_, text] { *text = clipboard->read_text(); })) {
    return std::unexpected(std::string(kMainThreadTimeoutText));
  }
  return std::move(*text);
}

std::expected<void, std::string> GtkPasteboard::write_text(std::span<const std::uint8_t> text) {
  if (!clipboard_) return std::unexpected(std::string(kNoClipboardText));
  auto copy = std::make_shared<SecretBytes>(text);
  auto written = std::make_shared<std::atomic<bool>>(false);
  if (!run_on_main([clipboard = clipboard_, copy, written] {
        written->store(clipboard->write_secret_text(copy->span()));
        copy->clear();
      })) {
    return std::unexpected(std::string(kMainThreadTimeoutText));
  }
  if (!written->load()) return std::unexpected(std::string("clipboard refused the text"));
  return {};
}

std::expected<void, std::string> GtkPasteboard::write_image(std::span<const std::uint8_t> rgba,
                                                            std::uint32_t width,
                                                            std::uint32_t height) {
  if (!clipboard_) return std::unexpected(std::string(kNoClipboardText));
  auto copy = std::make_shared<SecretBytes>(rgba);
  auto written = std::make_shared<std::atomic<bool>>(false);
  if (!run_on_main([clipboard = clipboard_, copy, written, width, height] {
        written->store(clipboard->write_secret_image(copy->span(), width, height));
        copy->clear();
      })) {
    return std::unexpected(std::string(kMainThreadTimeoutText));
  }
  if (!written->load()) return std::unexpected(std::string("clipboard refused the image"));
  return {};
}

std::expected<void, std::string> GtkPasteboard::clear() {
  if (!clipboard_) return std::unexpected(std::string(kNoClipboardText));
  if (!run_on_main([clipboard = clipboard_] { clipboard->clear(); })) {
    return std::unexpected(std::string(kMainThreadTimeoutText));
  }
  return {};
}

}  // namespace tamberlyn::gui
