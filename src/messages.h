// The program entry's sentences: the usage and the start failure it writes to the terminal, in
// the system's own Korean. Each is a key of the page's catalogs, shown in the terminal's
// language (cli/say.h); the entry adds the line feeds.
#pragma once

#include <string_view>

namespace tamberlyn {

// The desktop start's failure when the system has no usable web view.
inline constexpr std::string_view kWebViewUnavailableMessage =
    "운영체제 WebView를 사용할 수 없어 Tamberlyn를 시작하지 못했습니다.";

// What `--help` writes on standard output: the heading, then one line per command line with
// what it does beside it.
inline constexpr std::string_view kUsageHeading = "사용법:";

struct UsageLine {
  std::string_view command;
  std::string_view text;
};

inline constexpr UsageLine kUsageLines[] = {
    {"tamberlyn", "창을 엽니다. 이미 실행 중이면 그 창을 앞으로 가져옵니다."},
    {"tamberlyn --autostart", "로그인할 때 시작합니다. 창을 열고 잠금 해제를 기다립니다."},
    {"tamberlyn human status|list|reveal ID|export PATH",
     "앱이 실행 중이 아닐 때 터미널에서 금고를 다룹니다."},
    {"tamberlyn agent status|list", "스크립트용 상태를 한 줄로 출력합니다."},
    {"tamberlyn mcp [--connection ID]", "AI 연결의 MCP 서버를 표준 입출력으로 실행합니다."},
    {"tamberlyn --self-test", "자체 점검 결과를 JSON 한 줄로 출력합니다."},
    {"tamberlyn --help", "이 도움말을 출력합니다."},
    {"tamberlyn --version", "버전을 출력합니다."},
};

}  // namespace tamberlyn
