// The page's two file dialogs for encrypted backups: where to write an external backup, and
// which backup file to restore from. The page passes the dialog's title and the filter's name
// in its own language; the extensions are fixed here. No lock is held while a dialog is open.
#pragma once

#include <string_view>
#include <vector>

#include "app/core/command.h"
#include "app/core/messages.h"

namespace tamberlyn::commands {

// The extensions each dialog lists: an external backup is written as .tmbl, and the legacy
// .tambl opens too.
[[nodiscard]] std::vector<OpenDialogFilter> backup_save_filters(std::string_view filter_name);
[[nodiscard]] std::vector<OpenDialogFilter> backup_open_filters(std::string_view filter_name);

// pick_backup_destination {title, defaultName, filterName}: the path chosen in the save dialog
// as a JSON string, or null when the dialog was cancelled.
CommandReply pick_backup_destination_command(CommandCall& call, std::string_view title,
                                             std::string_view default_name,
                                             std::string_view filter_name);
// pick_backup_source {title, filterName}: the file chosen in the open dialog, or null.
CommandReply pick_backup_source_command(CommandCall& call, std::string_view title,
                                        std::string_view filter_name);

}  // namespace tamberlyn::commands
