// Pure pieces of the AI screens: what the approval dialog sends and shows, and how hosts,
// approvals, run logs and connection requests read. Texts come back translated through `t`.

import { HOST_NAMES, MACOS_PLACES, PROJECT_HOSTS } from "./hosts.js";

export const DAY_MS = 86_400_000;

// The approval dialog's buttons in the order shown, and what each sends.
export const APPROVAL_CHOICES = Object.freeze([
  { label: "거부", approve: false, durationMs: null, once: false },
  { label: "이번만", approve: true, durationMs: DAY_MS, once: true },
  { label: "24시간", approve: true, durationMs: DAY_MS, once: false },
  { label: "7일", approve: true, durationMs: 7 * DAY_MS, once: false },
  { label: "30일", approve: true, durationMs: 30 * DAY_MS, once: false },
  { label: "항상", approve: true, durationMs: null, once: false },
].map(Object.freeze));

export function resolveArguments(id, choice) {
  return { id, approve: choice.approve, durationMs: choice.durationMs, once: choice.once };
}

// What the toast after an answer says. The reply tells whether the assistant's call still waits
// for it: then an approved request goes through now; otherwise only when the assistant sends it
// again.
export function approvalToast(choice, reply, field, t) {
  if (!choice.approve) return t("AI 사용 요청을 거부했습니다.");
  return reply?.call_waiting === true
    ? t("“{field}” 사용을 허용했습니다. 기다리던 AI의 요청이 지금 실행됩니다.", { field })
    : t("“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.", { field });
}

const WRITE_METHODS = new Set(["POST", "PUT", "PATCH", "DELETE"]);
const list = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (typeof value === "string" ? value : "");

// The last part of a path, for either separator.
export function fileName(path) {
  const p = text(path);
  const parts = p.split(/[\\/]/).filter((s) => s !== "");
  return parts.length ? parts[parts.length - 1] : p;
}

// The note after a variable's name for the carriers that have one, as the carriers' rows in the
// application have them (a test holds these to those rows).
export const CARRIER_NOTES = Object.freeze({
  file: "임시 파일 경로",
  proxy: "프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음",
  agent: "SSH agent: 키는 Tamberlyn 안에서만 서명",
});

// The note shown after a variable name: "" or " (…)".
export function carrierNote(carrier, hosts, t) {
  if (!Object.hasOwn(CARRIER_NOTES, carrier)) return "";
  return " (" + t(CARRIER_NOTES[carrier], { hosts: list(hosts).join(", ") }) + ")";
}

function valuePlaces(send, t) {
  const places = list(send.value_headers).map((name) => t("헤더 {name}", { name }));
  if (send.value_in_body) places.push(t("본문"));
  if (send.value_in_url) places.push(t("URL"));
  return places.length ? places : [t("(없음)")];
}

// What the dialog shows for one pending request: a title, warnings, labelled rows and the
// explanation. Only names, programs and places appear: a request carries no value.
export function describeApproval(request, t) {
  const client = text(request.client_name);
  const record = text(request.record);
  const field = text(request.field);
  if (request.send) {
    const send = request.send;
    const hosts = list(send.hosts);
    const method = text(send.method).toUpperCase();
    const warnings = [];
    if (WRITE_METHODS.has(method)) warnings.push(t("쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요."));
    if (send.value_in_body || send.value_in_url) warnings.push(t("값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요."));
    return {
      kind: "send",
      title: t("{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.", { client, record, field, host: hosts[0] ?? "" }),
      warnings,
      // Said before the choice: afterwards only the refusals of those runs would tell.
      notes: [t("허용하면(‘이번만’ 포함) 이 데이터는 이 서비스 전용이 됩니다. 그 뒤로는 승인을 회수해도 이 데이터를 환경 변수나 임시 파일로 프로그램에 넣는 실행은 모두 거부됩니다. 프록시로 넣는 실행은 계속 승인할 수 있습니다.")],
      rows: [
        { label: t("보낼 곳"), items: hosts },
        { label: t("이번 요청"), items: [`${method} ${text(send.url)}`] },
        { label: t("값 자리"), items: valuePlaces(send, t) },
      ],
      explanation: t("허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다."),
    };
  }
  const tool = request.tool ?? {};
  const extras = list(request.extra_fields);
  const carriers = [tool.carrier, ...extras.map((x) => x.carrier)];
  const warnings = [];
  if (request.script_changed) warnings.push(t("이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요."));
  if (request.interpreter) warnings.push(t("이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요."));
  if (carriers.includes("proxy")) warnings.push(t("프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요."));
  const notes = carriers.includes("agent") ? [t("SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.")] : [];
  const program = text(tool.program) + (tool.distro ? ` (WSL · ${tool.distro})` : "");
  const args = list(request.args);
  const rows = [
    { label: t("실행 파일"), items: [program] },
    { label: t("서명"), items: [tool.publisher ? text(tool.publisher) : t("서명 없음")] },
    { label: t("작업 폴더"), items: [text(tool.cwd)] },
    { label: t("환경 변수"), items: [text(tool.env_name) + carrierNote(tool.carrier, tool.hosts, t)] },
    ...extras.map((x) => ({
      label: t("함께 쓰는 데이터"),
      items: [`${text(x.record)} / ${text(x.field)} → ${text(x.env_name)}${carrierNote(x.carrier, x.hosts, t)}`],
    })),
    { label: t("이번 인자"), items: [args.length ? args.join(" ") : t("(없음)")] },
  ];
  return {
    kind: "run",
    title: t("{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.", { client, record, field, tool: fileName(tool.program) }),
    warnings,
    notes,
    rows,
    explanation: t("허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다."),
  };
}

// One line of the pending list: client · record / field · program or first host.
export function pendingSummary(request) {
  const target = request.tool ? fileName(request.tool.program) : text(list(request.send?.hosts)[0]);
  return [text(request.client_name), `${text(request.record)} / ${text(request.field)}`, target].join(" · ");
}

export function formatTime(ms, tag) {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return "";
  try {
    return new Intl.DateTimeFormat(tag, { dateStyle: "medium", timeStyle: "short" }).format(new Date(ms));
  } catch {
    return new Date(ms).toISOString();
  }
}

// One approval of `ai_approvals` as the list shows it.
export function describeGrant(grant, t, time = (ms) => String(ms)) {
  const scope = grant.scope ?? {};
  let operation;
  let target;
  if (scope.operation === "run") {
    const tool = scope.tool ?? {};
    const binding = list(tool.bindings).find((b) => b.field_id === grant.field_id);
    operation = t("실행에 넣기 · {tool}", { tool: fileName(tool.program) });
    target = `${text(tool.cwd)} · ${text(binding ? binding.env_name : tool.env_name)}`;
  } else {
    const hosts = list(scope.origin?.hosts);
    operation = t("대신 보내기 · {host}", { host: hosts[0] ?? "" });
    target = hosts.join(", ");
  }
  const status = grant.active ? t("승인됨") : grant.paused ? t("일시 중지 · AI 접근 꺼짐") : t("비활성 · 다시 승인해야 합니다");
  let expiry = grant.one_shot ? t("한 번만 허용")
    : grant.expires_at_ms === null || grant.expires_at_ms === undefined ? t("항상")
      : t("만료") + ": " + time(grant.expires_at_ms);
  if (grant.auto) expiry += " · " + t("자동 승인");
  return { name: `${text(grant.record)} / ${text(grant.field)}`, operation, target, status, expiry };
}

// One entry of `tool_run_logs` as the recent runs show it.
export function describeRun(run, t, time = (ms) => String(ms)) {
  const code = run.exit_code;
  const outcome = run.timed_out ? t("시간 초과")
    : code === 0 ? t("성공")
      : t("실패 (종료 코드 {code})", { code: typeof code === "number" ? String(code) : "?" });
  const args = list(run.args);
  return {
    time: time(run.created_ms),
    client: text(run.client_name),
    program: fileName(run.program),
    outcome,
    delivery: run.log_to_ai ? t("AI에게 전달됨") : t("값이 출력되어 AI에게 보류"),
    command: [text(run.program), ...args].join(" "),
    log: text(run.log) !== "" ? run.log : t("(출력 없음)"),
  };
}

export const isWsl = (location) => text(location).startsWith("wsl:");

export function placeText(host) {
  const location = text(host.location);
  if (isWsl(location)) return `WSL · ${location.slice(4)}`;
  if (location === "linux") return "Linux";
  if (location === "macos") {
    // A Codex host counts only under its own name.
    const own = host.kind !== "codex" || host.name === HOST_NAMES.codex;
    return own && Object.hasOwn(MACOS_PLACES, host.kind) ? MACOS_PLACES[host.kind] : "macOS";
  }
  return "Windows";
}

// Whether a connection's host may be given project folders.
export const takesProjects = (host) => PROJECT_HOSTS.includes(host?.kind);

// The kind a connection's host counts as among the discovered hosts.
function servedKind(host) {
  return host.kind === "chatgpt" && !isWsl(host.location) ? "codex" : host.kind;
}

// Discovered hosts joined with the connections: each row carries the connections that serve
// it (approved first), whether it is connected, and its name. Connections whose host matches
// no discovered row are added as hosts that are not installed; ChatGPT tunnel connections
// and connections without a host are left out.
export function joinHosts(discovered, connections) {
  const rows = list(discovered).map((d) => ({
    kind: text(d.kind), location: text(d.location), name: text(d.name), installed: d.installed === true,
    discoveredId: typeof d.connection_id === "string" ? d.connection_id : null, connections: [],
  }));
  const ordered = [...list(connections)].sort((a, b) => (b.approval === "approved") - (a.approval === "approved"));
  for (const c of ordered) {
    const host = c.host;
    if (!host || host.kind === "chatgpt_tunnel") continue;
    const kind = servedKind(host);
    let row = rows.find((r) => r.discoveredId === c.id)
      ?? rows.find((r) => r.kind === kind && r.location === host.location);
    if (!row) {
      row = { kind, location: host.location, name: HOST_NAMES[kind] ?? text(c.client_name), installed: false, discoveredId: null, connections: [] };
      rows.push(row);
    }
    row.connections.push(c);
  }
  return rows.map((r) => ({
    kind: r.kind,
    location: r.location,
    name: HOST_NAMES[r.kind] ?? r.name,
    installed: r.installed,
    connections: r.connections,
    connectionId: r.connections[0]?.id ?? r.discoveredId,
    connected: r.connections.some((c) => c.approval === "approved"),
  }));
}

// The hosts the "connect all" switch covers: every shown host but Claude Code outside WSL.
export function bulkHosts(hosts) {
  return hosts.filter((h) => !(h.kind === "claude_code" && !isWsl(h.location)) && (h.installed || h.connected));
}

export function bridgeCommandLine(path, id) {
  return `${path} mcp --connection ${id}`;
}

// Requests by registration id, and those of registrations this vault does not hold.
export function splitRequests(requests, connections) {
  const known = new Set(list(connections).map((c) => c.id));
  const byId = new Map();
  const foreign = [];
  for (const r of list(requests)) {
    if (known.has(r.registration_id)) {
      if (!byId.has(r.registration_id)) byId.set(r.registration_id, r);
    } else {
      foreign.push(r);
    }
  }
  return { byId, foreign };
}

// The ChatGPT section's status line.
export function chatgptStatusLine({ status, approved, checking, error }) {
  if (error) return "ChatGPT 연결 상태를 확인하지 못했습니다";
  if (!approved) return "연결 안 됨";
  if (status?.cloud_connected) return "PC 연결됨";
  if (checking) return "OpenAI 연결 확인 중…";
  return "연결 중지됨";
}
