#include "app/core/pair_host.h"

#include <optional>
#include <string>
#include <utility>

#include "app/core/frame.h"
#include "app/core/pair_commands.h"
#include "app/core/pair_transfer.h"
#include "app/core/status.h"
#include "pair/merge.h"
#include "vault/file/envelope.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultManager;

class AppPairHost final : public pair::PairHost {
 public:
  AppPairHost(const AppHandle& app, PairImport import, pair::PairEnvironment environment)
      : app_(app), import_(std::move(import)), environment_(std::move(environment)) {}

  pair::PairResult<pair::CancelFlag> transfer_flag(const Uuid& id) override {
    std::shared_ptr<AppState> state = app_.state();
    if (!state) return pair::pair_failure(pair::kCancelledText);
    auto flag = current_transfer_flag(*state, id);
    if (!flag) return std::unexpected(flag.error().text());
    return std::move(*flag);
  }

  pair::PairResult<bool> offer_still_current(std::uint64_t lock_epoch,
                                             std::uint64_t generation) override {
    std::shared_ptr<AppState> state = app_.state();
    if (!state) return false;
    auto vault = state->vault->lock();
    if (!vault) return pair::pair_failure(pair::kVaultCheckFailedText);
    return (*vault)->lock_epoch == lock_epoch && state->session_generation.load() == generation &&
           !state->quitting.load() && app_.os_session().session_unlocked();
  }

  std::optional<std::string> offer_stop_reason(std::uint64_t lock_epoch) override {
    std::shared_ptr<AppState> state = app_.state();
    if (!state) return std::string(pair::kVaultCheckFailedText);
    auto vault = state->vault->lock();
    if (!vault) return std::string(pair::kVaultCheckFailedText);
    if ((*vault)->lock_epoch != lock_epoch) return std::string(pair::kOfferVaultLockedText);
    return std::nullopt;
  }

  bool record_merge_point(std::uint64_t lock_epoch, std::string_view envelope_json,
                          std::string_view device) override {
    std::shared_ptr<AppState> state = app_.state();
    if (!state) return false;
    // The access gate may apply the idle lock: the frame's end cleans up after it.
    const vault::FinishVaultLock finish = lock_clean_up_of(app_, *state);
    auto locked = vault::LockedVault::lock(*state->vault, finish);
    if (!locked) return false;
    VaultManager& manager = **locked;
    if (locked->noted_epoch() != lock_epoch) return false;
    if (!vault::require_unlocked_vault(manager, manager.monotonic_clock->now())) return false;
    if (!manager.envelope) return false;
    auto json = vault::write_vault_envelope_json(*manager.envelope);
    if (!json || *json != envelope_json) return false;
    if (!manager.session) return false;
    auto working = vault::begin_staged_change(manager);
    if (!working) return false;
    vault::VaultSessionRelease release(*working);
    pair::record_peer_merge_point(working->document, device, *manager.wall_clock);
    return vault::save_unlocked_vault(manager, std::move(*working)).has_value();
  }

  void offer_done(std::string_view payload) override {
    (void)emit_app_event(app_, kPairOfferDoneEvent, payload);
  }

  void offer_progress(std::string_view payload) override {
    (void)emit_app_event(app_, kPairOfferProgressEvent, payload);
  }

  pair::PairResult<pair::ReceiveSession> begin_receive() override {
    std::shared_ptr<AppState> state_handle = app_.state();
    if (!state_handle) return pair::pair_failure(kQuittingText);
    AppState& state = *state_handle;
    if (state.quitting.load()) return pair::pair_failure(kQuittingText);
    const std::uint64_t generation = state.session_generation.load();
    const vault::FinishVaultLock finish = lock_clean_up_of(app_, state);
    auto locked = vault::LockedVault::lock(*state.vault, finish);
    if (!locked) return pair::pair_failure(kVaultPoisonedText);
    if (state.quitting.load()) return pair::pair_failure(kQuittingText);
    VaultManager& manager = **locked;
    pair::PairResult<pair::ReceiveSession> result;
    if (state.session_generation.load() != generation || !app_.os_session().session_unlocked()) {
      (void)vault::close_vault_session(manager, kSessionGuardReason);
      result = pair::pair_failure(kOsLockedText);
    } else if (auto device = pair_device_id(manager, environment_); !device) {
      result = std::unexpected(device.error().text());
    } else {
      result = pair::ReceiveSession{locked->noted_epoch(), generation, std::move(*device),
                                    manager.storage.dir};
    }
    // The frame's end releases the mutex and cleans up after the lock the guard applied.
    return result;
  }

  pair::PairResult<pair::PairImported> import_received(
      const pair::ReceiveSession& session, const Uuid& transfer_id, const pair::CancelFlag& flag,
      const pair::PairOffer& offer, std::shared_ptr<const pair::ReceivedVault> received,
      std::span<const std::uint8_t> password) override {
    std::shared_ptr<AppState> state_handle = app_.state();
    if (!state_handle) return pair::pair_failure(pair::kCommitChangedText);
    AppState& state = *state_handle;
    const vault::FinishVaultLock finish = lock_clean_up_of(app_, state);
    auto locked = vault::LockedVault::lock(*state.vault, finish);
    if (!locked) return pair::pair_failure(pair::kCommitVaultText);
    VaultManager& manager = **locked;
    if (locked->noted_epoch() != session.lock_epoch || state.quitting.load() ||
        state.session_generation.load() != session.generation ||
        !app_.os_session().session_unlocked()) {
      return pair::pair_failure(pair::kCommitChangedText);
    }
    const PairGuardContext guard{flag, state, app_, session.generation};
    pair::PairResult<pair::PairImported> result;
    if (!build_vault_status(manager).initialized) {
      auto adopted = import_.adopt(manager, offer.device, *received, password, guard);
      if (adopted) {
        result = pair::PairImported{true, {}};
      } else if (adopted.error() == vault::VaultErrorKind::RestoreFailed) {
        // The received vault is checked already: what does not open it is the password.
        result = pair::pair_failure(pair::kPasswordMismatchText);
      } else {
        result = std::unexpected(command_error_text(CommandError(std::move(adopted).error())));
      }
    } else {
      result = merge(state, manager, transfer_id, offer, std::move(received), password, guard);
    }
    // A save that had to lock the vault still gets the lock path's clean-up, at the frame's end.
    return result;
  }

  void records_changed() override { (void)emit_app_event(app_, kRecordsChangedEvent); }

 private:
  // The merge, and its conflicts kept for the user's choices; a merge without conflicts clears
  // what an earlier transfer left.
  pair::PairResult<pair::PairImported> merge(AppState& state, VaultManager& manager,
                                             const Uuid& transfer_id, const pair::PairOffer& offer,
                                             std::shared_ptr<const pair::ReceivedVault> received,
                                             std::span<const std::uint8_t> password,
                                             const PairGuardContext& guard) {
    const bool same_vault =
        manager.envelope && manager.envelope->vault_id == received->envelope.vault_id;
    auto merged = import_.merge(manager, offer.device, *received, password, offer.base,
                                pair::MergeChoices{}, guard);
    if (!merged) {
      if (same_vault && pair::is_restore_failure(merged.error())) {
        return pair::pair_failure(pair::kPasswordMismatchText);
      }
      return std::unexpected(command_error_text(merged.error()));
    }
    std::optional<PendingPairResolution> pending;
    if (!merged->conflicts.empty()) {
      pending = PendingPairResolution{transfer_id,       offer.device,       std::move(received),
                                      merged->conflicts, manager.lock_epoch, offer.base};
    }
    // On disk too, so that a lock or a restart does not lose what is left to answer.
    store_pending_pair(manager, pending ? &*pending : nullptr);
    std::optional<PendingPairResolution> replaced;
    {
      auto shared = state.pending_pair.lock();
      if (!shared) return pair::pair_failure(pair::kPairPendingStoreText);
      replaced = std::exchange(**shared, std::move(pending));
    }
    return pair::PairImported{false, std::move(*merged)};
  }

  AppHandle app_;
  PairImport import_;
  pair::PairEnvironment environment_;
};

}  // namespace

PairImport real_pair_import() {
  auto adopt = [](VaultManager& manager, std::string_view device,
                  const pair::ReceivedVault& received, std::span<const std::uint8_t> password,
                  const PairGuardContext& guard) {
    return pair::adopt_received_vault(manager, device, received, password, pair_write_check(guard));
  };
  // A first merge has no conflicts reported by an earlier one.
  auto merge = [](VaultManager& manager, std::string_view device,
                  const pair::ReceivedVault& received, std::span<const std::uint8_t> password,
                  std::uint64_t remote_base, const pair::MergeChoices& choices,
                  const PairGuardContext& guard) {
    return pair::merge_received_vault(manager, device, received, password, remote_base, choices,
                                      pair_write_check(guard));
  };
  return PairImport{adopt, merge};
}

std::shared_ptr<pair::PairHost> make_pair_host(const AppHandle& app, PairImport import,
                                               const pair::PairEnvironment& environment) {
  return std::make_shared<AppPairHost>(app, std::move(import), environment);
}

}  // namespace tamberlyn::commands
