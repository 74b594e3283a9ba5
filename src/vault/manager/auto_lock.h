// Idle auto-lock: the policy that closes an unlocked vault nobody has used for the chosen idle
// time (with a grace for recent AI work during the first 12 hours after the unlock), and the
// worker thread "tamberlyn-auto-lock" that applies it every 250 ms so that the vault locks on
// time even when no command arrives.
//
// The policy runs under the vault mutex (the access gate applies it through the manager's
// idle_auto_lock hook; install_idle_auto_lock sets it). The worker takes the vault mutex only
// for the check, and runs the lock clean-up after releasing it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/time.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

inline constexpr std::string_view kAutoLockReason = "automatic";
inline constexpr std::string_view kAutoLockThreadName = "tamberlyn-auto-lock";
inline constexpr std::string_view kAutoLockSpawnFailed = "auto-lock worker spawn";
inline constexpr std::chrono::nanoseconds kAutoLockTick{250'000'000};
// How long after the unlock recent AI work may keep the vault open, and how recent it must be.
inline constexpr std::chrono::seconds kAiGraceWindow{43'200};
inline constexpr std::chrono::seconds kAiActivityGrace{3'600};

// Applies the idle policy at `now`: true when this call closed the session (reason
// "automatic"), false when no rule called for it; the close's error otherwise (the vault is
// locked all the same). Requires the vault mutex.
[[nodiscard]] std::expected<bool, VaultError> enforce_idle_auto_lock(VaultManager& manager,
                                                                     MonoTime now);

// Makes the manager's access gate apply enforce_idle_auto_lock. Called once where the manager
// is built, before any other thread can reach it.
void install_idle_auto_lock(VaultManager& manager) noexcept;

// The stop channel of the worker: a message, or the sending side dropped, ends the thread.
class AutoLockStopChannel {
 public:
  // Marks the channel as stopped and wakes the waiting side.
  void stop();
  // Waits at most `timeout`: true when the channel was stopped.
  bool wait_for_stop(std::chrono::nanoseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// The body of the worker thread: until the channel stops, waits at most `tick`, then takes the
// vault mutex (a poisoned mutex skips the tick), notes the epoch, applies the policy at the
// manager's monotonic clock (its error ignored), notes the epoch again and releases the mutex;
// when the epoch moved, calls `finish_vault_lock` for the new epoch outside the mutex. Returns
// when stopped, dropping its references.
void watch_auto_lock(std::shared_ptr<SharedVault> vault, std::shared_ptr<AutoLockStopChannel> stop,
                     FinishVaultLock finish_vault_lock,
                     std::chrono::nanoseconds tick = kAutoLockTick);

// The running worker: the sending side of its stop channel and its thread. Stopping or dropping
// the handle ends the thread within one tick and joins it. Move-only.
class AutoLockWorker {
 public:
  AutoLockWorker(std::shared_ptr<AutoLockStopChannel> stop, std::thread thread) noexcept;
  AutoLockWorker(AutoLockWorker&&) noexcept = default;
  AutoLockWorker& operator=(AutoLockWorker&& other) noexcept;
  AutoLockWorker(const AutoLockWorker&) = delete;
  AutoLockWorker& operator=(const AutoLockWorker&) = delete;
  ~AutoLockWorker();

  // Sends the stop message and waits for the thread to end. Idempotent.
  void stop() noexcept;
  bool running() const noexcept { return thread_.joinable(); }

 private:
  std::shared_ptr<AutoLockStopChannel> stop_;
  std::thread thread_;
};

// Starts "tamberlyn-auto-lock" with watch_auto_lock as its body (a 250 ms tick unless a test
// asks for another). When the thread cannot be created: the message "auto-lock worker spawn".
[[nodiscard]] std::expected<AutoLockWorker, std::string_view> spawn_auto_lock_worker(
    std::shared_ptr<SharedVault> vault, FinishVaultLock finish_vault_lock,
    std::chrono::nanoseconds tick = kAutoLockTick);

}  // namespace tamberlyn::vault
