// The AI connection rules' sentences and the hosts' labels: every text these rules answer the page
// with, in the system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::ai {

// Approval requests (approval_request.h).
inline constexpr std::string_view kApprovalExpiryMessage = "승인 만료를 확인하세요";
inline constexpr std::string_view kApprovalCorruptMessage = "승인 요청이 손상되었습니다";

// The connection's keychain entry (connection_keychain.h).
inline constexpr std::string_view kAiConnectionKeychainMessage = "AI 연결 보안 저장소를 확인하세요";

// Grants (grants.h).
inline constexpr std::string_view kFieldListMessage = "작업 데이터를 확인하세요";
inline constexpr std::string_view kFieldChangedMessage = "작업 데이터가 변경되었습니다";
inline constexpr std::string_view kGrantNotAllowedMessage = "이 정보에 작업을 허용할 수 없습니다";
inline constexpr std::string_view kOneShotKindMessage = "승인할 작업 인자가 일치하지 않습니다";
inline constexpr std::string_view kGrantLimitMessage = "승인 개수 상한에 도달했습니다";

// The hosts' labels in connection names (host_rows.h).
inline constexpr std::string_view kClaudeDesktopLabel = "Claude 앱";
inline constexpr std::string_view kChatgptLabel = "ChatGPT 앱";

}  // namespace tamberlyn::ai
