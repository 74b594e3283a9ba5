// The page's pairing commands as the dispatcher calls them.
#pragma once

#include <string_view>

#include "app/core/command.h"

namespace tamberlyn::commands {

// The offer's one event, and the event after a transfer changed the records (no payload).
inline constexpr std::string_view kPairOfferDoneEvent = "tamberlyn://pair-offer-done";
inline constexpr std::string_view kPairOfferProgressEvent = "tamberlyn://pair-offer-progress";
inline constexpr std::string_view kRecordsChangedEvent = "tamberlyn://records-changed";

CommandReply pair_prepare_command(CommandCall& call, const Uuid& transfer_id);
CommandReply pair_cancel_command(CommandCall& call, const Uuid& transfer_id);
CommandReply pair_forget_command(CommandCall& call, const Uuid& transfer_id);
// The conflicts a merge left open and the user put off ("나중에"), while their transfer is still
// the current one: {"transfer_id", "conflicts": [...]} as pair_accept writes them, or null.
CommandReply pair_open_conflicts_command(CommandCall& call);
CommandReply pair_start_offer_command(CommandCall& call, const Uuid& transfer_id);
CommandReply pair_accept_command(CommandCall& call, const Uuid& transfer_id, SecretBytes code,
                                 SecretBytes password);

}  // namespace tamberlyn::commands
