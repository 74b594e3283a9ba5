// Importing a .env file from the page: env_import_pick shows the open dialog, reads and
// previews the chosen file and keeps its text as the pending import; env_import_preview
// previews pasted text (and ends any pick); env_import_apply creates the group from the pasted
// text or the pending import. Previews hold names, never values.
#pragma once

#include "app/core/command.h"
#include "app/core/messages.h"

namespace tamberlyn::commands {

CommandReply env_import_pick_command(CommandCall& call);
CommandReply env_import_preview_command(CommandCall& call, SecretBytes text,
                                        std::string_view group_name);
CommandReply env_import_apply_command(CommandCall& call, std::optional<SecretBytes> given,
                                      std::string_view group_name,
                                      const std::optional<Uuid>& folder,
                                      const std::vector<std::string_view>& public_names,
                                      bool delete_original);

}  // namespace tamberlyn::commands
