// The host registrations' sentences: every text connecting to an AI host answers with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "vault/model/messages.h"

namespace tamberlyn::ai_hosts {

// The hosts' settings files (host_files.h).
inline constexpr std::string_view kClaudeCodeConfigMessage =
    "Claude Code 설정 파일을 확인하지 못했습니다. 직전 파일은 같은 폴더의 "
    ".tamberlyn-mcp-backups에 있습니다";
inline constexpr std::string_view kClaudeCliMissingMessage =
    "Claude Code 실행 파일을 찾지 못했습니다";
inline constexpr std::string_view kClaudeDesktopConfigMessage =
    "Claude 앱 설정 파일을 확인하지 못했습니다. 직전 파일은 같은 폴더의 "
    ".tamberlyn-mcp-backups에 있습니다";
inline constexpr std::string_view kClaudeDesktopFolderMessage =
    "Claude 앱의 설정 폴더를 찾지 못했습니다. Claude 앱을 한 번 실행한 뒤 다시 시도하세요";
inline constexpr std::string_view kCodexConfigMessage =
    "Codex 설정 파일을 확인하지 못했습니다. 직전 파일은 같은 폴더의 .tamberlyn-mcp-backups에 "
    "있습니다";
inline constexpr std::string_view kCodexCliMissingMessage = "Codex 실행 파일을 찾지 못했습니다";
inline constexpr std::string_view kWslMessage =
    "WSL의 AI에 등록하지 못했습니다. 해당 배포판에서 그 AI 명령이 실행되는지 확인하세요";
inline constexpr std::string_view kCurrentVaultConnectionMessage =
    "현재 금고의 연결은 연결 목록에서 해제하세요";

// Connect, disconnect and discovery (hosts.h).
inline constexpr std::string_view kUnknownHostKindMessage = "AI 호스트 종류를 확인하세요";
inline constexpr std::string_view kBadHostLocationMessage = "AI 호스트 위치를 확인하세요";
inline constexpr std::string_view kUnknownHostConnectionMessage = vault::kAiConnectionCheckMessage;
inline constexpr std::string_view kClaudeCodeNote =
    "등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.";
inline constexpr std::string_view kClaudeDesktopNote =
    "등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.";
inline constexpr std::string_view kCodexNote =
    "Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 "
    "설정하세요.";

}  // namespace tamberlyn::ai_hosts
