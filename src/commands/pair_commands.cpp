#include "commands/pair_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/pair_offer.h"
#include "commands/pair_transfer.h"
#include "commands/state.h"
#include "pair/receive.h"

namespace tamberlyn::commands {

namespace {

CommandReply null_or_error(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result).error());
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
  std::optional<pair::PairAcceptResult> open;
  {
    auto pending = call.state.pending_pair.lock();
    if (!pending) return std::unexpected(std::string(kPairStateReadText));
    if (**pending && !(*pending)->value().conflicts.empty()) {
      open = pair::PairAcceptResult{};
      open->transfer_id = (*pending)->value().transfer_id;
      open->peer_notified = true;
      open->conflicts = (*pending)->value().conflicts;
    }
  }
  // Choices can still be made only while the slot holds that transfer (pair_resolve).
  if (!open || !current_transfer_flag(call.state, open->transfer_id)) return SecretString("null");
  return pair::write_pair_accept_result(*open);
}

CommandReply pair_start_offer_command(CommandCall& call, const Uuid& transfer_id) {
  return pair_start_offer(call.app, call.state, transfer_id);
}

}  // namespace tamberlyn::commands
