// Importing a .env file from the page: env_import_pick shows the open dialog, reads and
// previews the chosen file and keeps its text as the pending import; env_import_preview
// previews pasted text (and ends any pick); env_import_apply creates the group from the pasted
// text or the pending import. Previews hold names, never values.
#pragma once

#include "commands/dispatch.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kEnvPathUnusableText = "선택한 파일 경로를 사용할 수 없습니다";
inline constexpr std::string_view kEnvStateLockText = "상태를 잠그지 못했습니다";
inline constexpr std::string_view kEnvPickAgainText = "가져올 파일을 다시 고르세요";
inline constexpr std::string_view kEnvUnparsedLinesWarning =
    "해석하지 못한 줄이 있어 원본 파일을 보존했습니다.";
inline constexpr std::string_view kEnvOriginalKeptWarning =
    "저장은 됐지만 원본 파일을 안전하게 지울 수 없어 보존했습니다. 원본을 확인한 뒤 직접 지우세요";

CommandReply env_import_pick_command(CommandCall& call);
CommandReply env_import_preview_command(CommandCall& call, SecretBytes text,
                                        std::string_view group_name);
CommandReply env_import_apply_command(CommandCall& call, std::optional<SecretBytes> given,
                                      std::string_view group_name,
                                      const std::optional<Uuid>& folder,
                                      const std::vector<std::string_view>& public_names,
                                      bool delete_original);

}  // namespace tamberlyn::commands
