// The project folders' sentences: every text project control answers with, in the system's own
// Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "common/refusal.h"
#include "vault/model/messages.h"

namespace tamberlyn::relay::project {

// Folder grants (grants.h).
inline constexpr Message kVaultCheckFailed{vault::kVaultCheckFailedMessage};
inline constexpr Message kConnectionOrLockChanged{"AI 연결과 금고 잠금을 확인하세요"};
inline constexpr Message kConnectionCheckFailed{vault::kAiConnectionCheckMessage};
inline constexpr Message kProjectHostsOnly{
    "프로젝트 제어는 ChatGPT Chat과 Claude 앱 연결에서 사용할 수 있습니다"};
inline constexpr Message kProjectStateFailed{"프로젝트 권한을 확인하지 못했습니다"};
inline constexpr Message kFolderRefused{
    "프로젝트 폴더를 허용하지 못했습니다. 다른 폴더를 선택하거나 기존 허용을 해제하세요."};

// Project commands (files.h): a command is the assistant's own and never runs where it could
// see other processes.
inline constexpr Message kNoCommandSandbox{
    "이 컴퓨터에서는 프로젝트 명령을 격리된 환경에서 실행할 수 없어 실행하지 않았습니다. "
    "bubblewrap을 설치하고 사용자 네임스페이스를 허용하세요."};

}  // namespace tamberlyn::relay::project
