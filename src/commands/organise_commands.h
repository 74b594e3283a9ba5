// The page commands that organise the vault (folders, deletion, record order and field moves,
// grouping, display state), as the dispatcher runs them: the arguments are already checked; the
// change runs inside the command frame after its access check, and its reply is JSON null or
// the id that the command names.
#pragma once

#include "commands/dispatch.h"

namespace tamberlyn::commands {

CommandReply add_folder_command(CommandCall& call);
CommandReply rename_folder_command(CommandCall& call);
CommandReply move_folder_command(CommandCall& call);
CommandReply delete_folder_command(CommandCall& call);
CommandReply set_record_folder_command(CommandCall& call);
CommandReply delete_record_command(CommandCall& call);
CommandReply delete_field_command(CommandCall& call);
CommandReply move_record_before_command(CommandCall& call);
CommandReply move_field_command(CommandCall& call);
CommandReply create_group_from_command(CommandCall& call);
CommandReply merge_records_command(CommandCall& call);
CommandReply detach_field_to_folder_command(CommandCall& call);
CommandReply dissolve_record_command(CommandCall& call);
CommandReply clear_record_icon_command(CommandCall& call);
CommandReply set_record_expanded_command(CommandCall& call);

}  // namespace tamberlyn::commands
