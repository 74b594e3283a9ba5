// The page's pairing commands as the dispatcher calls them.
#pragma once

#include "commands/dispatch.h"

namespace tamberlyn::commands {

CommandReply pair_prepare_command(CommandCall& call);
CommandReply pair_cancel_command(CommandCall& call);
CommandReply pair_forget_command(CommandCall& call);
CommandReply pair_start_offer_command(CommandCall& call);
CommandReply pair_accept_command(CommandCall& call);

}  // namespace tamberlyn::commands
