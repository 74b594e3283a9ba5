#include "vault/manager/auto_lock.h"

#include <exception>
#include <system_error>
#include <utility>

#include "common/threads.h"
#include "vault/manager/manager.h"

namespace tamberlyn::vault {

namespace {

// Time from `since` to `now`, zero when the clock reads earlier than the instant.
std::chrono::nanoseconds elapsed_since(MonoTime since, MonoTime now) {
  return now > since ? now - since : std::chrono::nanoseconds(0);
}

bool ai_grace_applies(const VaultManager& manager, MonoTime now) {
  return manager.unlocked_at && elapsed_since(*manager.unlocked_at, now) <= kAiGraceWindow &&
         manager.agent_activity_at &&
         elapsed_since(*manager.agent_activity_at, now) < kAiActivityGrace;
}

}  // namespace

std::expected<bool, VaultError> enforce_idle_auto_lock(VaultManager& manager, MonoTime now) {
  if (!manager.session) return false;
  if (manager.auto_lock_after <= std::chrono::nanoseconds(0)) return false;
  if (ai_grace_applies(manager, now)) return false;
  if (!manager.last_activity_at) return false;
  if (elapsed_since(*manager.last_activity_at, now) < manager.auto_lock_after) return false;
  auto closed = close_vault_session(manager, kAutoLockReason);
  if (!closed) return std::unexpected(std::move(closed).error());
  return true;
}

void install_idle_auto_lock(VaultManager& manager) noexcept {
  manager.idle_auto_lock = &enforce_idle_auto_lock;
}

void AutoLockStopChannel::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool AutoLockStopChannel::wait_for_stop(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [this] { return stopped_; });
}

void watch_auto_lock(std::shared_ptr<SharedVault> vault, std::shared_ptr<AutoLockStopChannel> stop,
                     FinishVaultLock finish_vault_lock, std::chrono::nanoseconds tick) {
  while (!stop->wait_for_stop(tick)) {
    try {
      auto locked = LockedVault::lock(*vault, finish_vault_lock);
      if (!locked) continue;
      VaultManager& manager = **locked;
      (void)enforce_idle_auto_lock(manager, manager.monotonic_clock->now());
    } catch (...) {
      // The frame has poisoned the mutex and cleaned up nothing: the state behind it can no
      // longer be trusted, and later ticks skip themselves.
      continue;
    }
  }
  // The thread's references to the state and the channel end with it.
  finish_vault_lock = nullptr;
  stop.reset();
  vault.reset();
}

AutoLockWorker::AutoLockWorker(std::shared_ptr<AutoLockStopChannel> stop,
                               std::thread thread) noexcept
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

AutoLockWorker& AutoLockWorker::operator=(AutoLockWorker&& other) noexcept {
  if (this != &other) {
    stop();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

AutoLockWorker::~AutoLockWorker() { stop(); }

void AutoLockWorker::stop() noexcept {
  if (stop_) stop_->stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  stop_.reset();
}

std::expected<AutoLockWorker, std::string_view> spawn_auto_lock_worker(
    std::shared_ptr<SharedVault> vault, FinishVaultLock finish_vault_lock,
    std::chrono::nanoseconds tick) {
  auto stop = std::make_shared<AutoLockStopChannel>();
  try {
    std::thread thread = spawn_named_thread(
        std::string(kAutoLockThreadName),
        [vault = std::move(vault), stop, finish = std::move(finish_vault_lock), tick]() mutable {
          watch_auto_lock(std::move(vault), std::move(stop), std::move(finish), tick);
        });
    return AutoLockWorker(std::move(stop), std::move(thread));
  } catch (const std::system_error&) {
    return std::unexpected(kAutoLockSpawnFailed);
  }
}

}  // namespace tamberlyn::vault
