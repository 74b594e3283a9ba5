#include "app/shell/events.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "app/core/lock.h"
#include "app/core/state.h"
#include "vault/manager/manager.h"

namespace tamberlyn::shell {

namespace {

constexpr const char* kQuitReason = "manual";
constexpr std::chrono::milliseconds kExitClearLimit{5'000};

template <class Step>
void run_step(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

void clear_reveal_grants(commands::AppState& state) noexcept {
  run_step([&] {
    if (auto security = state.ui_security.lock()) (*security)->clear();
  });
}

}  // namespace

void quit_application(const commands::AppHandle& app) {
  std::shared_ptr<commands::AppState> state = app.state();
  if (state) {
    bool expected = false;
    if (!state->quitting.compare_exchange_strong(expected, true)) return;
    if (auto relay = state->relay_context()) run_step([&] { relay->stop_all_ai_activity(); });
    run_step([&] {
      auto manager = state->vault->lock();
      if (manager) (void)vault::close_vault_session(**manager, kQuitReason);
    });
  }
  if (!app.host().request_exit(0)) std::_Exit(0);
}

namespace {

enum class QuitWhen { Always, WithoutStatusBar };

// On the lock lane: the bus is asked there, and a quit is not held up by commands.
void quit_later(const commands::AppHandle& app, QuitWhen when) {
  app.host().run_lock_task([weak = app.weak(), when] {
    auto handle = weak.lock();
    if (!handle) return;
    if (when == QuitWhen::WithoutStatusBar && handle->host().status_bar_shown()) return;
    quit_application(*handle);
  });
}

}  // namespace

void handle_window_event(const commands::AppHandle& app, WindowEvent event) {
  switch (event) {
    case WindowEvent::CloseRequested:
      if (auto state = app.state()) clear_reveal_grants(*state);
      quit_later(app, QuitWhen::WithoutStatusBar);
      break;
    case WindowEvent::QuitRequested:
      quit_later(app, QuitWhen::Always);
      break;
    case WindowEvent::Destroyed:
    case WindowEvent::FocusLost:
      if (auto state = app.state()) clear_reveal_grants(*state);
      break;
  }
}

void handle_run_event(const commands::AppHandle& app, RunEvent) noexcept {
  std::shared_ptr<commands::AppState> state;
  run_step([&] { state = app.state(); });
  if (state) {
    commands::cancel_pairing_session(*state);
    if (auto relay = state->relay_context()) run_step([&] { relay->stop_all_ai_activity(); });
    run_step([&] { state->connection_waiters.close(); });
    run_step([&] {
      if (auto tunnel = state->chatgpt_tunnel.lock()) {
        (void)commands::stop_chatgpt_connector(**tunnel);
      }
    });
    commands::clear_clipboard_if_unchanged(*state);
    run_step([&] {
      std::unique_ptr<commands::SecurePasteboard> released;
      if (auto slot = state->pasteboard.lock()) released = std::move(**slot);
    });
    run_step([&] {
      if (!state->broker) return;
      if (auto epoch = state->broker->session_lock_epoch()) {
        (void)commands::rotate_broker_session(*state->broker, *epoch);
      }
    });
    clear_reveal_grants(*state);
  }
  run_step([&] { app.host().withdraw_approval_notices(); });
  run_step([&] {
    // A failure is ignored here, so a web view that does not answer must not hold up the exit.
    if (app.host().has_main_window()) (void)app.host().clear_browsing_data(kExitClearLimit);
  });
}

}  // namespace tamberlyn::shell
