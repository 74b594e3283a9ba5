// The bridge installer's sentences: every text the installer and the bridge commands answer with,
// in the system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "vault/model/messages.h"

namespace tamberlyn::ai_bridge_install {

// The bridge commands (commands.h).
inline constexpr std::string_view kUnknownConnectionMessage = vault::kAiConnectionCheckMessage;
inline constexpr std::string_view kBridgePathNotTextMessage =
    "AI 연결 프로그램 경로를 표시할 수 없습니다";

// The install (installer.h).
// The installer's messages (details of the invalid-input vault error).
inline constexpr std::string_view kBridgeAccessMessage =
    "AI 연결 프로그램에 접근할 수 없습니다. 파일 권한과 AI 앱의 사용 여부를 확인하세요";
inline constexpr std::string_view kBridgeBusyMessage =
    "다른 AI 연결 프로그램 갱신이 진행 중입니다. 잠시 후 다시 시도하세요";
inline constexpr std::string_view kBridgeInvalidDataMessage =
    "AI 연결 프로그램 판본의 내용이 다릅니다. 기존 파일을 유지합니다";
inline constexpr std::string_view kBridgeNewerMessage =
    "더 최신 AI 연결 프로그램이 있습니다. 최신 Tamberlyn를 사용하세요";
inline constexpr std::string_view kBridgeFailedMessage =
    "AI 연결 프로그램을 준비하지 못했습니다. 다시 시도하세요";
// The bridge is current but an unconfirmed install is still recorded.
inline constexpr std::string_view kBridgeUpdateDeferredMessage =
    "AI 앱이 이전 연결 프로그램을 아직 사용 중이라 갱신을 미뤘습니다. Claude Code·Codex 같은 AI "
    "앱을 닫고 다시 시도하세요";
// A path on the way to the program's folders that someone else could change: the vault
// model's one text, which project folders use too.
using vault::kUntrustedPathMessage;

}  // namespace tamberlyn::ai_bridge_install
