// A hold of the vault manager through the relay's handle of the application's vault mutex:
// taking it refuses a poisoned mutex (or no manager), and a holder that unwinds by an exception
// poisons it, as every other holder of the vault mutex does.
//
// Move-only; must not outlive the GuardedVault. Lock order: the vault mutex comes before every
// lock of the relay's own tables.
#pragma once

#include <mutex>
#include <optional>

#include "vault/manager/auto_lock.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::ai {

class VaultLease {
 public:
  VaultLease(VaultLease&& other) noexcept;
  VaultLease& operator=(VaultLease&&) = delete;
  VaultLease(const VaultLease&) = delete;
  VaultLease& operator=(const VaultLease&) = delete;
  ~VaultLease();

  vault::VaultManager& manager() noexcept { return *vault_->manager; }

  // Releases the mutex now.
  void release() noexcept;

 private:
  friend std::optional<VaultLease> lease_vault(vault::GuardedVault& vault) noexcept;
  VaultLease(vault::GuardedVault& vault, std::unique_lock<std::mutex> lock) noexcept;

  vault::GuardedVault* vault_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// Takes the vault mutex; none when it is poisoned, holds no manager, or cannot be taken.
[[nodiscard]] std::optional<VaultLease> lease_vault(vault::GuardedVault& vault) noexcept;

}  // namespace tamberlyn::ai
