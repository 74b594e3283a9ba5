// The vault's AI access sentences: every text the AI access checks answer with, in the system's own
// Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "vault/model/messages.h"

namespace tamberlyn::vault {

// Access checks (ai_access.h).
inline constexpr std::string_view kAiAccessRefusal = "작업 연결과 승인을 확인하세요";
inline constexpr std::string_view kAiIntakeLimitRefusal =
    "작업 접수 한도에 도달했습니다. 나중에 다시 요청하세요";

// Grant look-ups (ai_grants.h).
// Refusals (details of InvalidInput).
inline constexpr std::string_view kAiListRefusal = "AI 연결과 작업 목록을 확인하세요";
inline constexpr std::string_view kAiFieldUnavailableRefusal =
    "이 데이터는 AI 접근이 꺼져 있거나 쓸 수 없습니다";
inline constexpr std::string_view kAutoApproveOffRefusal = "자동 승인이 꺼져 있습니다";
inline constexpr std::string_view kUnknownConnectionRefusal = kAiConnectionCheckMessage;
inline constexpr std::string_view kUnknownFieldRefusal = "데이터를 확인하세요";

}  // namespace tamberlyn::vault
