// The lock frame of vault work: the vault mutex held for one piece of work, the lock epoch noted
// as it is taken, and the lock clean-up run once the mutex is released whenever the epoch moved
// meanwhile (the work, or the idle auto-lock that its access gate applied, closed the session).
// Every holder of the vault mutex that may see the vault lock ends through this frame, so that
// the clean-up after a lock is never skipped and never runs under the mutex.
//
// What it holds: the vault mutex, from a successful lock() until unlock(), finish() or its end.
// What its end does, in this order, unless finish() did it already: reads the epoch a last time
// (unless unlock() did), releases the mutex, and calls the clean-up with that epoch when it
// differs from the noted one. A holder that leaves by an exception poisons the mutex (the
// PoisonMutex rule) and runs no clean-up: the state it would clean up after is no longer
// vouched for.
//
// Thread rules: the frame belongs to the thread that took it, like the mutex guard inside it.
// The clean-up runs on the thread that ends the frame with no lock of the frame held, so it may
// take the vault mutex itself. The clean-up is held by reference and must outlive the frame;
// it runs from the frame's destructor and so must not throw.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "vault/manager/manager.h"

namespace tamberlyn::vault {

// The lock clean-up after a lock, called with the lock epoch after it and never with the vault
// mutex held.
using FinishVaultLock = std::function<void(std::uint64_t lock_epoch)>;

class [[nodiscard]] LockedVault {
 public:
  // Waits for the vault mutex and notes the epoch. None when the mutex is poisoned or the system
  // refuses it; nothing is cleaned up then. `finish` may be empty: no clean-up.
  [[nodiscard]] static std::optional<LockedVault> lock(SharedVault& vault,
                                                       const FinishVaultLock& finish) noexcept;

  // A moved-from frame holds nothing and cleans up nothing.
  LockedVault(LockedVault&& other) noexcept;
  LockedVault& operator=(LockedVault&&) = delete;
  LockedVault(const LockedVault&) = delete;
  LockedVault& operator=(const LockedVault&) = delete;
  ~LockedVault() { finish(); }

  // The manager; only while the mutex is held.
  VaultManager& operator*() const noexcept { return **guard_; }
  VaultManager* operator->() const noexcept { return &**guard_; }

  // The epoch as the mutex was taken.
  [[nodiscard]] std::uint64_t noted_epoch() const noexcept { return noted_; }

  // Notes the epoch a last time and releases the mutex now; the clean-up waits for finish() or
  // the frame's end, so that work which must not hold the mutex can run before it.
  void unlock() noexcept;

  // Releases the mutex if it is still held, then runs the clean-up when the epoch moved. The
  // frame holds nothing afterwards; a second call does nothing.
  void finish();

 private:
  LockedVault(PoisonMutex<VaultManager>::Guard guard, const FinishVaultLock& finish) noexcept;

  std::optional<PoisonMutex<VaultManager>::Guard> guard_;
  const FinishVaultLock* finish_;  // null once finished
  std::uint64_t noted_;
  std::uint64_t last_;
  int uncaught_at_entry_;  // more exceptions in flight at the end: the holder is unwinding
};

}  // namespace tamberlyn::vault
