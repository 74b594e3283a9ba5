// The pairing transfer slot and its three small commands. The page names every transfer with
// a UUID of its own; pair_prepare makes it current with a fresh cancel flag (setting the flag
// of the one it replaces), pair_cancel ends it, pair_forget ends it and drops a received vault
// of that transfer that waits for conflict choices. None of them takes the vault mutex, checks
// access or writes an audit or journal event.
//
// Also what the offer and the accept flows ask of the application in common: this device's
// identifier, and the re-check of a transfer before each write.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/messages.h"
#include "app/core/state.h"
#include "common/refusal.h"
#include "common/uuid.h"
#include "pair/adoption.h"
#include "pair/discovery.h"
#include "pair/host.h"
#include "pair/texts.h"

namespace tamberlyn::commands {

// "앱을 종료하고 있습니다" while quitting; "불러오기 상태를 확인하지 못했습니다" for a poisoned slot.
[[nodiscard]] std::expected<void, Refusal> pair_prepare(AppState& state, const Uuid& transfer_id);
// Empties the slot and sets its flag when it holds `transfer_id`; anything else is no error.
[[nodiscard]] std::expected<void, Refusal> cancel_pair_transfer(AppState& state,
                                                                const Uuid& transfer_id);
[[nodiscard]] inline std::expected<void, Refusal> pair_cancel(AppState& state,
                                                              const Uuid& transfer_id) {
  return cancel_pair_transfer(state, transfer_id);
}
// cancel_pair_transfer, then the pending resolution of `transfer_id` dropped.
[[nodiscard]] std::expected<void, Refusal> pair_forget(AppState& state, const Uuid& transfer_id);

// Locked when, in this order: the transfer's flag is set; the application is quitting; the
// session generation moved since the flow noted it; the login session is not unlocked.
[[nodiscard]] std::expected<void, vault::VaultError> recheck_pair_session(
    const PairGuardContext& guard);
// recheck_pair_session of `guard` as the re-check of adoption and merge; `guard` outlives it.
[[nodiscard]] pair::PairWriteCheck pair_write_check(const PairGuardContext& guard);

// A share of the current transfer's flag when the slot holds `transfer_id`: "불러오기를
// 취소했습니다" when it holds none or another, the poisoned text for a poisoned slot.
[[nodiscard]] std::expected<pair::CancelFlag, Refusal> current_transfer_flag(
    AppState& state, const Uuid& transfer_id);

// The pending resolution kept in the vault folder as well (pair/pending_store.h), or, for none,
// what was kept there removed. Under the vault mutex; a failure to write leaves it in memory
// only, as before it was kept.
void store_pending_pair(vault::VaultManager& manager, const PendingPairResolution* pending);

// Under the vault mutex with the vault open: when AppState holds no pending resolution, the one
// kept in the vault folder becomes it, bound to the current lock epoch. True when one was kept
// but could not be read (it is removed): its conflicts are lost and need a new pairing.
[[nodiscard]] bool restore_pending_pair(AppState& state, vault::VaultManager& manager);

// This device's identifier: the environment's, or the manager's device identity. Requires the
// vault mutex. "불러오기를 시작하지 못했습니다" when the manager has none.
[[nodiscard]] std::expected<std::string, Refusal> pair_device_id(
    vault::VaultManager& manager, const pair::PairEnvironment& environment);

}  // namespace tamberlyn::commands
