// The pairing state that AppState keeps: the current transfer with its cancel flag, the
// received vault whose merge waits for the user's choices, and the guard context with which
// every pairing write checks, right before it touches the disk, that its transfer still stands.
//
// Lock order: the vault mutex first; the transfer slot and the pending resolution each have a
// mutex of their own (AppState's PoisonMutex), taken alone or under the vault mutex, never the
// other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_handle.h"
#include "common/uuid.h"
#include "pair/merge_types.h"
#include "pair/received_vault.h"

namespace tamberlyn::commands {

struct AppState;

// A transfer's cancel flag: starts false, is only ever set, never reused.
using PairCancelFlag = std::shared_ptr<std::atomic<bool>>;

// The current pairing transfer: its id, as the page made it, and the flag every worker of the
// transfer checks. AppState::pair_transfer holds at most one.
struct PairTransferSlot {
  Uuid transfer_id;
  PairCancelFlag cancel_flag;
};

// A received vault whose merge left conflicts. Dropping the last share of `received` removes
// its attachment directory.
struct PendingPairResolution {
  Uuid transfer_id;
  std::string peer;  // the sending device's identifier
  std::shared_ptr<const pair::ReceivedVault> received;
  std::vector<pair::PairConflict> conflicts;
  std::uint64_t lock_epoch = 0;  // the vault manager's at the import
  std::uint64_t base = 0;        // the sender's merge time for this device
};

// What recheck_pair_session looks at: the transfer's flag, the application (quitting flag,
// session generation, the login session through the handle) and the session generation noted
// when the flow started. References must outlive the context.
struct PairGuardContext {
  PairCancelFlag cancel_flag;
  AppState& state;
  AppHandle app;
  std::uint64_t session_generation = 0;
};

}  // namespace tamberlyn::commands
