// The AI connections' sentences: every text the AI commands answer the page with, in the system's
// own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "ai/messages.h"
#include "vault/model/messages.h"

namespace tamberlyn::ai {

// The approval queue (approvals.h).
// Answers of the resolution, as the page receives them.
inline constexpr std::string_view kRelayUnavailableMessage = "실행기를 사용할 수 없습니다";
inline constexpr std::string_view kApprovalQueueUnavailableMessage = "승인 목록을 열지 못했습니다";
inline constexpr std::string_view kApprovalGoneMessage = "승인 요청이 이미 끝났거나 만료되었습니다";
inline constexpr std::string_view kApprovalRequestsUnavailableMessage =
    "승인 요청을 확인하지 못했습니다";
inline constexpr std::string_view kVaultLockedMessage = vault::kLockedErrorMessage;
inline constexpr std::string_view kApprovalSaveFailedMessage = "승인을 저장하지 못했습니다";

// Connections (connections.h).
// Details of the InvalidInput refusals.
inline constexpr std::string_view kConnectionInputRangeMessage = "AI 연결의 입력 범위를 확인하세요";
inline constexpr std::string_view kConnectionCheckMessage = vault::kAiConnectionCheckMessage;
inline constexpr std::string_view kKeychainUnusableMessage =
    "AI 연결 보안 저장소를 사용할 수 없습니다";
inline constexpr std::string_view kKeychainWriteFailedMessage = "AI 연결 저장에 실패했습니다";
inline constexpr std::string_view kKeychainCheckMessage = kAiConnectionKeychainMessage;
inline constexpr std::string_view kKeychainCleanupFailedMessage = "AI 연결 정리에 실패했습니다";

// The page's AI commands (page_commands.h).
inline constexpr std::string_view kDisconnectCleanupMessage =
    "AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.";

}  // namespace tamberlyn::ai
