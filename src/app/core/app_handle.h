// The application handle: what the application core reaches of the desktop host (the window
// `main`, page events, the pool for blocking work, the event loop) and of the operating
// system's login session, plus the state the host manages for the life of the process (the
// AppState and the worker handles that setup registers).
//
// The GTK host implements AppHost and the session helper OsSession; tests use recording
// doubles, so every command and the lock path run headless. AppHandle is a cheap copyable
// reference; copies share one managed state. Thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/uuid.h"

namespace tamberlyn::commands {

struct AppState;

// One filter of the open dialog: its name and the extensions it lists (without the dot; "*"
// lists every file).
struct OpenDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The file chosen in an open dialog: its local path, or none when the choice is not a local
// file (a remote location the dialog offered).
struct PickedFile {
  std::optional<std::filesystem::path> local_path;
};

// A desktop notification of an approval request that waits while the window is not focused: who
// asks for which item, and for which program or service. Names only, never a value.
struct ApprovalNotice {
  Uuid id;  // the approval request's
  std::string client_name;
  std::string record;
  std::string field;
  std::string target;  // the program's file name, or the first host of a send
  bool send = false;
  // Withdrawn by itself after this long: the request expires then.
  std::chrono::seconds lifetime{600};
};

// The desktop host as the core sees it. Implementations are thread-safe: the calls come from
// command tasks, the lock path and worker threads, and hand GTK work to the main thread.
class AppHost {
 public:
  virtual ~AppHost();

  // Whether the window `main` exists.
  virtual bool has_main_window() = 0;
  // Un-minimises, shows and focuses `main` when it exists; each step's failure is ignored.
  virtual void show_main_window() = 0;
  // Whether `main` exists and is the focused window, as the window system answers; false when
  // the query fails. Waits for the event loop: never called with a lock held.
  virtual bool is_main_window_focused() { return false; }
  // Sends the event to every listener of the page with a compact JSON payload.
  virtual std::expected<void, std::string> emit_event(std::string_view name,
                                                      std::string_view payload_json) = 0;
  // Clears the cookies, storage and caches of the web view of `main`: waits for the web view's
  // answer, or for at most `limit`.
  virtual std::expected<void, std::string> clear_browsing_data(
      std::optional<std::chrono::milliseconds> limit) = 0;
  // Runs `task` off the main thread, on the host's pool for command tasks.
  virtual void run_task(std::function<void()> task) = 0;
  // Runs `task` off the main thread on a lane that command tasks never fill: the lock task and
  // quitting, which must not queue behind commands waiting for a dialog or a peer. A host
  // without such a lane runs it as any task.
  virtual void run_lock_task(std::function<void()> task) { run_task(std::move(task)); }
  // Whether a status-bar host shows the tray's item: a StatusNotifierWatcher with a registered
  // host on the session bus. Without one the closed window is the only way out, and closing it
  // quits. Asks the bus with a bounded wait: never called with a lock held.
  virtual bool status_bar_shown() { return true; }
  // Posts the desktop notification of a waiting approval, replacing one of the same request;
  // its default action shows the window and opens the approval. Does not wait.
  virtual void post_approval_notice(const ApprovalNotice&) {}
  // Withdraws the notification of that request, or every one; nothing when none is shown.
  virtual void withdraw_approval_notice(const Uuid&) {}
  virtual void withdraw_approval_notices() {}
  // Asks the event loop to end with `code`; false when the loop can no longer be reached.
  virtual bool request_exit(int code) = 0;
  // The process arguments without the program name.
  virtual std::vector<std::string> arguments() = 0;
  // Shows the native folder chooser (no title, filters or starting folder) and waits for the
  // user: none when closed without a choice, an empty path for a choice that is not a local
  // folder. A host without one answers none.
  virtual std::optional<std::filesystem::path> pick_folder() { return std::nullopt; }
  // Shows the native open dialog (no title, starting folder or name) and waits until the user
  // closes it; none when cancelled. Called off the main thread. A host without dialogs answers
  // none.
  virtual std::optional<PickedFile> pick_file_to_open(const std::vector<OpenDialogFilter>& filters);
  // The open dialog titled `title`, waiting for the user: none when cancelled or when the choice
  // is not a local file. A host without dialogs answers none.
  virtual std::optional<std::filesystem::path> pick_titled_file_to_open(
      const std::string& title, const std::vector<OpenDialogFilter>& filters);
  // The save dialog titled `title` with `default_name` in its name box (overwriting a file asks
  // first), waiting for the user: none when cancelled. A host without dialogs answers none.
  virtual std::optional<std::filesystem::path> pick_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<OpenDialogFilter>& filters);
  // Opens an https address in the user's default browser. A host without one fails.
  virtual std::expected<void, std::string> open_url(const std::string& url);
};

// The login session as the session helper reports it.
class OsSession {
 public:
  virtual ~OsSession();
  // True when the user's login session is unlocked and on the console; false when unknown.
  virtual bool session_unlocked() = 0;
};

// A handle that setup registers besides AppState (the auto-lock worker, the broker server, the
// session watch); dropping it stops what it stands for.
class ManagedHandle {
 public:
  virtual ~ManagedHandle();
};

// Keeps any move-only value as a managed handle.
template <class T>
class ManagedValue final : public ManagedHandle {
 public:
  explicit ManagedValue(T value) : value_(std::move(value)) {}
  T& value() noexcept { return value_; }

 private:
  T value_;
};

class WeakAppHandle;

class AppHandle {
 public:
  AppHandle(std::shared_ptr<AppHost> host, std::shared_ptr<OsSession> os_session);

  AppHost& host() const noexcept;
  OsSession& os_session() const noexcept;

  // Registers the state; false (and nothing changes) when one is registered already.
  bool manage_state(std::shared_ptr<AppState> state) const;
  // The registered state, or null before setup registered it (or after it was dropped).
  [[nodiscard]] std::shared_ptr<AppState> state() const;
  // Keeps `handle` until drop_managed_state.
  void manage(std::unique_ptr<ManagedHandle> handle) const;
  // What the host does after the event loop ends: the handles are dropped, last registered
  // first, then the state. Idempotent.
  void drop_managed_state() const;

  // A reference that does not keep the managed state alive: for workers and callbacks that the
  // state itself owns.
  [[nodiscard]] WeakAppHandle weak() const;

 private:
  friend class WeakAppHandle;
  struct Shared;
  explicit AppHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  // The handle while the application lives.
  [[nodiscard]] std::optional<AppHandle> lock() const;

 private:
  friend class AppHandle;
  explicit WeakAppHandle(std::weak_ptr<AppHandle::Shared> shared) : shared_(std::move(shared)) {}
  std::weak_ptr<AppHandle::Shared> shared_;
};

// Shows the window `main` (show_main_window of the host); failures are ignored.
void show_main_window(const AppHandle& app);

// Checks the event name (ASCII letters, digits, '-', '/', ':' and '_'; not empty) and sends the
// event with `payload_json` (JSON null when empty) to every listener of the page. Callers ignore
// the error.
std::expected<void, std::string> emit_app_event(const AppHandle& app, std::string_view name,
                                                std::string_view payload_json = "null");

}  // namespace tamberlyn::commands
