// The image editor's, the media upload's and the record icon's commands as the dispatcher runs
// them: the page's arguments read and the uploaded bytes decoded and checked before the frame,
// without the vault mutex; the change itself inside the frame after its access check.
#pragma once

#include "app/core/command.h"

namespace tamberlyn::commands {

CommandReply update_image_command(CommandCall& call, const json::Value& command_json);
CommandReply add_media_from_bytes_command(CommandCall& call, std::string_view kind,
                                          std::string_view label, std::string_view description,
                                          std::string_view media_type, SecretBytes bytes_base64,
                                          const json::Value& target_json,
                                          std::optional<bool> ai_enabled);
CommandReply set_record_icon_from_bytes_command(CommandCall& call, const Uuid& record_id,
                                                std::string_view media_type,
                                                std::string_view bytes_base64);

}  // namespace tamberlyn::commands
