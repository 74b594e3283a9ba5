#include "vault/manager/locked_vault.h"

#include <exception>
#include <utility>

namespace tamberlyn::vault {

std::optional<LockedVault> LockedVault::lock(SharedVault& vault,
                                             const FinishVaultLock& finish) noexcept {
  auto guard = vault.lock();
  if (!guard) return std::nullopt;
  return LockedVault(std::move(*guard), finish);
}

LockedVault::LockedVault(PoisonMutex<VaultManager>::Guard guard,
                         const FinishVaultLock& finish) noexcept
    : guard_(std::move(guard)),
      finish_(&finish),
      noted_((*guard_)->lock_epoch),
      last_(noted_),
      uncaught_at_entry_(std::uncaught_exceptions()) {}

LockedVault::LockedVault(LockedVault&& other) noexcept
    : guard_(std::move(other.guard_)),
      finish_(std::exchange(other.finish_, nullptr)),
      noted_(other.noted_),
      last_(other.last_),
      uncaught_at_entry_(other.uncaught_at_entry_) {
  other.guard_.reset();
}

void LockedVault::unlock() noexcept {
  if (!guard_) return;
  last_ = (*guard_)->lock_epoch;
  guard_.reset();
}

void LockedVault::finish() {
  unlock();
  const FinishVaultLock* finish = std::exchange(finish_, nullptr);
  if (finish == nullptr || std::uncaught_exceptions() > uncaught_at_entry_) return;
  if (last_ != noted_ && *finish) (*finish)(last_);
}

}  // namespace tamberlyn::vault
