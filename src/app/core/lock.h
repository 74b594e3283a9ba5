// The lock path. Every way the vault gets locked (the lock command, the tray, the session watch,
// the idle auto-lock worker, the command frame's session guard and epoch check, the relay's
// maintenance, the updater) ends in the same clean-up, finish_vault_lock, run after the vault
// mutex is released. Closing the session itself (final audit entry, key wiped, lock epoch
// raised) is the vault manager's.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_handle.h"
#include "app/core/frame.h"
#include "app/core/state.h"
#include "app/core/status.h"
#include "vault/manager/auto_lock.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kVaultLockedEvent = "tamberlyn://vault-locked";
inline constexpr std::string_view kLockJournalCategory = "lock";
inline constexpr std::string_view kManualLockReason = "manual";

// The manual lock: cancels a running pairing transfer, closes the session ("manual"; a failure
// is journaled under "lock"), builds the status under the vault mutex, then runs the clean-up
// with the status's lock epoch, also when the vault was locked already. Answers the status, or
// the close's error (already journaled) or the poisoned mutex's refusal. Does not look at the
// quitting flag.
[[nodiscard]] std::expected<VaultStatus, CommandError> lock_vault_now(const AppHandle& app,
                                                                      AppState& state);

// The clean-up after a lock, for the lock epoch current after the close. Never runs under the
// vault mutex; takes each lock it needs alone and skips the step whose lock is poisoned (or
// whose work throws). Never fails. In order:
//   1. every project grant revoked and its runs stopped (when the relay is set);
//   2. the waiters of AI connections signalled;
//   3. the ChatGPT tunnel's process group stopped;
//   4. the pending .env import dropped;
//   5. the pairing transfer cancelled and a pending merge dropped;
//   6. the broker session rotated for `lock_epoch`;
//   7. the reveal grants and used reveal tokens emptied;
//   8. the pasteboard cleared if it still holds the copied secret;
//   9. "tamberlyn://vault-locked" (payload null) emitted when the window `main` exists;
//  10. the desktop notifications of waiting approvals withdrawn: none can be answered now.
void finish_vault_lock(const AppHandle& app, AppState& state, std::uint64_t lock_epoch) noexcept;

// The callback that the relay's maintenance calls with the new lock epoch: fetches the state
// (nothing when the application is gone) and runs finish_vault_lock.
[[nodiscard]] std::function<void(std::uint64_t)> lock_cleanup_callback(WeakAppHandle app);

// Runs lock_vault_now on the host's lock lane and drops its answer (the tray's lock item, the
// session watch): commands waiting for a dialog or a peer never hold it up.
void spawn_lock_task(const AppHandle& app);

enum class KeepGrants : bool { No, Yes };

// Unless told to keep them, removes the project grants matching the filters (none: all) and
// stops the runs of the projects removed.
void revoke_matching_project_grants(RelayPort& relay, const std::optional<Uuid>& project_id,
                                    const std::optional<Uuid>& connection_id, KeepGrants keep);

// Takes the pairing transfer out of its slot and sets its cancel flag; then drops a pending
// merge resolution. A poisoned slot skips its half.
void cancel_pairing_session(AppState& state) noexcept;

// Options of clear_clipboard_if_unchanged.
enum class ClipboardDeadline { Ignored, Awaited };

struct ClipboardClearOptions {
  // Only a copy of this tracker generation is cleared.
  std::optional<std::uint64_t> generation;
  // Whether nothing is cleared before the tracked deadline.
  ClipboardDeadline deadline = ClipboardDeadline::Ignored;
};
inline constexpr int kClipboardClearAttempts = 4;
inline constexpr std::chrono::milliseconds kClipboardClearPause{75};
inline constexpr std::string_view kClipboardClearJournalCategory = "clipboard-clear";

// Clears the pasteboard when it still holds the tracked copy, and forgets the copy; a
// pasteboard that now holds something else is left alone. Up to four attempts 75 ms apart;
// after the last failed one the journal gets "clipboard-clear" / "failed" (under the vault
// mutex). Never fails.
void clear_clipboard_if_unchanged(AppState& state, ClipboardClearOptions options = {}) noexcept;

// Starts the thread "tamberlyn-auto-lock" (vault::watch_auto_lock) with the lock clean-up of
// this application as its hook: every `tick` the idle auto-lock is applied under the vault
// mutex, and a lock it made is cleaned up outside it. Dropping the handle stops and joins it.
// "auto-lock worker spawn" when the thread cannot be created.
[[nodiscard]] std::expected<vault::AutoLockWorker, std::string> spawn_auto_lock_worker(
    std::shared_ptr<SharedVault> vault, WeakAppHandle app,
    std::chrono::nanoseconds tick = vault::kAutoLockTick);

}  // namespace tamberlyn::commands
