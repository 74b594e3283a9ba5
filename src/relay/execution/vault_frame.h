// The frame every relay handler opens with: the vault's lock frame (vault/manager/locked_vault.h)
// around the body, a poisoned mutex answering UNAVAILABLE.
//
// Header-only; thread-safe as far as the vault mutex is.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include "ai/status.h"
#include "common/time.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"

namespace tamberlyn::relay::execution {

// An instant of the monotonic clock after which a request is no longer served; none: no limit.
using Deadline = std::optional<MonoTime>;

// The shared vault as the relay's handlers reach it.
struct VaultAccess {
  vault::SharedVault& vault;
  // Called with no lock held with the new lock epoch; may be empty.
  vault::FinishVaultLock lock_epoch_changed;
  const MonotonicClock& clock = system_monotonic_clock();
};

template <class T>
using StatusOr = std::expected<T, ai::BrokerStatusCode>;

[[nodiscard]] inline bool deadline_reached(const Deadline& deadline, const MonotonicClock& clock) {
  return deadline.has_value() && clock.now() >= *deadline;
}

// Runs body(manager, noted epoch) under the vault mutex; its StatusOr is the answer. A poisoned
// mutex answers UNAVAILABLE without running it. `lock_epoch_changed` may be empty.
template <class F>
auto with_vault_manager(vault::SharedVault& vault, const vault::FinishVaultLock& lock_epoch_changed,
                        F&& body) -> std::invoke_result_t<F, vault::VaultManager&, std::uint64_t> {
  using R = std::invoke_result_t<F, vault::VaultManager&, std::uint64_t>;
  auto locked = vault::LockedVault::lock(vault, lock_epoch_changed);
  if (!locked) return R(std::unexpected(ai::BrokerStatusCode::Unavailable));
  // The answer is made under the mutex; the frame's end releases it and cleans up.
  return std::forward<F>(body)(**locked, locked->noted_epoch());
}

template <class F>
auto with_vault_manager(const VaultAccess& access, F&& body)
    -> std::invoke_result_t<F, vault::VaultManager&, std::uint64_t> {
  return with_vault_manager(access.vault, access.lock_epoch_changed, std::forward<F>(body));
}

// The common opening of a query: the frame above, then EXPIRED for a reached deadline and
// DENIED for a request of another lock epoch, before the body runs.
template <class F>
auto with_request_frame(const VaultAccess& access, const Deadline& deadline,
                        std::uint64_t request_epoch, F&& body)
    -> std::invoke_result_t<F, vault::VaultManager&, std::uint64_t> {
  using R = std::invoke_result_t<F, vault::VaultManager&, std::uint64_t>;
  return with_vault_manager(access, [&](vault::VaultManager& manager, std::uint64_t epoch) -> R {
    if (deadline_reached(deadline, access.clock)) {
      return std::unexpected(ai::BrokerStatusCode::Expired);
    }
    if (request_epoch != epoch) return std::unexpected(ai::BrokerStatusCode::Denied);
    return std::forward<F>(body)(manager, epoch);
  });
}

}  // namespace tamberlyn::relay::execution
