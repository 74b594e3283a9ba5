// The desktop events' sentences: every text the tray, the notices and the session watch show, in
// the system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::shell {

// The Korean approval notice (approval_notice.cpp).
inline constexpr std::string_view kApprovalNoticeTitleText = "AI 사용 승인";
// {client} {record} {field} {tool}
inline constexpr std::string_view kApprovalNoticeRunText =
    "{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.";
// {client} {record} {field} {host}
inline constexpr std::string_view kApprovalNoticeSendText =
    "{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.";
inline constexpr std::string_view kApprovalNoticeActionText = "승인 카드 열기";

// The session watch (session_watch.h).
inline constexpr std::string_view kWatchAlreadyStartedText = "OS 잠금 감시가 이미 시작되었습니다";
inline constexpr std::string_view kWatchStartFailedText = "OS 잠금 감시를 시작하지 못했습니다";

// The Korean tray menu (tray.cpp).
inline constexpr std::string_view kTrayOpenText = "열기";
inline constexpr std::string_view kTrayLockText = "금고 잠그기";
inline constexpr std::string_view kTrayQuitText = "종료";

}  // namespace tamberlyn::shell
