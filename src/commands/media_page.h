// The image editor's, the media upload's and the record icon's commands as the dispatcher runs
// them: the page's arguments read and the uploaded bytes decoded and checked before the frame,
// without the vault mutex; the change itself inside the frame after its access check.
#pragma once

#include "commands/dispatch.h"

namespace tamberlyn::commands {

CommandReply update_image_command(CommandCall& call);
CommandReply add_media_from_bytes_command(CommandCall& call);
CommandReply set_record_icon_from_bytes_command(CommandCall& call);

}  // namespace tamberlyn::commands
