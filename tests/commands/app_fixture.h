// The application core headless: a recording desktop host, a login session that can be locked
// on command, recording stand-ins for the broker, relay and pasteboard, and a fixture that runs
// setup_app over a private data directory with an in-memory keychain and a manual clock.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

#include "app/core/app_handle.h"
#include "app/core/dispatch.h"
#include "app/core/lock.h"
#include "app/core/setup.h"
#include "app/core/state.h"
#include "common/json.h"
#include "common/poison_mutex.h"
#include "support/command_stand_ins.h"
#include "support/memory_keychain.h"
#include "support/task_threads.h"
#include "support/temp_dir.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::test {

using namespace tamberlyn::commands;

// A log that several doubles write to, so a test can see the order of their calls.
class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t count(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(entries_.begin(), entries_.end(), entry));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The desktop host: records events and window calls, runs tasks on threads of its own.
class RecordingHost final : public AppHost {
 public:
  explicit RecordingHost(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  ~RecordingHost() override { tasks_.drain(); }

  std::atomic<bool> main_window{true};
  // What the focus query answers (only with the window present).
  std::atomic<bool> focused{true};
  std::atomic<bool> fail_clear{false};
  std::atomic<bool> fail_emit{false};
  std::atomic<bool> throw_on_emit{false};
  std::atomic<int> shows{0};
  std::atomic<int> clears{0};
  std::vector<std::string> process_arguments;

  bool has_main_window() override { return main_window.load(); }
  bool is_main_window_focused() override { return main_window.load() && focused.load(); }
  void show_main_window() override {
    ++shows;
    log_->add("show");
  }
  std::expected<void, std::string> emit_event(std::string_view name,
                                              std::string_view payload) override {
    if (throw_on_emit.load()) throw std::runtime_error("emit");
    if (fail_emit.load()) return std::unexpected(std::string("emit failed"));
    log_->add("event:" + std::string(name) + ":" + std::string(payload));
    if (on_emit) on_emit(name, payload);
    return {};
  }
  // Runs on the emitting thread after each recorded event; set before the events it watches.
  std::function<void(std::string_view name, std::string_view payload)> on_emit;
  std::expected<void, std::string> clear_browsing_data(
      std::optional<std::chrono::milliseconds>) override {
    if (fail_clear.load()) return std::unexpected(std::string("browsing data"));
    ++clears;
    return {};
  }
  void run_task(std::function<void()> task) override { tasks_.run(std::move(task)); }
  // The lock lane: tasks of their own threads too, counted so a test sees which lane ran them.
  std::atomic<int> lock_lane_tasks{0};
  void run_lock_task(std::function<void()> task) override {
    ++lock_lane_tasks;
    tasks_.run(std::move(task));
  }
  // Whether a status-bar host shows the tray's item; asking is logged.
  std::atomic<bool> status_bar{true};
  bool status_bar_shown() override {
    log_->add("status-bar?");
    return status_bar.load();
  }
  void post_approval_notice(const ApprovalNotice& notice) override {
    log_->add("notice:" + notice.id.to_string() + ":" + notice.client_name + ":" + notice.record +
              " / " + notice.field + ":" + notice.target + (notice.send ? ":send" : ":run"));
  }
  void withdraw_approval_notice(const Uuid& id) override {
    log_->add("notice-withdrawn:" + id.to_string());
  }
  void withdraw_approval_notices() override { log_->add("notices-withdrawn"); }
  std::atomic<bool> loop_gone{false};
  bool request_exit(int code) override {
    log_->add("exit:" + std::to_string(code));
    return !loop_gone.load();
  }
  std::vector<std::string> arguments() override { return process_arguments; }
  // What the folder chooser answers; unset: closed without a choice.
  std::function<std::optional<std::filesystem::path>()> folder_choice;
  std::atomic<int> folder_picks{0};
  std::optional<std::filesystem::path> pick_folder() override {
    ++folder_picks;
    return folder_choice ? folder_choice() : std::nullopt;
  }

  // The open dialog's stand-in: answers `next_pick` (none: cancelled) after running
  // `while_dialog_open`, and keeps the filters it was shown.
  std::optional<PickedFile> next_pick;
  std::function<void()> while_dialog_open;
  std::vector<OpenDialogFilter> dialog_filters;
  std::atomic<int> dialogs{0};
  std::optional<PickedFile> pick_file_to_open(
      const std::vector<OpenDialogFilter>& filters) override {
    ++dialogs;
    dialog_filters = filters;
    if (while_dialog_open) while_dialog_open();
    return next_pick;
  }

  // The titled open and the save dialogs' stand-in: answers `next_path` (none: cancelled) and
  // keeps what it was shown.
  std::optional<std::filesystem::path> next_path;
  std::string dialog_title;
  std::string dialog_default_name;
  std::optional<std::filesystem::path> pick_titled_file_to_open(
      const std::string& title, const std::vector<OpenDialogFilter>& filters) override {
    ++dialogs;
    dialog_title = title;
    dialog_filters = filters;
    return next_path;
  }
  std::optional<std::filesystem::path> pick_file_to_save(
      const std::string& title, const std::string& default_name,
      const std::vector<OpenDialogFilter>& filters) override {
    ++dialogs;
    dialog_title = title;
    dialog_default_name = default_name;
    dialog_filters = filters;
    return next_path;
  }
  // The addresses the browser was asked to open; fail_open makes it fail.
  std::vector<std::string> opened_urls;
  std::atomic<bool> fail_open{false};
  std::expected<void, std::string> open_url(const std::string& url) override {
    if (fail_open.load()) return std::unexpected(std::string("no browser"));
    opened_urls.push_back(url);
    return {};
  }

  // Joins every task started so far, and those they started.
  void drain() { tasks_.drain(); }

 private:
  std::shared_ptr<CallLog> log_;
  TaskThreads tasks_;
};

class FakeOsSession final : public OsSession {
 public:
  std::atomic<bool> unlocked{true};
  // When set, asked instead of `unlocked` (a real session helper).
  std::function<bool()> source;
  bool session_unlocked() override { return source ? source() : unlocked.load(); }
};

class RecordingBroker final : public BrokerPort {
 public:
  explicit RecordingBroker(std::shared_ptr<CallLog> log, std::uint64_t epoch)
      : log_(std::move(log)), epoch_(epoch) {}
  std::atomic<bool> fail{false};
  std::atomic<bool> throw_on_replace{false};

  std::expected<void, std::string> replace_session_token(std::uint64_t lock_epoch) override {
    if (throw_on_replace.load()) throw std::runtime_error("broker");
    if (fail.load()) return std::unexpected(std::string("broker"));
    epoch_.store(lock_epoch);
    log_->add("broker:" + std::to_string(lock_epoch));
    return {};
  }
  void reset_rate_window() override { log_->add("broker-window"); }
  std::optional<std::uint64_t> session_lock_epoch() override { return epoch_.load(); }

 private:
  std::shared_ptr<CallLog> log_;
  std::atomic<std::uint64_t> epoch_;
};

class RecordingRelay final : public RelayPort {
 public:
  explicit RecordingRelay(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::atomic<bool> throw_on_revoke{false};

  void remove_project_grants(const std::optional<Uuid>& project,
                             const std::optional<Uuid>& connection) override {
    if (throw_on_revoke.load()) throw std::runtime_error("relay");
    log_->add(std::string("relay:revoke") + (project || connection ? ":filtered" : ":all"));
  }
  void stop_all_ai_activity() override { log_->add("relay:stop-all"); }
  relay::RelayQueues* queues() noexcept override { return &queues_; }

 private:
  std::shared_ptr<CallLog> log_;
  relay::RelayQueues queues_;
};

// A pasteboard whose reads and clears can fail; it logs its clears.
class FaultPasteboard final : public SecurePasteboard {
 public:
  struct Shared {
    std::mutex mutex;
    std::optional<std::string> text;
    // The last image written: its pixels and size.
    std::optional<std::vector<std::uint8_t>> image;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    int failing_clears = 0;
    bool fail_writes = false;
    int clears = 0;
    int writes = 0;
    // Run once, before the next write, outside this mutex.
    std::function<void()> before_write;
  };
  FaultPasteboard(std::shared_ptr<Shared> shared, std::shared_ptr<CallLog> log)
      : shared_(std::move(shared)), log_(std::move(log)) {}

  std::expected<std::optional<SecretBytes>, std::string> read_text() override {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->text) return std::optional<SecretBytes>();
    return std::optional<SecretBytes>(SecretBytes(as_bytes(*shared_->text)));
  }
  std::expected<void, std::string> write_text(std::span<const std::uint8_t> text) override {
    run_before_write();
    std::lock_guard lock(shared_->mutex);
    ++shared_->writes;
    shared_->image.reset();
    shared_->text = std::string(text.begin(), text.end());
    if (shared_->fail_writes) return std::unexpected(std::string("write failed"));
    return {};
  }
  std::expected<void, std::string> write_image(std::span<const std::uint8_t> rgba,
                                               std::uint32_t width,
                                               std::uint32_t height) override {
    run_before_write();
    std::lock_guard lock(shared_->mutex);
    ++shared_->writes;
    shared_->text.reset();
    shared_->image.emplace(rgba.begin(), rgba.end());
    shared_->image_width = width;
    shared_->image_height = height;
    if (shared_->fail_writes) return std::unexpected(std::string("write failed"));
    return {};
  }
  std::expected<void, std::string> clear() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failing_clears > 0) {
      --shared_->failing_clears;
      return std::unexpected(std::string("clear failed"));
    }
    ++shared_->clears;
    shared_->text.reset();
    shared_->image.reset();
    log_->add("pasteboard:clear");
    return {};
  }

 private:
  void run_before_write() {
    std::function<void()> hook;
    {
      std::lock_guard lock(shared_->mutex);
      hook = std::exchange(shared_->before_write, nullptr);
    }
    if (hook) hook();
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<CallLog> log_;
};

// Leaves the mutex poisoned: a holder that unwinds by an exception.
template <class T>
void poison(PoisonMutex<T>& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
}

inline constexpr std::string_view kVaultLockedEntry = "event:tamberlyn://vault-locked:null";

// A process holding `flock -n` on a file until it is dropped (the whole process group).
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& file) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const std::string path = file.string();
    const char* argv[] = {"flock", "-n", path.c_str(), "-c", "echo held; exec sleep 60", nullptr};
    if (::posix_spawnp(&pid_, "flock", &actions, &attr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipefd[1]);
    char buffer[16] = {};
    std::size_t got = 0;
    while (pid_ > 0 && got < 5) {
      const ssize_t n = ::read(pipefd[0], buffer + got, 5 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    held_ = got == 5 && std::string(buffer, 5) == "held\n";
    ::close(pipefd[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// setup_app over a private data directory.
class AppFixture {
 public:
  AppFixture()
      : log_(std::make_shared<CallLog>()),
        keychain_(std::make_shared<test::MemoryKeychain>()),
        host_(std::make_shared<RecordingHost>(log_)),
        os_session_(std::make_shared<FakeOsSession>()),
        app_(host_, os_session_),
        pasteboard_(std::make_shared<FaultPasteboard::Shared>()) {}

  ~AppFixture() {
    host_->drain();
    app_.drop_managed_state();
    host_->drain();
  }

  // The auto-lock worker's tick: long unless a test wants the worker to act.
  std::chrono::nanoseconds auto_lock_tick = std::chrono::hours(1);
  // Whether the program counts as installed (read at setup).
  bool installed = false;
  // Where launch at login keeps its entry.
  std::filesystem::path autostart_dir() const { return tmp_.path() / "autostart"; }

  // The services: the defaults with recording doubles and the manual clock.
  AppServices services() {
    AppServices s = default_app_services(keychain_);
    s.dirs = platform::DirsEnvironment{data_home().string(), std::nullopt};
    s.login_session.boot_id_path = tmp_.path() / "no-boot-id";
    s.login_session.cgroup_path = tmp_.path() / "no-cgroup";
    s.monotonic_clock = &clock_;
    s.wall_clock = &wall_clock_;
    s.kdf_policy = test::test_kdf_policy();
    s.auto_lock_tick = auto_lock_tick;
    s.launch_at_login = std::make_shared<platform::XdgAutostart>(
        autostart_dir(), tmp_.path() / "bin" / "tamberlyn", std::string(kAutostartArgument));
    s.installed = installed;
    s.create_broker_runtime =
        [this](const std::filesystem::path&,
               std::uint64_t epoch) -> std::expected<std::shared_ptr<BrokerPort>, std::string> {
      log_->add("create-broker:" + std::to_string(epoch));
      broker_ = std::make_shared<RecordingBroker>(log_, epoch);
      return broker_;
    };
    s.open_general_pasteboard =
        [this]() -> std::expected<std::unique_ptr<SecurePasteboard>, std::string> {
      log_->add("pasteboard");
      return std::make_unique<FaultPasteboard>(pasteboard_, log_);
    };
    s.start_execution_runtime =
        [this](std::shared_ptr<SharedVault>,
               const AppHandle&) -> std::expected<std::shared_ptr<RelayPort>, std::string> {
      log_->add("relay");
      relay_ = std::make_shared<RecordingRelay>(log_);
      return relay_;
    };
    return s;
  }

  std::expected<void, std::string> setup() { return setup(services()); }
  std::expected<void, std::string> setup(AppServices s) { return setup_app(app_, std::move(s)); }

  // Runs setup and fails the test when it fails.
  void start() {
    auto started = setup();
    ASSERT_TRUE(started) << started.error();
    host_->drain();
    log_->clear();
  }

  // As at the process's end: everything registered is dropped, and the state is gone, vault.lock
  // with it. A worker that held the state a moment longer (a loaded machine) has let go by the
  // return, so a setup that follows never finds the lock taken.
  void stop() {
    host_->drain();
    const std::weak_ptr<AppState> held = app_.state();
    app_.drop_managed_state();
    for (int i = 0; i < 2000 && !held.expired(); ++i) {
      host_->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host_->drain();
    ASSERT_TRUE(held.expired()) << "the application state outlived its release";
  }

  // The process ends and starts again over the same data directory and keychain.
  void restart() {
    stop();
    start();
  }

  const AppHandle& app() const { return app_; }
  AppState& state() { return *app_.state(); }
  RecordingHost& host() { return *host_; }
  FakeOsSession& os_session() { return *os_session_; }
  CallLog& log() { return *log_; }
  test::MemoryKeychain& keychain() { return *keychain_; }
  ManualMonotonicClock& clock() { return clock_; }
  ManualWallClock& wall_clock() { return wall_clock_; }
  RecordingBroker& broker() { return *broker_; }
  RecordingRelay& relay() { return *relay_; }
  FaultPasteboard::Shared& pasteboard() { return *pasteboard_; }
  std::filesystem::path data_home() const { return tmp_.path() / "data"; }
  std::filesystem::path data_dir() const { return data_home() / "com.wendrop.tamberlyn"; }
  std::filesystem::path vault_dir() const { return data_dir() / "vault"; }
  const std::filesystem::path& tmp() const { return tmp_.path(); }

  // Runs `f` on the manager under the vault mutex.
  template <class F>
  auto with_vault(F&& f) {
    auto guard = state().vault->lock();
    if (!guard) throw std::runtime_error("vault mutex poisoned");
    return f(**guard);
  }

  // A vault in the directory, locked.
  void create_vault() {
    with_vault(
        [](vault::VaultManager& manager) { test::create_vault(manager, test::sample_document()); });
  }

  // Opens the vault with the test password and an idle auto-lock of `idle`.
  void unlock(std::chrono::seconds idle = std::chrono::seconds(0)) {
    with_vault([&](vault::VaultManager& manager) {
      auto opened = test::open_with_password(manager);
      ASSERT_TRUE(opened) << vault::debug_vault_error(opened.error());
      manager.auto_lock_after = idle;
      manager.unlocked_at = manager.monotonic_clock->now();
      manager.last_activity_at = manager.monotonic_clock->now();
    });
  }

  bool locked() {
    return with_vault([](vault::VaultManager& manager) { return !manager.session.has_value(); });
  }
  std::uint64_t lock_epoch() {
    return with_vault([](vault::VaultManager& manager) { return manager.lock_epoch; });
  }
  // The held journal events as "category/result".
  std::vector<std::string> journal() {
    return with_vault([](vault::VaultManager& manager) {
      std::vector<std::string> events;
      for (const auto& event : manager.journal.events()) {
        events.push_back(event.category + "/" + event.result);
      }
      return events;
    });
  }

  // Calls a command on this thread.
  CommandReply invoke(std::string_view name, std::string_view arguments_json = "{}") {
    auto arguments = json::parse(arguments_json);
    if (!arguments) throw std::runtime_error("test arguments are not JSON");
    auto reply = invoke_command(app_, name, std::move(*arguments));
    if (!reply) throw std::runtime_error("unknown command");
    return std::move(*reply);
  }

 private:
  test::TempDir tmp_;
  std::shared_ptr<CallLog> log_;
  std::shared_ptr<test::MemoryKeychain> keychain_;
  std::shared_ptr<RecordingHost> host_;
  std::shared_ptr<FakeOsSession> os_session_;
  AppHandle app_;
  ManualMonotonicClock clock_{MonoTime{} + std::chrono::hours(1)};
  ManualWallClock wall_clock_{1'700'000'000'000};
  std::shared_ptr<FaultPasteboard::Shared> pasteboard_;
  std::shared_ptr<RecordingBroker> broker_;
  std::shared_ptr<RecordingRelay> relay_;
};

inline std::string reply_text(const CommandReply& reply) {
  return reply ? std::string(reply->data(), reply->size()) : reply.error();
}

}  // namespace tamberlyn::test
