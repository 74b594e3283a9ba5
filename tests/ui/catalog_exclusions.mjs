// Korean texts of src/ that no reader sees translated, so the catalogs need no entry for them.
// Every other Korean literal of src/ is taken to be something a command can answer, an event
// can carry, or the terminal and the tray show through the table the build writes from the
// catalogs. Review an addition here as carefully as a new message: a text left out by
// mistake shows in Korean in every other language. The check fails on an entry that src/ no
// longer holds.
export default [
  {
    why: "the MCP server's framing notes on standard error, read from the host's log",
    texts: [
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
      "Tamberlyn 빌드에 실패했습니다",
      "보안 클립보드를 시작하지 못했습니다",
      "OS 로그인 세션을 확인하지 못했습니다",
      "OS 잠금 감시가 이미 시작되었습니다",
      "OS 잠금 감시를 시작하지 못했습니다",
    ],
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
