// The page commands of project grants, in the command frame: `project_access` lists the grants
// (after a sweep), `allow_project` lets the user pick a folder in the native chooser (with no
// lock held while it is open) and grants it to one AI connection, `revoke_project` removes one
// grant and stops its commands.
#pragma once

#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"

namespace tamberlyn::commands {

// project_access -> the grant views, in grant order.
CommandReply project_access_command(CommandCall& call);
// allow_project {connectionId, write, run} -> the new grant's view, or null when the chooser
// closed without a choice.
CommandReply allow_project_command(CommandCall& call, const Uuid& connection_id, bool write,
                                   bool run);
// revoke_project {id, dryRun} -> null; with dryRun nothing changes.
CommandReply revoke_project_command(CommandCall& call, const Uuid& id, bool dry_run);

}  // namespace tamberlyn::commands
