// Korean texts of src/ that never reach the page, so the catalogs need no entry for them.
// Every other Korean literal of src/ is taken to be something a command can answer or an
// event can carry. Review an addition here as carefully as a new message: a text left out by
// mistake shows in Korean in every other language. The check fails on an entry that src/ no
// longer holds.
export default [
  {
    why: "the terminal roles (`human`, `mcp`, the bridge's usage, `--help`) print these to a terminal",
    texts: [
      "사용법:\n" +
        "  tamberlyn                        창을 엽니다. 이미 실행 중이면 그 창을 앞으로 가져옵니다.\n" +
        "  tamberlyn --autostart            로그인할 때 시작합니다. 창을 열고 잠금 해제를 기다립니다.\n" +
        "  tamberlyn human status|list|reveal ID|export PATH\n" +
        "                                   앱이 실행 중이 아닐 때 터미널에서 금고를 다룹니다.\n" +
        "  tamberlyn agent status|list      스크립트용 상태를 한 줄로 출력합니다.\n" +
        "  tamberlyn mcp [--connection ID]  AI 연결의 MCP 서버를 표준 입출력으로 실행합니다.\n" +
        "  tamberlyn --self-test            자체 점검 결과를 JSON 한 줄로 출력합니다.\n" +
        "  tamberlyn --help                 이 도움말을 출력합니다.\n" +
        "  tamberlyn --version              버전을 출력합니다.\n",
      "AI 연결 ID를 확인하세요\n",
      "사용법: tamberlyn-mcp mcp --connection 연결-ID\n",
      "사용법: tamberlyn mcp [--connection 연결-ID]\n",
      "사용법: tamberlyn human <status|list|reveal <id>|export <path>>\n",
      "AI 연결 실행기를 시작하지 못했습니다\n",
      "AI 연결이 종료되었습니다\n",
      " (필드 ",
      "개)\n",
      " · 종류=",
      "허용",
      "차단",
      " · 값=",
      "있음",
      "없음",
      "초기화됨=",
      " 잠김=",
      " 자동잠금=",
      "보안: 마스터 비밀번호는 argv·환경변수로 받지 않습니다. 대화형 프롬프트를 사용하세요.\n",
      "보안: reveal은 대화형 터미널에서만 허용됩니다.\n",
      "금고 경로를 확인하지 못했습니다.\n",
      "금고를 열지 못했습니다(앱이 실행 중이면 먼저 종료하고, 운영체제 보안 저장소를 확인하세요).\n",
      "마스터 비밀번호: ",
      "reveal 확인 — 마스터 비밀번호 재입력: ",
      "비밀번호 입력을 읽지 못했습니다.\n",
      "잠금 해제에 실패했습니다.\n",
      "목록을 가져오지 못했습니다\n",
      "재인증 실패: reveal을 취소합니다.\n",
      "필드를 reveal하지 못했습니다.\n",
      "무손실 내보내기에 실패했습니다\n",
      "암호화 무손실 내보내기 완료: ",
      "MCP 입력 줄을 해석하지 못해 건너뛰었습니다 (",
      "MCP 입력 줄이 65,536바이트를 넘어 건너뛰었습니다 (",
      "바이트)\n",
    ],
  },
  {
    why: "the bridge's broker client: these end up in the assistant's tool result, not in the window",
    texts: [
      "실행 응답 대기 시간이 만료됐습니다",
      "실행 응답 형식이 올바르지 않습니다",
      "실행 응답의 요청이 일치하지 않습니다",
      "이름표 응답 대기 시간이 만료됐습니다",
      "이름표 응답 크기를 초과했습니다",
    ],
  },
  {
    why: "start-up failures, printed to standard error before any window exists",
    texts: [
      "운영체제 WebView를 사용할 수 없어 Tamberlyn를 시작하지 못했습니다.\n",
      "Tamberlyn 빌드에 실패했습니다",
      "보안 클립보드를 시작하지 못했습니다",
      "OS 로그인 세션을 확인하지 못했습니다",
      "OS 잠금 감시가 이미 시작되었습니다",
      "OS 잠금 감시를 시작하지 못했습니다",
    ],
  },
  {
    why: "the tray menu's Korean labels, one row of its own table of fifteen languages",
    texts: ["열기", "금고 잠그기", "종료"],
  },
  {
    why: "data, not messages: search synonyms and words a master password may not be",
    texts: ["사업자번호", "사업자등록번호", "api키", "인증키", "탬벌린", "비밀번호", "마스터비밀번호"],
  },
  {
    why: "an assertion's note for the developer",
    texts: ["유효한 MCP frame만 전달됩니다"],
  },
];
