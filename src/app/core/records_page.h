// The record editor's commands and the per-field AI switches, as the dispatcher runs them: the
// page's inputs read and the records prepared (images decoded) before the frame, without the
// vault mutex; the change itself inside the frame after its access check.
#pragma once

#include "app/core/command.h"

namespace tamberlyn::commands {

CommandReply add_record_command(CommandCall& call);
CommandReply update_record_command(CommandCall& call);
CommandReply set_field_ai_access_command(CommandCall& call, const Uuid& handle, bool enabled);
CommandReply set_field_ai_value_shared_command(CommandCall& call, const Uuid& handle, bool enabled,
                                               const std::optional<Uuid>& expected_revision);
CommandReply set_all_fields_ai_access_command(CommandCall& call, bool enabled);

}  // namespace tamberlyn::commands
