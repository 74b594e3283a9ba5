#include "app/core/pair_transfer.h"

#include <atomic>
#include <memory>
#include <utility>

#include "ai/access/ai_access.h"
#include "app/core/frame.h"
#include "pair/offer.h"
#include "pair/pending_store.h"

namespace tamberlyn::commands {

std::expected<void, Refusal> pair_prepare(AppState& state, const Uuid& transfer_id) {
  if (state.quitting.load()) return std::unexpected(kQuittingText);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto slot = state.pair_transfer.lock();
  if (!slot) return std::unexpected(kPairSlotCheckText);
  std::optional<PairTransferSlot> replaced = std::move(**slot);
  (*slot)->emplace(PairTransferSlot{transfer_id, std::move(flag)});
  if (replaced && replaced->cancel_flag) replaced->cancel_flag->store(true);
  return {};
}

std::expected<void, Refusal> cancel_pair_transfer(AppState& state, const Uuid& transfer_id) {
  auto slot = state.pair_transfer.lock();
  if (!slot) return std::unexpected(kPairSlotCheckText);
  if (!**slot || (*slot)->value().transfer_id != transfer_id) return {};
  pair::CancelFlag flag = std::move((*slot)->value().cancel_flag);
  (*slot)->reset();
  if (flag) flag->store(true);
  return {};
}

std::expected<void, Refusal> pair_forget(AppState& state, const Uuid& transfer_id) {
  if (auto cancelled = cancel_pair_transfer(state, transfer_id); !cancelled) return cancelled;
  std::optional<PendingPairResolution> dropped;
  {
    auto pending = state.pending_pair.lock();
    if (!pending) return std::unexpected(kPairPendingPoisonedText);
    if (**pending && (*pending)->value().transfer_id == transfer_id) {
      dropped = std::move(**pending);
      (*pending)->reset();
    }
  }
  if (dropped) {
    // What was kept of it on disk goes too.
    auto vault = state.vault->lock();
    if (vault) pair::remove_pending_resolution((*vault)->storage);
  }
  // The received data (and its directory) goes here, outside the mutexes.
  return {};
}

void store_pending_pair(vault::VaultManager& manager, const PendingPairResolution* pending) {
  if (!pending || !pending->received) {
    pair::remove_pending_resolution(manager.storage);
    return;
  }
  if (!pair::store_pending_resolution(manager, pending->transfer_id, pending->peer, pending->base,
                                      pending->conflicts, *pending->received)) {
    // Half a state must not come back at the next unlock.
    pair::remove_pending_resolution(manager.storage);
  }
}

bool restore_pending_pair(AppState& state, vault::VaultManager& manager) {
  if (!manager.session) return false;
  auto pending = state.pending_pair.lock();
  if (!pending || **pending) return false;
  auto stored = pair::load_pending_resolution(manager);
  if (!stored) return stored.error() == pair::PendingLoadFailure::Damaged;
  (*pending)->emplace(PendingPairResolution{
      stored->transfer_id, std::move(stored->peer),
      std::make_shared<const pair::ReceivedVault>(std::move(stored->received)),
      std::move(stored->conflicts), manager.lock_epoch, stored->base});
  return false;
}

std::expected<void, vault::VaultError> recheck_pair_session(const PairGuardContext& guard) {
  const vault::VaultError locked(vault::VaultErrorKind::Locked);
  if (!guard.cancel_flag || guard.cancel_flag->load()) return std::unexpected(locked);
  if (guard.state.quitting.load()) return std::unexpected(locked);
  if (guard.state.session_generation.load() != guard.session_generation) {
    return std::unexpected(locked);
  }
  if (!guard.app.os_session().session_unlocked()) return std::unexpected(locked);
  return {};
}

pair::PairWriteCheck pair_write_check(const PairGuardContext& guard) {
  return [&guard] { return recheck_pair_session(guard); };
}

std::expected<pair::CancelFlag, Refusal> current_transfer_flag(AppState& state,
                                                               const Uuid& transfer_id) {
  auto slot = state.pair_transfer.lock();
  if (!slot) return std::unexpected(kPairSlotCheckText);
  if (!**slot || (*slot)->value().transfer_id != transfer_id) {
    return std::unexpected(kPairCancelledText);
  }
  return (*slot)->value().cancel_flag;
}

std::expected<std::string, Refusal> pair_device_id(vault::VaultManager& manager,
                                                   const pair::PairEnvironment& environment) {
  if (environment.device_id) return *environment.device_id;
  auto id = vault::ai_device_id(manager);
  if (!id || id->empty()) return std::unexpected(kPairStartFailedMessage);
  return std::move(*id);
}

}  // namespace tamberlyn::commands
