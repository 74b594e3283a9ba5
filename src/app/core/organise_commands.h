// The page commands that organise the vault (folders, deletion, record order and field moves,
// grouping, display state), as the dispatcher runs them: the arguments are already checked; the
// change runs inside the command frame after its access check, and its reply is JSON null or
// the id that the command names.
#pragma once

#include "app/core/command.h"

namespace tamberlyn::commands {

CommandReply add_folder_command(CommandCall& call, std::string_view name);
CommandReply rename_folder_command(CommandCall& call, const Uuid& folder, std::string_view name);
CommandReply move_folder_command(CommandCall& call, const Uuid& folder, std::uint64_t position);
CommandReply delete_folder_command(CommandCall& call, const Uuid& folder,
                                   std::optional<bool> delete_contents);
CommandReply set_record_folder_command(CommandCall& call, const Uuid& record,
                                       const std::optional<Uuid>& folder);
CommandReply delete_record_command(CommandCall& call, const Uuid& record);
CommandReply delete_field_command(CommandCall& call, const Uuid& record, const Uuid& handle);
CommandReply move_record_before_command(CommandCall& call, const Uuid& record,
                                        const std::optional<Uuid>& before);
CommandReply move_field_command(CommandCall& call, const Uuid& handle, const Uuid& target,
                                const std::optional<Uuid>& before);
CommandReply create_group_from_command(CommandCall& call, std::string_view label,
                                       const std::optional<Uuid>& folder,
                                       const std::vector<Uuid>& sources);
CommandReply merge_records_command(CommandCall& call, const Uuid& source, const Uuid& target);
CommandReply detach_field_to_folder_command(CommandCall& call, const Uuid& handle,
                                            const std::optional<Uuid>& folder);
CommandReply dissolve_record_command(CommandCall& call, const Uuid& record);
CommandReply clear_record_icon_command(CommandCall& call, const Uuid& record);
CommandReply set_record_expanded_command(CommandCall& call, const Uuid& record, bool expanded);

}  // namespace tamberlyn::commands
