// The frame every relay handler opens with: the vault mutex taken (a poisoned one answers
// UNAVAILABLE), the lock epoch noted before and after the body, and the lock clean-up called
// with the new epoch once the mutex is released, whenever the epoch moved meanwhile.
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
#include "vault/manager/auto_lock.h"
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

[[nodiscard]] inline bool deadline_reached(const Deadline& deadline,
                                           const MonotonicClock& clock) {
  return deadline.has_value() && clock.now() >= *deadline;
}

// Runs body(manager, noted epoch) under the vault mutex; its StatusOr is the answer. A poisoned
// mutex answers UNAVAILABLE without running it.
template <class F>
auto with_vault_manager(const VaultAccess& access, F&& body)
    -> std::invoke_result_t<F, vault::VaultManager&, std::uint64_t> {
  using R = std::invoke_result_t<F, vault::VaultManager&, std::uint64_t>;
  std::optional<R> result;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  {
    auto guard = access.vault.lock();
    if (!guard) return R(std::unexpected(ai::BrokerStatusCode::Unavailable));
    before = (*guard)->lock_epoch;
    result.emplace(std::forward<F>(body)(**guard, before));
    after = (*guard)->lock_epoch;
  }
  if (after != before && access.lock_epoch_changed) access.lock_epoch_changed(after);
  return std::move(*result);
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
