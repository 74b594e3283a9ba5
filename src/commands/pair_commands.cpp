#include "commands/pair_commands.h"

#include <string>
#include <utility>

#include "commands/pair_offer.h"
#include "commands/pair_transfer.h"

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

CommandReply pair_start_offer_command(CommandCall& call, const Uuid& transfer_id) {
  return pair_start_offer(call.app, call.state, transfer_id);
}

}  // namespace tamberlyn::commands
