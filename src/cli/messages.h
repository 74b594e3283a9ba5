// The command line's sentences: every text the roles write to the terminal, in the system's own
// Korean. Each is a key of the page's catalogs, from which the build writes the table that
// says() reads (cli/say.h): the terminal shows them in its locale's language. A message ends
// with a line feed that the roles add themselves; a prompt is followed by a space.
#pragma once

#include <string_view>

namespace tamberlyn::cli {

// The bridge's command line (bridge.cpp).
inline constexpr std::string_view kBridgeUsageText =
    "사용법: tamberlyn-mcp mcp --connection 연결-ID";

// The roles' entry (cli_entry.cpp), and the bridge's.
inline constexpr std::string_view kMcpUsageText = "사용법: tamberlyn mcp [--connection 연결-ID]";
inline constexpr std::string_view kConnectionIdText = "AI 연결 ID를 확인하세요";
inline constexpr std::string_view kMcpRuntimeFailedText = "AI 연결 실행기를 시작하지 못했습니다";
inline constexpr std::string_view kMcpEndedText = "AI 연결이 종료되었습니다";

// The human role (human.h).
inline constexpr std::string_view kHumanRefusedSourceText =
    "보안: 마스터 비밀번호는 argv·환경변수로 받지 않습니다. 대화형 프롬프트를 사용하세요.";
inline constexpr std::string_view kHumanUsageText =
    "사용법: tamberlyn human <status|list|reveal <id>|export <path>>";
inline constexpr std::string_view kRevealNeedsTerminalText =
    "보안: reveal은 대화형 터미널에서만 허용됩니다.";
inline constexpr std::string_view kVaultPathUnknownText = "금고 경로를 확인하지 못했습니다.";
inline constexpr std::string_view kVaultOpenFailedText =
    "금고를 열지 못했습니다(앱이 실행 중이면 먼저 종료하고, 운영체제 보안 저장소를 확인하세요).";
inline constexpr std::string_view kPasswordPrompt = "마스터 비밀번호:";
inline constexpr std::string_view kRevealRepeatPrompt = "reveal 확인 — 마스터 비밀번호 재입력:";
inline constexpr std::string_view kPasswordUnreadableText = "비밀번호 입력을 읽지 못했습니다.";
inline constexpr std::string_view kUnlockFailedText = "잠금 해제에 실패했습니다.";
inline constexpr std::string_view kListFailedText = "목록을 가져오지 못했습니다";
inline constexpr std::string_view kRevealRepeatDiffersText = "재인증 실패: reveal을 취소합니다.";
inline constexpr std::string_view kRevealFailedText = "필드를 reveal하지 못했습니다.";
inline constexpr std::string_view kExportFailedText = "무손실 내보내기에 실패했습니다";
// {path}
inline constexpr std::string_view kExportDoneText = "암호화 무손실 내보내기 완료: {path}";

// The listing (human.cpp): "[id] label (" count ")", then per field "  - " and its line.
// {count}
inline constexpr std::string_view kListFieldCountText = "필드 {count}개";
// {label} {id} {kind} (text, image or file) {ai} {value}
inline constexpr std::string_view kListFieldLineText =
    "{label} · id={id} · 종류={kind} · AI={ai} · 값={value}";
inline constexpr std::string_view kListAiAllowedWord = "허용";
inline constexpr std::string_view kListAiBlockedWord = "차단";
inline constexpr std::string_view kListValuePresentWord = "있음";
inline constexpr std::string_view kListValueAbsentWord = "없음";

// The status line (human.cpp). {initialized} {locked} (true or false) {seconds}
inline constexpr std::string_view kStatusLineText =
    "초기화됨={initialized} 잠김={locked} 자동잠금={seconds}s";

}  // namespace tamberlyn::cli
