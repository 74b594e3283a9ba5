#include "app/core/pair_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "app/core/frame.h"
#include "app/core/pair_offer.h"
#include "app/core/pair_transfer.h"
#include "app/core/state.h"
#include "pair/receive.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

CommandReply null_or_error(const std::expected<void, Refusal>& result) {
  if (!result) return std::unexpected(command_error_text(result.error()));
  return SecretString("null");
}

}  // namespace

CommandReply pair_prepare_command(CommandCall& call, const Uuid& transfer_id) {
  return null_or_error(pair_prepare(call.state, transfer_id));
}

CommandReply pair_cancel_command(CommandCall& call, const Uuid& transfer_id) {
  return null_or_error(pair_cancel(call.state, transfer_id));
}

CommandReply pair_forget_command(CommandCall& call, const Uuid& transfer_id) {
  return null_or_error(pair_forget(call.state, transfer_id));
}

CommandReply pair_open_conflicts_command(CommandCall& call) {
  AppState& state = call.state;
  // What a lock or a restart left in the vault folder comes back first.
  auto lost = run_in_frame(call.app, state,
                           [&](vault::VaultManager& manager) -> std::expected<bool, CommandError> {
                             if (!vault::check_vault_access_and_touch(manager)) return false;
                             return restore_pending_pair(state, manager);
                           });
  if (lost && *lost) return SecretString("{\"conflicts\":[],\"lost\":true}");
  std::optional<pair::PairAcceptResult> open;
  {
    auto pending = state.pending_pair.lock();
    if (!pending) return std::unexpected(std::string(kPairStateReadText));
    if (**pending && !(*pending)->value().conflicts.empty()) {
      open = pair::PairAcceptResult{};
      open->transfer_id = (*pending)->value().transfer_id;
      open->peer_notified = true;
      open->conflicts = (*pending)->value().conflicts;
    }
  }
  // Open until answered or replaced by another merge: the page makes its transfer current again
  // (pair_prepare) before it answers.
  if (!open) return SecretString("null");
  return pair::write_pair_accept_result(*open);
}

CommandReply pair_start_offer_command(CommandCall& call, const Uuid& transfer_id) {
  return pair_start_offer(call.app, call.state, transfer_id);
}

}  // namespace tamberlyn::commands
