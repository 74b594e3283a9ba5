#include "app/core/lock.h"

#include <thread>
#include <utility>

#include "app/core/clipboard.h"
#include "common/crypto.h"
#include "vault/manager/manager.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::commands {

namespace {

// A clean-up step that throws has failed alone: its guard has poisoned its own mutex, and the
// next step still runs.
template <class Step>
void run_step(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

// Empties the transfer slot and sets that transfer's cancel flag; its tasks stop at their next
// check.
void cancel_running_transfer(AppState& state) noexcept {
  run_step([&] {
    auto slot = state.pair_transfer.lock();
    if (!slot || !**slot) return;
    std::shared_ptr<std::atomic<bool>> flag = std::move((*slot)->value().cancel_flag);
    (*slot)->reset();
    if (flag) flag->store(true);
  });
}

}  // namespace

void revoke_matching_project_grants(RelayPort& relay, const std::optional<Uuid>& project_id,
                                    const std::optional<Uuid>& connection_id, KeepGrants keep) {
  if (keep == KeepGrants::Yes) return;
  relay.remove_project_grants(project_id, connection_id);
}

void cancel_pairing_session(AppState& state) noexcept {
  cancel_running_transfer(state);
  run_step([&] {
    auto pending = state.pending_pair.lock();
    if (pending) (*pending)->reset();
  });
}

namespace {

// One attempt of clear_clipboard_if_unchanged: true when nothing is left to do.
bool try_clear_clipboard(AppState& state, const ClipboardClearOptions& options) {
  auto tracker = state.clipboard.lock();
  if (!tracker) return false;
  if (!(*tracker)->copy) return true;
  const TrackedCopy& copy = *(*tracker)->copy;
  if (options.generation && copy.generation != *options.generation) return true;
  if (options.deadline == ClipboardDeadline::Awaited &&
      state.monotonic_clock->now() < copy.deadline) {
    return true;
  }

  // A copied image is not read back: clearing it needs no comparison.
  std::optional<Digest32> current;
  if (copy.kind == ClipboardKind::Text) {
    auto pasteboard = state.pasteboard.lock();
    if (pasteboard && **pasteboard) {
      auto text = (**pasteboard)->read_text();
      if (text && *text) {
        current = fingerprint_clipboard_value(ClipboardKind::Text, std::nullopt, (*text)->span());
      }
    }
  }
  if (current && !crypto::constant_time_equal(*current, copy.fingerprint)) {
    // The user copied something else since: theirs to keep.
    (*tracker)->copy.reset();
    return true;
  }
  if (!clear_pasteboard(state)) return false;
  (*tracker)->copy.reset();
  return true;
}

}  // namespace

void clear_clipboard_if_unchanged(AppState& state, ClipboardClearOptions options) noexcept {
  for (int attempt = 0; attempt < kClipboardClearAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kClipboardClearPause);
    bool done = false;
    run_step([&] { done = try_clear_clipboard(state, options); });
    if (done) return;
  }
  run_step([&] {
    auto vault = state.vault->lock();
    if (vault) {
      (void)vault::append_security_journal_event((*vault)->journal, kClipboardClearJournalCategory,
                                                 "failed");
    }
  });
}

void finish_vault_lock(const AppHandle& app, AppState& state, std::uint64_t lock_epoch) noexcept {
  run_step([&] {
    if (auto relay = state.relay_context()) {
      revoke_matching_project_grants(*relay, std::nullopt, std::nullopt, KeepGrants::No);
      // The runs of the closed session end now, not at their watch's next look at the epoch.
      relay->tell_runs_of_lock();
    }
  });
  run_step([&] { signal_connection_waiters(state.connection_waiters); });
  run_step([&] {
    auto tunnel = state.chatgpt_tunnel.lock();
    if (tunnel) (void)stop_chatgpt_connector(**tunnel);
  });
  run_step([&] {
    auto pending = state.env_import.lock();
    if (pending) drop_pending_env_import(**pending);
  });
  cancel_pairing_session(state);
  // A bridge holding the old token is refused and reads the descriptor again.
  run_step([&] {
    if (state.broker) (void)rotate_broker_session(*state.broker, lock_epoch);
  });
  run_step([&] {
    auto grants = state.ui_security.lock();
    if (grants) (*grants)->clear();
  });
  clear_clipboard_if_unchanged(state);
  run_step([&] {
    if (app.host().has_main_window()) (void)emit_app_event(app, kVaultLockedEvent);
  });
  run_step([&] { app.host().withdraw_approval_notices(); });
}

std::expected<VaultStatus, CommandError> lock_vault_now(const AppHandle& app, AppState& state) {
  cancel_running_transfer(state);

  std::optional<vault::VaultError> close_error;
  VaultStatus status;
  {
    auto guard = state.vault->lock();
    if (!guard) return std::unexpected(kVaultPoisonedText);
    vault::VaultManager& manager = **guard;
    if (auto closed = vault::close_vault_session(manager, kManualLockReason); !closed) {
      (void)vault::append_security_journal_event(manager.journal, kLockJournalCategory,
                                                 vault::vault_error_code(closed.error()));
      close_error = std::move(closed).error();
    }
    status = build_vault_status(manager);
  }
  finish_vault_lock(app, state, status.lock_epoch);
  if (close_error) return std::unexpected(std::move(*close_error));
  return status;
}

std::function<void(std::uint64_t)> lock_cleanup_callback(WeakAppHandle app) {
  return [app = std::move(app)](std::uint64_t lock_epoch) {
    auto handle = app.lock();
    if (!handle) return;
    if (auto state = handle->state()) finish_vault_lock(*handle, *state, lock_epoch);
  };
}

void spawn_lock_task(const AppHandle& app) {
  app.host().run_lock_task([weak = app.weak()] {
    auto handle = weak.lock();
    if (!handle) return;
    if (auto state = handle->state()) (void)lock_vault_now(*handle, *state);
  });
}

std::expected<vault::AutoLockWorker, std::string> spawn_auto_lock_worker(
    std::shared_ptr<SharedVault> vault, WeakAppHandle app, std::chrono::nanoseconds tick) {
  auto worker =
      vault::spawn_auto_lock_worker(std::move(vault), lock_cleanup_callback(std::move(app)), tick);
  if (!worker) return std::unexpected(std::string(worker.error()));
  return std::move(*worker);
}

}  // namespace tamberlyn::commands
