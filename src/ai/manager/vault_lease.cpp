#include "ai/manager/vault_lease.h"

#include <exception>
#include <system_error>
#include <utility>

namespace tamberlyn::ai {

VaultLease::VaultLease(vault::GuardedVault& vault, std::unique_lock<std::mutex> lock) noexcept
    : vault_(&vault), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

VaultLease::VaultLease(VaultLease&& other) noexcept
    : vault_(other.vault_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}

VaultLease::~VaultLease() { release(); }

void VaultLease::release() noexcept {
  if (!lock_.owns_lock()) return;
  if (std::uncaught_exceptions() > exceptions_) vault_->poisoned = true;
  lock_.unlock();
}

std::optional<VaultLease> lease_vault(vault::GuardedVault& vault) noexcept {
  try {
    std::unique_lock<std::mutex> lock(vault.mutex);
    if (vault.poisoned || vault.manager == nullptr) return std::nullopt;
    return VaultLease(vault, std::move(lock));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace tamberlyn::ai
