import { test } from "node:test";
import assert from "node:assert/strict";
import {
  APPROVAL_CHOICES, approvalToast, bridgeCommandLine, bulkHosts, carrierNote, chatgptStatusLine, describeApproval,
  describeGrant, describeRun, joinHosts, pendingSummary, placeText, resolveArguments, splitRequests,
} from "../../ui/assets/lib/ai.js";
import { formatMessage } from "../../ui/assets/lib/i18n.js";
import en from "../../ui/assets/locales/en.js";

const t = (key, values) => formatMessage(key, values);
const time = (ms) => `@${ms}`;

test("the toast after an answer says whether the waiting request runs now", () => {
  const allow = APPROVAL_CHOICES.find((c) => c.label === "항상");
  const deny = APPROVAL_CHOICES.find((c) => c.label === "거부");
  const cases = [
    [allow, { call_waiting: true }, "“token” 사용을 허용했습니다. 기다리던 AI의 요청이 지금 실행됩니다."],
    [allow, { call_waiting: false }, "“token” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다."],
    // An older reply (null) promises nothing it cannot know.
    [allow, null, "“token” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다."],
    [deny, { call_waiting: true }, "AI 사용 요청을 거부했습니다."],
  ];
  for (const [choice, reply, want] of cases) assert.equal(approvalToast(choice, reply, "token", t), want);
  const english = (key, values) => formatMessage(en[key], values);
  assert.equal(approvalToast(allow, { call_waiting: true }, "token", english), "Use of “token” allowed. The waiting AI request runs now.");
});

test("each approval button sends its own approve, durationMs and once", () => {
  const table = [
    ["거부", false, null, false],
    ["이번만", true, 86_400_000, true],
    ["24시간", true, 86_400_000, false],
    ["7일", true, 604_800_000, false],
    ["30일", true, 2_592_000_000, false],
    ["항상", true, null, false],
  ];
  assert.deepEqual(APPROVAL_CHOICES.map((c) => c.label), table.map((row) => row[0]));
  for (const [label, approve, durationMs, once] of table) {
    const choice = APPROVAL_CHOICES.find((c) => c.label === label);
    assert.deepEqual(resolveArguments("req-1", choice), { id: "req-1", approve, durationMs, once }, label);
    // null must stay null on the wire: the command reads a missing or null duration as "never expires".
    assert.equal(JSON.stringify(resolveArguments("r", choice)).includes('"durationMs":'), true);
  }
});

const sendRequest = (send) => ({
  id: "a1", client_name: "Claude Code (Linux)", record: "Stripe", field: "secret key",
  send: { hosts: ["api.stripe.com", "files.stripe.com"], method: "GET", url: "https://api.stripe.com/v1/charges", value_headers: [], value_in_body: false, value_in_url: false, ...send },
  tool: null, extra_fields: [], args: [], script_changed: false, interpreter: false,
});

test("a send request names the first host, every place of the value and the warnings that apply", () => {
  const cases = [
    { name: "GET with a header", send: { value_headers: ["Authorization"] }, places: ["헤더 Authorization"], warnings: 0 },
    { name: "POST into the body", send: { method: "post", value_in_body: true }, places: ["본문"], warnings: 2 },
    { name: "DELETE with nothing marked", send: { method: "DELETE" }, places: ["(없음)"], warnings: 1 },
    { name: "GET into the URL and two headers", send: { value_in_url: true, value_headers: ["X-A", "X-B"] }, places: ["헤더 X-A", "헤더 X-B", "URL"], warnings: 1 },
  ];
  for (const c of cases) {
    const view = describeApproval(sendRequest(c.send), t);
    assert.equal(view.kind, "send");
    assert.equal(view.title, "Claude Code (Linux)이(가) “Stripe / secret key” 데이터를 api.stripe.com에 보내려고 합니다.", c.name);
    assert.deepEqual(view.rows.map((r) => r.label), ["보낼 곳", "이번 요청", "값 자리"]);
    assert.deepEqual(view.rows[0].items, ["api.stripe.com", "files.stripe.com"]);
    assert.deepEqual(view.rows[2].items, c.places, c.name);
    assert.equal(view.warnings.length, c.warnings, c.name);
    // Approving binds the value to the service: env and file runs of it are refused afterwards.
    assert.deepEqual(view.notes, ["허용하면(‘이번만’ 포함) 이 데이터는 이 서비스 전용이 됩니다. 그 뒤로는 승인을 회수해도 이 데이터를 환경 변수나 임시 파일로 프로그램에 넣는 실행은 모두 거부됩니다. 프록시로 넣는 실행은 계속 승인할 수 있습니다."], c.name);
  }
  assert.deepEqual(describeApproval(sendRequest({ method: "patch" }), t).rows[1].items, ["PATCH https://api.stripe.com/v1/charges"]);
});

test("a run request lists the program, its signature, folder, variables, extra fields and arguments", () => {
  const request = {
    id: "a2", client_name: "Codex", record: "GitHub", field: "token",
    tool: { program: "/usr/bin/env", publisher: null, cwd: "/work/app", env_name: "GH_TOKEN", script_hash: null, bindings: [], carrier: "proxy", hosts: ["api.github.com", "github.com"] },
    send: null,
    extra_fields: [
      { field_id: "f2", record: "Deploy", field: "ssh key", env_name: "SSH_AUTH_SOCK", carrier: "agent", hosts: [] },
      { field_id: "f3", record: "Db", field: "password", env_name: "DB_FILE", carrier: "file", hosts: [] },
    ],
    args: ["sh", "-c", "echo ok"], script_changed: true, interpreter: true,
  };
  const view = describeApproval(request, t);
  assert.equal(view.title, "Codex이(가) “GitHub / token” 데이터를 env에 쓰려고 합니다.");
  assert.deepEqual(view.rows.map((r) => [r.label, r.items.join("|")]), [
    ["실행 파일", "/usr/bin/env"],
    ["서명", "서명 없음"],
    ["작업 폴더", "/work/app"],
    ["환경 변수", "GH_TOKEN (프록시: api.github.com, github.com에만 값 주입, 프로세스는 가짜 토큰만 받음)"],
    ["함께 쓰는 데이터", "Deploy / ssh key → SSH_AUTH_SOCK (SSH agent: 키는 Tamberlyn 안에서만 서명)"],
    ["함께 쓰는 데이터", "Db / password → DB_FILE (임시 파일 경로)"],
    ["이번 인자", "sh -c echo ok"],
  ]);
  // script changed, interpreter, proxy; the agent carrier adds a note, not a warning.
  assert.equal(view.warnings.length, 3);
  assert.equal(view.notes.length, 1);

  const plain = describeApproval({ ...request, tool: { ...request.tool, carrier: undefined, distro: "Ubuntu", publisher: "Acme" }, extra_fields: [], args: [], script_changed: false, interpreter: false }, t);
  assert.deepEqual(plain.rows.map((r) => r.items[0]), ["/usr/bin/env (WSL · Ubuntu)", "Acme", "/work/app", "GH_TOKEN", "(없음)"]);
  assert.deepEqual([plain.warnings.length, plain.notes.length], [0, 0]);
  assert.equal(pendingSummary(request), "Codex · GitHub / token · env");
  assert.equal(pendingSummary(sendRequest({})), "Claude Code (Linux) · Stripe / secret key · api.stripe.com");
});

test("the dialog's texts carry no value even when the AI hid one in the URL", () => {
  // The request never holds a value; a placeholder in the URL is shown as the AI sent it.
  const view = describeApproval(sendRequest({ url: "https://x.test/?k={{secret}}", value_in_url: true }), t);
  assert.match(JSON.stringify(view), /\{\{secret\}\}/);
  assert.equal(carrierNote("env", [], t), "");
  assert.equal(carrierNote(undefined, [], t), "");
});

test("approvals read as operation, target, state and expiry", () => {
  const run = { operation: "run", tool: { program: "/usr/local/bin/deploy", cwd: "/srv", env_name: "TOKEN", bindings: [{ field_id: "f9", env_name: "OTHER" }] } };
  const send = { operation: "send", origin: { hosts: ["api.example.com", "*.example.com"] } };
  const grant = (extra) => ({ id: "g", record: "R", field: "F", field_id: "f1", active: true, paused: false, one_shot: false, expires_at_ms: null, auto: false, scope: run, ...extra });
  const cases = [
    [grant({}), ["실행에 넣기 · deploy", "/srv · TOKEN", "승인됨", "항상"]],
    [grant({ field_id: "f9" }), ["실행에 넣기 · deploy", "/srv · OTHER", "승인됨", "항상"]],
    [grant({ scope: send, expires_at_ms: 1700 }), ["대신 보내기 · api.example.com", "api.example.com, *.example.com", "승인됨", "만료: @1700"]],
    [grant({ active: false, paused: true, auto: true }), ["실행에 넣기 · deploy", "/srv · TOKEN", "일시 중지 · AI 접근 꺼짐", "항상 · 자동 승인"]],
    [grant({ active: false, one_shot: true, expires_at_ms: 5 }), ["실행에 넣기 · deploy", "/srv · TOKEN", "비활성 · 다시 승인해야 합니다", "한 번만 허용"]],
  ];
  for (const [g, [operation, target, status, expiry]] of cases) {
    const view = describeGrant(g, t, time);
    assert.deepEqual([view.name, view.operation, view.target, view.status, view.expiry], ["R / F", operation, target, status, expiry]);
  }
});

test("recent runs read their outcome and whether the log reached the AI", () => {
  const run = (extra) => ({ created_ms: 42, client_name: "Codex", program: "/usr/bin/env", args: ["A=1", "printenv"], timed_out: false, exit_code: 0, log_to_ai: true, log: "ok\n", ...extra });
  const cases = [
    [run({}), "성공", "AI에게 전달됨", "ok\n"],
    [run({ exit_code: 3, log_to_ai: false }), "실패 (종료 코드 3)", "값이 출력되어 AI에게 보류", "ok\n"],
    [run({ exit_code: -9 }), "실패 (종료 코드 -9)", "AI에게 전달됨", "ok\n"],
    [run({ exit_code: null, log: "" }), "실패 (종료 코드 ?)", "AI에게 전달됨", "(출력 없음)"],
    [run({ exit_code: null, timed_out: true }), "시간 초과", "AI에게 전달됨", "ok\n"],
  ];
  for (const [r, outcome, delivery, log] of cases) {
    const view = describeRun(r, t, time);
    assert.deepEqual([view.time, view.client, view.program, view.outcome, view.delivery, view.log], ["@42", "Codex", "env", outcome, delivery, log]);
    assert.equal(view.command, "/usr/bin/env A=1 printenv");
  }
});

test("hosts join discovery with the connections that serve them", () => {
  const discovered = [
    { kind: "claude_code", name: "Claude Code", location: "linux", installed: true, connection_id: null },
    { kind: "codex", name: "Codex", location: "linux", installed: false, connection_id: "c-chatgpt" },
    { kind: "claude_desktop", name: "Claude desktop app", location: "linux", installed: false, connection_id: null },
  ];
  const connections = [
    { id: "c-pending", client_name: "Claude Code (Linux)", host: { kind: "claude_code", location: "linux" }, approval: "pending" },
    { id: "c-code", client_name: "Claude Code (Linux)", host: { kind: "claude_code", location: "linux" }, approval: "approved" },
    { id: "c-chatgpt", client_name: "ChatGPT 앱 (Linux)", host: { kind: "chatgpt", location: "linux" }, approval: "approved" },
    { id: "c-wsl", client_name: "Claude 앱 (WSL: Ubuntu)", host: { kind: "claude_desktop", location: "wsl:Ubuntu" }, approval: "pending" },
    { id: "c-tunnel", client_name: "ChatGPT · Chat", host: { kind: "chatgpt_tunnel", location: "local" }, approval: "approved" },
    { id: "c-hand", client_name: "Other", host: null, approval: "approved" },
  ];
  const hosts = joinHosts(discovered, connections);
  assert.deepEqual(hosts.map((h) => [h.kind, h.location, h.name, h.installed, h.connectionId, h.connected]), [
    ["claude_code", "linux", "Claude Code", true, "c-code", true],
    ["codex", "linux", "Codex", false, "c-chatgpt", true],
    ["claude_desktop", "linux", "Claude desktop app", false, null, false],
    ["claude_desktop", "wsl:Ubuntu", "Claude desktop app", false, "c-wsl", false],
  ]);
  assert.deepEqual(hosts[0].connections.map((c) => c.id), ["c-code", "c-pending"]);
  // Claude Code outside WSL is left to its own switch; hosts neither installed nor connected too.
  assert.deepEqual(bulkHosts(hosts).map((h) => h.kind), ["codex"]);
  assert.deepEqual(joinHosts([], [{ id: "x", client_name: "Mine", host: { kind: "mystery", location: "linux" }, approval: "approved" }]).map((h) => h.name), ["Mine"]);
});

test("place texts, the bridge's command line, requests and the ChatGPT status line", () => {
  assert.equal(placeText({ kind: "claude_code", location: "linux" }), "Linux");
  assert.equal(placeText({ kind: "codex", location: "wsl:Debian" }), "WSL · Debian");
  assert.equal(placeText({ kind: "claude_code", location: "macos" }), "macOS · Linux Terminal");
  assert.equal(placeText({ kind: "claude_desktop", location: "macos" }), "macOS");
  // Codex is placed in the Linux terminal only under its own name; unknown and inherited kinds
  // are plain macOS.
  for (const [host, place] of [
    [{ kind: "codex", name: "Codex", location: "macos" }, "macOS · Linux Terminal"],
    [{ kind: "codex", name: "Codex (Mine)", location: "macos" }, "macOS"],
    [{ kind: "codex", location: "macos" }, "macOS"],
    [{ kind: "grok", name: "Grok", location: "macos" }, "macOS"],
    [{ kind: "toString", location: "macos" }, "macOS"],
    [{ kind: "claude_code", location: "windows" }, "Windows"],
  ]) assert.equal(placeText(host), place, JSON.stringify(host));
  const id = "0190f5f4-8a8e-4c6a-9f2d-3f1c2b4a5d6e";
  assert.equal(bridgeCommandLine("/home/u/.local/share/x/ai-bridge/tamberlyn-mcp", id),
    "/home/u/.local/share/x/ai-bridge/tamberlyn-mcp mcp --connection " + id);

  const { byId, foreign } = splitRequests([
    { registration_id: "a", code: "OK" }, { registration_id: "z", code: "DENIED" }, { registration_id: "a", code: "LOCKED" },
  ], [{ id: "a" }]);
  assert.equal(byId.get("a").code, "OK"); // the newest comes first
  assert.deepEqual(foreign.map((r) => r.registration_id), ["z"]);

  assert.equal(chatgptStatusLine({ approved: true, status: { cloud_connected: true } }), "PC 연결됨");
  assert.equal(chatgptStatusLine({ approved: true, checking: true, status: { running: true } }), "OpenAI 연결 확인 중…");
  assert.equal(chatgptStatusLine({ approved: true, status: { running: false } }), "연결 중지됨");
  assert.equal(chatgptStatusLine({ approved: false }), "연결 안 됨");
  assert.equal(chatgptStatusLine({ approved: true, error: "x" }), "ChatGPT 연결 상태를 확인하지 못했습니다");
});

test("the English catalog renders the dialog's texts with their values", () => {
  const english = (key, values) => formatMessage(Object.hasOwn(en, key) ? en[key] : key, values);
  const view = describeApproval(sendRequest({ method: "POST", value_in_body: true }), english);
  assert.equal(view.title, "Claude Code (Linux) wants to send “Stripe / secret key” to api.stripe.com.");
  assert.ok(view.warnings.every((w) => !/[가-힣]/.test(w)));
  assert.equal(english(APPROVAL_CHOICES[1].label), "Just this once");
});
