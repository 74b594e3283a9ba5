// The ChatGPT connector's sentences: every text the connector answers the page with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "common/refusal.h"

namespace tamberlyn::chatgpt_tunnel {

// Credentials (credentials.h).
inline constexpr Message kTunnelIdText{"OpenAI 터널 ID 형식을 확인하세요"};
inline constexpr Message kRuntimeKeyText{"OpenAI 터널 실행용 키를 확인하세요"};
inline constexpr Message kTunnelKeychainText{"ChatGPT 연결 보안 저장소를 확인하세요"};
inline constexpr Message kTunnelHealthText{"ChatGPT 연결 상태를 확인하지 못했습니다"};
inline constexpr Message kTunnelExitedText{
    "ChatGPT 연결 프로그램이 종료되었습니다. 연결 설정을 확인한 뒤 다시 시작하세요"};
inline constexpr Message kCloudFailedText{
    "OpenAI 서버에 연결하지 못했습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 "
    "확인하세요"};

// The download (download.h).
inline constexpr Message kTunnelDownloadFailedText{
    "OpenAI 연결 프로그램을 다운로드하지 못했습니다"};
inline constexpr Message kTunnelIntegrityText{"OpenAI 연결 프로그램의 무결성 확인에 실패했습니다"};

// Private paths (private_path.h).
inline constexpr Message kTunnelFilesText{"ChatGPT 연결 프로그램 파일을 확인하세요"};

// The supervised child (process.h).
inline constexpr Message kTunnelKillFailedText{"ChatGPT 연결 프로그램을 종료하지 못했습니다"};
inline constexpr Message kTunnelWaitFailedText{"ChatGPT 연결 프로그램 종료를 확인하지 못했습니다"};

// The pinned release (release.h).
// Answered by every connector operation while the build pins no release.
inline constexpr Message kTunnelUnavailableText{"ChatGPT 연결 프로그램은 아직 준비 중입니다"};

// The runtime (runtime.h).
inline constexpr Message kTunnelNotConfiguredText{"먼저 OpenAI 터널 연결을 설정하세요"};
inline constexpr Message kTunnelBridgeFailedText{
    "Tamberlyn AI 연결 프로그램을 준비하지 못했습니다"};
inline constexpr Message kTunnelSpawnFailedText{"ChatGPT 연결 프로그램을 시작하지 못했습니다"};

}  // namespace tamberlyn::chatgpt_tunnel
