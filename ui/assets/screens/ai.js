// The settings view's AI tab (hosts, ChatGPT, projects, pending requests, approvals, recent
// runs, manual connections, the AI access card) and the approval dialog.

import { button, clear, form, h, input } from "../lib/dom.js";
import {
  APPROVAL_CHOICES, bridgeCommandLine, bulkHosts, chatgptStatusLine, describeApproval, describeGrant,
  approvalToast, describeRun, fileName, formatTime, isWsl, joinHosts, pendingSummary, placeText, resolveArguments,
  splitRequests, takesProjects,
} from "../lib/ai.js";
import {
  call, closeDialog, confirmAction, guard, isLocked, localizer, onScreenCleanup, openDialog,
  passwordInput, state, t, tn, toast, toastError,
} from "../lib/core.js";

const NAME_MAX = 80;
// After an approval request or a resolution the tab follows what the assistant does next (its
// resends, the run, the one-time approval used up) for this long; a refresh that finds nothing
// new leaves the page as it is. Bounded: every read counts as activity against the idle lock.
const FOLLOW_MS = 90_000;
const FOLLOW_STEP_MS = 2_000;
const POLL_FAST_MS = 2_000;
const POLL_SLOW_MS = 5_000;
const CHECK_LIMIT_MS = 30_000;

const time = (ms) => formatTime(ms, localizer.tag());

// --- Approval dialog.

const openApprovals = new Map(); // request id -> list of onClosed callbacks

export function openApprovalDialog(request, onClosed) {
  if (!request || typeof request.id !== "string") return;
  const waiting = openApprovals.get(request.id);
  if (waiting) {
    if (onClosed) waiting.push(onClosed);
    return;
  }
  const closers = onClosed ? [onClosed] : [];
  openApprovals.set(request.id, closers);
  const g = guard();
  const view = describeApproval(request, t);
  let pressed = false;
  const buttons = APPROVAL_CHOICES.map((choice) => button(t(choice.label), {
    class: choice.approve ? "btn btn-primary" : "btn btn-danger",
    dataset: { choice: choice.label },
    onclick: async () => {
      if (pressed) return;
      pressed = true;
      for (const b of buttons) b.disabled = true;
      try {
        const reply = await call("resolve_ai_approval", resolveArguments(request.id, choice));
        if (g.ui()) toast(approvalToast(choice, reply, request.field, t));
      } catch (error) {
        if (g.ui()) toastError(error);
      }
      closeDialog(dialog);
      // The tab shows the resolution at once, then the run the assistant's resend starts.
      if (g.ui()) followAiActivity();
    },
  }));
  const dialog = openDialog({
    title: t("AI 사용 승인"),
    className: "approval-dialog",
    body: [
      h("p", { class: "approval-title" }, view.title),
      view.warnings.map((w) => h("p", { class: "warning" }, w)),
      view.notes.map((n) => h("p", { class: "note" }, n)),
      h("dl", { class: "approval-rows" }, view.rows.map((row) => [
        h("dt", {}, row.label),
        h("dd", {}, row.items.length > 1 ? h("ul", {}, row.items.map((item) => h("li", {}, item))) : row.items[0] ?? ""),
      ])),
      h("p", { class: "hint" }, view.explanation),
    ],
    footer: buttons,
    onClosed: () => {
      openApprovals.delete(request.id);
      for (const fn of closers) fn();
    },
  });
  dialog.dataset.request = request.id;
}

// --- Tab frame: one action at a time, then a rebuild that keeps the layout still.

function redrawTab() {
  if (state.ai.tabRoot?.isConnected) drawTab(state.ai.tabRoot);
}

// Refreshes the tab now and then every few seconds for a while: on "tamberlyn://ai-approval"
// and after each resolution. Only an open tab on a visible page reads anything.
export function followAiActivity() {
  state.ai.followUntil = Date.now() + FOLLOW_MS;
  clearTimeout(state.ai.followTimer);
  const step = async () => {
    state.ai.followTimer = null;
    if (!state.ai.tabRoot?.isConnected || isLocked()) return;
    if (document.visibilityState === "visible") await refreshTab();
    if (Date.now() < state.ai.followUntil && state.ai.tabRoot?.isConnected) state.ai.followTimer = setTimeout(step, FOLLOW_STEP_MS);
  };
  step();
}

// Draws the tab again only when what it lists has changed; not while an action runs.
async function refreshTab() {
  const root = state.ai.tabRoot;
  // A draw under way paints whatever it loads; a refresh taking its turn would paint only a
  // change of the lists, and lose the draw of a change they do not show (the access switches).
  if (!root?.isConnected || state.ai.busy || state.ai.drawing > 0) return;
  const mine = ++state.ai.tabGen;
  const g = guard();
  const data = await loadTab();
  if (mine !== state.ai.tabGen || state.ai.busy || !g.ui() || !root.isConnected) return;
  if (tabSignature(data) !== state.ai.drawnSignature) paintTab(root, data, mine, { keep: true });
}

async function act(control, work, { hostKey } = {}) {
  if (state.ai.busy) return;
  state.ai.busy = true;
  if (control) control.disabled = true;
  const g = guard();
  const anchor = hostKey ? state.ai.tabRoot?.querySelector(`[data-host="${CSS.escape(hostKey)}"]`) : null;
  const before = anchor?.getBoundingClientRect().top ?? null;
  try {
    await work(g);
  } catch (error) {
    if (g.ui()) toastError(error);
  } finally {
    state.ai.busy = false;
  }
  if (!g.ui() || !state.ai.tabRoot?.isConnected) return;
  const height = state.ai.tabRoot.offsetHeight;
  state.ai.tabRoot.style.minHeight = `${height}px`;
  await drawTab(state.ai.tabRoot);
  if (!state.ai.tabRoot?.isConnected) return;
  state.ai.tabRoot.style.minHeight = "";
  if (before !== null) {
    const after = state.ai.tabRoot.querySelector(`[data-host="${CSS.escape(hostKey)}"]`)?.getBoundingClientRect().top;
    if (typeof after === "number") window.scrollBy(0, after - before);
  }
}

function section(title, ...children) {
  return h("section", { class: "card settings-card ai-card" }, title ? h("h2", {}, title) : null, ...children);
}

// `key` names it across redraws, which keep it open once the user opened it.
function collapsible(key, summary, open, ...children) {
  return h("details", { class: "card settings-card ai-card", open, dataset: { key } }, h("summary", {}, summary), ...children);
}

// `shown` is the visible text when it differs from the switch's full label.
function switchBox(label, checked, { disabled = false, onchange, shown = label } = {}) {
  const box = input({ type: "checkbox", role: "switch", checked, disabled, "aria-label": label });
  if (onchange) box.addEventListener("change", () => onchange(box));
  return { box, el: h("label", { class: "switch" }, box, h("span", {}, shown)) };
}

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error };
  }
}

const listOf = (result) => (result.ok && Array.isArray(result.value) ? result.value : []);

// Whether this build pins a tunnel client release: asked once, it does not change while the page lives.
let chatgptAvailable = null;

async function loadChatgptAvailable() {
  if (chatgptAvailable !== null) return chatgptAvailable;
  const prefs = await settle(call("desktop_preferences"));
  if (prefs.ok && typeof prefs.value?.chatgpt_available === "boolean") chatgptAvailable = prefs.value.chatgpt_available;
  // Unknown: offer the connection as before; connecting says what is missing.
  return chatgptAvailable ?? true;
}

async function loadTab() {
  const [connections, requests, pending, approvals, runs, projects, chatgpt] = await Promise.all([
    ...["ai_connections", "ai_connection_requests", "pending_ai_approvals", "ai_approvals", "tool_run_logs", "project_access"]
      .map((cmd) => settle(call(cmd))),
    loadChatgptAvailable(),
  ]);
  return {
    chatgptAvailable: chatgpt,
    connections: listOf(connections),
    requests: listOf(requests),
    pending: listOf(pending),
    approvals: listOf(approvals),
    approvalsFailed: !approvals.ok,
    runs: listOf(runs),
    projects: listOf(projects),
  };
}

const tabSignature = (data) => JSON.stringify([data, state.ai.discovered]);

async function drawTab(root) {
  const mine = ++state.ai.tabGen;
  const g = guard();
  state.ai.drawing += 1;
  let data;
  try {
    data = await loadTab();
  } finally {
    state.ai.drawing -= 1;
  }
  if (mine !== state.ai.tabGen || !g.ui() || !root.isConnected) return;
  paintTab(root, data, mine);
}

// What a redraw keeps of the tab as the user left it: which lists are open, and what was typed.
function keptState(root) {
  const open = new Set([...root.querySelectorAll("details[data-key]")].filter((d) => d.open).map((d) => d.dataset.key));
  const typed = new Map([...root.querySelectorAll("input[id]:not([type=checkbox])")].map((i) => [i.id, i.value]));
  const focused = root.contains(document.activeElement) ? document.activeElement.id : "";
  return { open, typed, focused };
}

function restoreState(root, kept) {
  for (const d of root.querySelectorAll("details[data-key]")) {
    if (kept.open.has(d.dataset.key)) d.open = true;
  }
  for (const [id, value] of kept.typed) {
    const field = root.querySelector(`#${CSS.escape(id)}`);
    if (field && value !== "") field.value = value;
  }
  if (kept.focused) root.querySelector(`#${CSS.escape(kept.focused)}`)?.focus();
}

// A refresh the user did not ask for (`keep`) leaves open what they opened and what they typed.
function paintTab(root, data, mine, { keep = false } = {}) {
  state.ai.drawnSignature = tabSignature(data);
  data.hosts = joinHosts(state.ai.discovered ?? [], data.connections);
  const kept = keep ? keptState(root) : null;
  clear(root);
  root.append(...[
    hostSection(data),
    chatgptSection(data),
    projectSection(data),
    pendingSection(data),
    approvalSection(data),
    runSection(data),
    troubleSection(data),
    accessCard(),
  ].filter(Boolean));
  if (kept) restoreState(root, kept);
  root.dataset.drawn = String(mine);
}

function renderAiTab(body) {
  state.ai.tabRoot = h("div", { class: "ai-tab", dataset: { tab: "ai" } });
  body.append(state.ai.tabRoot);
  drawTab(state.ai.tabRoot);
}

export const aiCards = Object.freeze([renderAiTab]);

// Coming back to the window shows what happened meanwhile: runs that finished, approvals used.
export function refreshAiTabOnFocus() {
  if (state.ai.tabRoot?.isConnected && !isLocked()) refreshTab();
}

// --- Hosts on this computer.

const hostKey = (host) => `${host.kind}@${host.location}`;

async function discover(g) {
  state.ai.discovering = true;
  try {
    const rows = await call("ai_hosts_discover");
    if (g.ui()) state.ai.discovered = Array.isArray(rows) ? rows : [];
  } finally {
    state.ai.discovering = false;
  }
}

async function connectHost(host, on, g) {
  if (on) {
    const reply = await call("ai_host_connect", { kind: host.kind, location: host.location });
    if (g.ui() && typeof reply?.note === "string" && reply.note !== "") toast(t(reply.note));
  } else if (host.connectionId) {
    await call("ai_host_disconnect", { id: host.connectionId });
  }
}

function hostHelp(host) {
  const lines = [];
  if (host.kind === "claude_desktop") lines.push(t("Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요."));
  lines.push(t("연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요."));
  const dialog = openDialog({
    title: t("{name} 사용 안내", { name: host.name }),
    body: lines.map((line) => h("p", {}, line)),
    footer: [button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
  });
}

function hostRow(host) {
  const place = placeText(host);
  const chip = h("span", { class: "chip" }, host.connected ? t("연결됨") : host.installed ? t("연결 안 됨") : t("설치되지 않음"));
  const key = hostKey(host);
  const toggle = switchBox(t("{name} 연결 ({place})", { name: host.name, place }), host.connected, {
    shown: host.name,
    disabled: !host.installed && !host.connected,
    onchange: (box) => {
      const on = box.checked;
      if (state.ai.busy) {
        box.checked = !on;
        return;
      }
      chip.textContent = on ? t("연결 중…") : t("해제 중…");
      act(box, async (g) => {
        await connectHost(host, on, g);
        if (g.ui()) await discover(g);
      }, { hostKey: key });
    },
  });
  return h("div", { class: "host-row", dataset: { host: key } },
    toggle.el,
    h("span", { class: "host-place hint" }, place),
    chip,
    button("?", { class: "btn help-btn", title: t("{name} 사용 안내", { name: host.name }), "aria-label": t("{name} 사용 안내", { name: host.name }), onclick: () => hostHelp(host) }));
}

function hostSection({ hosts }) {
  const find = button(state.ai.discovering ? t("찾는 중…") : state.ai.discovered ? t("다시 찾기") : t("내 컴퓨터에서 AI 찾기"), {
    class: "btn",
    disabled: state.ai.discovering,
    onclick: () => {
      find.textContent = t("찾는 중…");
      act(find, discover);
    },
  });
  const shown = hosts.filter((host) => host.installed || host.connected);
  const body = [];
  if (shown.length === 0) {
    body.push(h("p", { class: "note" }, t("아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.")));
  } else {
    const bulk = bulkHosts(shown);
    if (bulk.length) {
      const all = switchBox(t("모두 연결"), bulk.every((host) => host.connected), {
        onchange: (box) => {
          const on = box.checked;
          if (state.ai.busy) {
            box.checked = !on;
            return;
          }
          act(box, async (g) => {
            for (const host of bulk) {
              if (!g.ui()) return;
              if (host.connected !== on) await connectHost(host, on, g);
            }
            if (g.ui()) await discover(g);
          });
        },
      });
      body.push(all.el);
    }
    body.push(h("div", { class: "host-list" }, shown.map(hostRow)));
  }
  return section(t("내 컴퓨터의 AI"), h("div", { class: "row" }, find), body);
}

// --- ChatGPT.

function stopPoll() {
  if (!state.ai.poll) return;
  state.ai.poll.stopped = true;
  clearTimeout(state.ai.poll.timer);
  document.removeEventListener("visibilitychange", state.ai.poll.onVisible);
  state.ai.poll = null;
}

function startPoll(id, view) {
  stopPoll();
  const p = { stopped: false, timer: null, started: Date.now(), onVisible: null };
  state.ai.poll = p;
  const tick = async () => {
    if (p.stopped || !view.isConnected || isLocked()) return stopPoll();
    if (document.visibilityState !== "visible") return; // resumed by the visibility listener
    let status = null;
    let error = null;
    try {
      status = await call("chatgpt_status", { id });
    } catch (e) {
      error = e;
    }
    if (p.stopped || !view.isConnected) return;
    const waited = Date.now() - p.started;
    const checking = !error && status?.running === true && status?.cloud_connected !== true && waited < CHECK_LIMIT_MS;
    view.update({ status, error, checking, late: !error && status?.running === true && status?.cloud_connected !== true && waited >= CHECK_LIMIT_MS });
    if (!error && status?.running === true && status?.cloud_connected !== true && !status?.error) {
      p.timer = setTimeout(tick, waited < CHECK_LIMIT_MS ? POLL_FAST_MS : POLL_SLOW_MS);
    }
  };
  p.onVisible = () => {
    if (document.visibilityState === "visible" && !p.stopped) {
      clearTimeout(p.timer);
      tick();
    }
  };
  document.addEventListener("visibilitychange", p.onVisible);
  onScreenCleanup(stopPoll);
  // The section is put on the page after it is built.
  Promise.resolve().then(tick);
}

function chatgptSection({ connections, chatgptAvailable: available }) {
  const conn = connections.find((c) => c.host?.kind === "chatgpt_tunnel") ?? null;
  const intro = h("p", { class: "note" }, t("앱과 웹에서 이 PC의 금고를 사용합니다."));
  if (!conn && !available) {
    // Nothing to walk the user through: the connector cannot be fetched in this build.
    stopPoll();
    return section(t("ChatGPT"), intro,
      h("p", { class: "hint chatgpt-unavailable" }, t("이 빌드에는 ChatGPT 연결 프로그램이 들어 있지 않아 ChatGPT를 연결할 수 없습니다.")));
  }
  if (!conn) {
    stopPoll();
    const connect = button(t("연결하기"), { class: "btn btn-primary", onclick: () => openChatgptSetup(null) });
    return section(t("ChatGPT"), intro, h("div", { class: "row" }, connect));
  }
  const approved = conn.approval === "approved";
  const line = h("p", { class: "status-line", role: "status" }, t(chatgptStatusLine({ approved, checking: true })));
  const second = h("p", { class: "hint" });
  const late = h("p", { class: "warning", hidden: true }, t("30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요."));
  const errorLine = h("p", { class: "error-text", hidden: true });
  const tunnel = h("p", { class: "hint" });
  const keyState = h("p", { class: "hint" }, t("확인 중…"));
  const start = button(approved ? t("다시 연결") : t("연결하기"), {
    class: "btn", hidden: true, onclick: () => act(start, () => call("chatgpt_start", { id: conn.id })),
  });
  const view = h("div", { class: "chatgpt-view" }, line, second, errorLine, late);
  view.update = ({ status, error, checking, late: isLate }) => {
    line.textContent = t(chatgptStatusLine({ status, approved, checking, error: error ?? status?.error }));
    const problem = error ? error.message : typeof status?.error === "string" ? status.error : "";
    errorLine.textContent = problem ? t(problem) : "";
    errorLine.hidden = !problem;
    second.textContent = approved && status?.cloud_connected
      ? (Number(status.requests_received) > 0 ? t("ChatGPT 요청 확인됨") : t("ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요."))
      : "";
    late.hidden = !isLate;
    tunnel.textContent = status?.tunnel_id ? t("터널 ID") + ": " + status.tunnel_id : "";
    keyState.textContent = !status ? (error ? "" : t("확인 중…")) : status.configured ? t("연결용 API 키 저장됨") : t("연결용 API 키가 필요합니다");
    start.hidden = checking || !status || !status.configured || (approved && status.running === true);
  };
  const disconnect = button(t("연결 해제"), {
    class: "btn btn-danger",
    onclick: () => act(disconnect, async (g) => {
      const dry = await call("chatgpt_disconnect", { id: conn.id, dryRun: true });
      if (!g.ui() || !dry) return;
      if (!await confirmAction(t("연결 해제"), t("ChatGPT 연결을 해제할까요?"), t("연결 해제"))) return;
      if (g.ui()) await call("chatgpt_disconnect", { id: conn.id, dryRun: false });
    }),
  });
  const manage = h("details", { class: "manage", dataset: { key: "chatgpt-manage" } }, h("summary", {}, t("연결 관리")),
    tunnel, keyState,
    h("p", { class: "hint" }, t("금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.")),
    h("div", { class: "row" },
      button(approved ? t("연결 정보 변경") : t("연결하기"), { class: "btn", onclick: () => openChatgptSetup(conn) }),
      button(t("상태 새로고침"), { class: "btn", onclick: () => startPoll(conn.id, view) }),
      start,
      disconnect));
  const card = section(t("ChatGPT"), intro, view,
    h("div", { class: "row" }, button(t("ChatGPT 열기"), { class: "btn", onclick: () => openSetupPage("chatgpt") })),
    manage);
  startPoll(conn.id, view);
  return card;
}

async function openSetupPage(page) {
  try {
    await call("open_chatgpt_setup", { page });
  } catch (error) {
    toastError(error);
  }
}

function openChatgptSetup(conn) {
  const existing = conn !== null;
  const approved = conn?.approval === "approved";
  const g = guard();
  let connecting = false;
  const steps = [t("1. OpenAI에서 준비"), t("2. 이 PC에 연결"), t("3. ChatGPT에 추가")];
  const content = h("div", { class: "setup-step" });
  const tunnelId = input({ placeholder: "tunnel_…", maxlength: 256, "aria-label": t("터널 ID") });
  const key = passwordInput({ placeholder: existing ? t("새 키 입력") : "", label: t("연결용 API 키") });
  key.field.maxLength = 2048;
  const progress = h("p", { class: "hint", hidden: true }, t("공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요."));
  const show = (step) => {
    clear(content);
    if (!existing) content.append(h("h3", {}, steps[step - 1]));
    if (step === 1) {
      content.append(
        h("p", {}, t("OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.")),
        h("div", { class: "row" },
          button(t("OpenAI 터널 설정 열기"), { class: "btn", onclick: () => openSetupPage("tunnels") }),
          button(t("런타임 API 키"), { class: "btn", onclick: () => openSetupPage("keys") }),
          button(t("다음"), { class: "btn btn-primary", onclick: () => show(2) })));
    } else if (step === 2) {
      const submit = h("button", { type: "submit", class: "btn btn-primary" }, existing ? t("변경하고 연결") : t("설치하고 연결"));
      content.append(form({ class: "editor", onsubmit: async (e) => {
        e.preventDefault();
        if (connecting) return;
        connecting = true;
        submit.disabled = true;
        progress.hidden = false;
        const runtimeKey = key.field.value;
        key.field.value = "";
        try {
          await call("chatgpt_connect", { tunnelId: tunnelId.value.trim(), runtimeKey });
          connecting = false;
          if (!g.ui()) return;
          if (existing) closeDialog(dialog);
          else show(3);
          redrawTab();
        } catch (error) {
          connecting = false;
          submit.disabled = false;
          progress.hidden = true;
          if (g.ui()) toastError(error);
        }
      } },
      h("div", { class: "field" }, h("label", {}, t("터널 ID")), tunnelId),
      h("div", { class: "field" }, h("label", {}, t("연결용 API 키")), key.wrap,
        h("p", { class: "hint" }, existing ? t("기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.") : t("OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요."))),
      progress, submit));
    } else {
      content.append(
        h("p", {}, t("ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.")),
        h("div", { class: "row" },
          button(t("ChatGPT 열기"), { class: "btn", onclick: () => openSetupPage("chatgpt") }),
          button(t("완료"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })));
    }
  };
  const dialog = openDialog({
    title: approved ? t("연결 정보 변경") : t("ChatGPT 연결 설정"),
    body: [content],
    footer: [button(t("닫기"), { class: "btn", onclick: () => { if (!connecting) closeDialog(dialog); } })],
    locked: () => connecting,
  });
  show(existing ? 2 : 1);
}

// --- Projects.

function projectSection({ connections, projects }) {
  const eligible = connections.filter((c) => c.approval === "approved" && takesProjects(c.host));
  const names = new Map(connections.map((c) => [c.id, c.client_name]));
  const rows = projects.map((p) => {
    const revoke = button(t("허용 해제"), {
      class: "btn",
      onclick: () => act(revoke, async (g) => {
        await call("revoke_project", { id: p.id, dryRun: true });
        if (!g.ui() || !await confirmAction(t("허용 해제"), p.name ?? p.root ?? "", t("허용 해제"))) return;
        if (g.ui()) await call("revoke_project", { id: p.id, dryRun: false });
      }),
    });
    const rights = [t("파일 읽기"), p.write ? t("파일 수정") : null, p.run ? t("명령 실행") : null].filter(Boolean);
    return h("div", { class: "list-row" },
      h("strong", {}, p.name ?? fileName(p.root)),
      h("span", { class: "hint" }, names.get(p.connection_id) ?? ""),
      h("span", { class: "hint" }, p.root ?? ""),
      h("span", { class: "chips" }, rights.map((r) => h("span", { class: "chip" }, r))),
      revoke);
  });
  const allow = button(t("프로젝트 허용"), { class: "btn", disabled: eligible.length === 0, onclick: () => openProjectDialog(eligible) });
  return collapsible("projects", t("프로젝트"), false,
    h("p", { class: "note" }, t("기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.")),
    rows, h("div", { class: "row" }, allow));
}

function openProjectDialog(eligible) {
  const select = h("select", { "aria-label": t("연결 이름") }, eligible.map((c) => h("option", { value: c.id }, c.client_name)));
  const write = switchBox(t("파일 수정"), false);
  const run = switchBox(t("명령 실행"), false);
  const agree = button(t("동의하고 폴더 선택"), {
    class: "btn btn-primary",
    onclick: () => act(agree, async () => {
      await call("allow_project", { connectionId: select.value, write: write.box.checked, run: run.box.checked });
      closeDialog(dialog);
    }),
  });
  const dialog = openDialog({
    title: t("프로젝트 허용"),
    body: [
      h("div", { class: "field" }, h("label", {}, t("연결 이름")), select),
      write.el, run.el,
      h("p", { class: "note" }, t("선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.")),
      h("p", { class: "note" }, t("명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.")),
    ],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) }), agree],
  });
}

// --- Pending requests.

function pendingSection({ pending }) {
  if (pending.length === 0) return null;
  return section(tn("승인 대기 {count}건", pending.length),
    pending.map((request) => h("div", { class: "list-row pending-row", dataset: { request: request.id } },
      h("span", {}, pendingSummary(request)),
      button(t("승인 카드 열기"), { class: "btn btn-primary", onclick: () => openApprovalDialog(request) }))));
}

// --- Approvals and automatic approval.

function autoApproveSwitch() {
  const on = state.status?.ai_auto_approve === true;
  const toggle = switchBox(t("모든 요청 자동 승인"), on, {
    onchange: async (box) => {
      const enabled = box.checked;
      if (state.ai.busy) {
        box.checked = !enabled;
        return;
      }
      if (enabled && !await autoApproveConsent()) {
        box.checked = false;
        return;
      }
      act(null, async (g) => {
        try {
          await call("set_ai_auto_approve", { enabled });
        } catch (error) {
          box.checked = !enabled;
          throw error;
        }
        if (!g.ui()) return;
        if (state.status) state.status.ai_auto_approve = enabled;
        toast(enabled
          ? t("자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.")
          : t("자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다."));
      });
    },
  });
  return h("div", { class: "auto-approve" }, toggle.el, h("p", { class: "hint" }, t("AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.")));
}

function autoApproveConsent() {
  return new Promise((resolve) => {
    let answered = false;
    const finish = (value) => {
      if (answered) return;
      answered = true;
      closeDialog(dialog);
      resolve(value);
    };
    const ack = input({ type: "checkbox" });
    const turnOn = button(t("켜기"), { class: "btn btn-danger", disabled: true, onclick: () => finish(true) });
    ack.addEventListener("change", () => { turnOn.disabled = !ack.checked; });
    const dialog = openDialog({
      title: t("모든 요청 자동 승인"),
      className: "consent-dialog",
      body: [
        h("p", {}, t("켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.")),
        h("ul", {}, [
          "신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.",
          "프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.",
          "전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.",
          "자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.",
        ].map((point) => h("li", {}, t(point)))),
        h("label", { class: "check" }, ack, h("span", {}, t("이해했고 동의합니다."))),
      ],
      footer: [button(t("취소"), { class: "btn", onclick: () => finish(false) }), turnOn],
      onClosed: () => finish(false),
    });
  });
}

function approvalSection({ approvals, approvalsFailed }) {
  const body = [autoApproveSwitch()];
  if (approvalsFailed) {
    body.push(h("p", { class: "note" }, t("승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.")));
  } else if (approvals.length === 0) {
    body.push(h("p", { class: "note" }, t("아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.")));
  } else {
    const title = h("span");
    const list = h("details", { class: "grant-list", open: state.ai.approvalsOpen }, h("summary", {}, title),
      approvals.map((grant) => {
        const view = describeGrant(grant, t, time);
        const revoke = button(t("승인 회수"), {
          class: "btn",
          onclick: () => act(revoke, () => call("revoke_ai_grant", { id: grant.id })),
        });
        return h("div", { class: "list-row grant-row", dataset: { grant: grant.id } },
          h("strong", {}, view.name),
          h("span", {}, view.operation),
          h("span", { class: "hint" }, view.target),
          h("span", { class: "chip" }, view.status),
          h("span", { class: "hint" }, view.expiry),
          revoke);
      }));
    const label = () => {
      title.textContent = t("승인") + ` (${approvals.length}) · ` + (list.open ? t("접기") : t("펼치기"));
    };
    list.addEventListener("toggle", () => {
      state.ai.approvalsOpen = list.open;
      label();
    });
    label();
    body.push(list);
  }
  return section(t("승인"), body);
}

// --- Recent runs.

function runSection({ runs }) {
  if (runs.length === 0) return null;
  return collapsible("runs", tn("최근 실행 {count}건", runs.length), false,
    h("p", { class: "note" }, t("AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.")),
    runs.map((run) => {
      const view = describeRun(run, t, time);
      return h("details", { class: "run-row", dataset: { key: `run:${run.attempt_id}:${run.created_ms}` } },
        h("summary", {}, [view.time, view.client, view.program, view.outcome, view.delivery].join(" · ")),
        h("code", { class: "command-line" }, view.command),
        h("pre", { class: "run-log" }, view.log));
    }));
}

// --- Troubleshooting and connections made by hand.

function requestText(request) {
  if (!request) return "";
  return t("최근 요청") + ": " + time(request.last_request_ms) + " · " + request.code;
}

async function otherClaudeRegistrations(host, control) {
  await act(control, async (g) => {
    const ids = await call("ai_claude_registrations", { location: host.location, id: null, dryRun: true });
    if (!g.ui()) return;
    const others = Array.isArray(ids) ? ids : [];
    if (others.length === 0) {
      toast(t("다른 연결이 없습니다."));
      return;
    }
    const dialog = openDialog({
      title: t("현재 금고 외의 Tamberlyn 연결"),
      body: [
        h("p", { class: "note" }, t("다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.")),
        others.map((id) => {
          const remove = button(t("등록 제거"), {
            class: "btn btn-danger",
            onclick: async () => {
              if (!await confirmAction(t("등록 제거"), id, t("등록 제거"))) return;
              try {
                await call("ai_claude_registrations", { location: host.location, id, dryRun: true });
                await call("ai_claude_registrations", { location: host.location, id, dryRun: false });
                remove.disabled = true;
              } catch (error) {
                toastError(error);
              }
            },
          });
          return h("div", { class: "list-row" }, h("code", {}, id), remove);
        }),
      ],
      footer: [button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
    });
  });
}

function troubleSection({ hosts, connections, requests }) {
  const { byId, foreign } = splitRequests(requests, connections);
  const hostRows = hosts.filter((host) => host.connections.length || host.installed).map((host) => {
    const ids = host.connections.map((c) => h("div", { class: "hint" }, t("등록 ID") + ": " + c.id, byId.has(c.id) ? ` · ${requestText(byId.get(c.id))}` : ""));
    const actions = [];
    if (host.kind === "claude_code" && !isWsl(host.location)) {
      const other = button(t("다른 연결 확인"), { class: "btn", onclick: () => otherClaudeRegistrations(host, other) });
      actions.push(other);
    }
    if (host.connected) {
      const repair = button(t("AI 연결 복구"), { class: "btn", onclick: () => act(repair, () => call("ai_host_connect", { kind: host.kind, location: host.location }), { hostKey: hostKey(host) }) });
      actions.push(repair);
    } else if (host.connectionId) {
      const off = button(t("연결 해제"), { class: "btn", onclick: () => act(off, () => call("ai_host_disconnect", { id: host.connectionId })) });
      actions.push(off);
    }
    return h("div", { class: "list-row" }, h("strong", {}, `${host.name} (${placeText(host)})`), ids, h("div", { class: "row" }, actions));
  });

  const foreignRows = foreign.length === 0 ? null : h("div", { class: "foreign-requests" },
    h("h3", {}, t("이 금고에 없는 연결 요청")),
    h("p", { class: "note" }, t("이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.")),
    foreign.map((r) => h("div", { class: "hint" }, [r.registration_id, time(r.last_request_ms), r.code, r.reason ?? ""].filter(Boolean).join(" · "))));

  const name = input({ placeholder: t("예: 다른 AI 앱"), maxlength: NAME_MAX, "aria-label": t("연결 이름") });
  const create = h("button", { type: "submit", class: "btn btn-primary" }, t("연결 만들기"));
  const manual = form({ class: "row manual-connect", onsubmit: (e) => {
    e.preventDefault();
    const clientName = name.value.trim();
    if (clientName === "") return;
    act(create, async (g) => {
      const id = await call("connect_ai", { clientName });
      if (!g.ui()) return;
      state.ai.madeByHand = { id, line: null };
      const path = await call("prepare_ai_bridge", { id });
      if (g.ui() && state.ai.madeByHand?.id === id) state.ai.madeByHand.line = bridgeCommandLine(path, id);
    });
  } }, h("label", { for: "manual-connection-name" }, t("연결 이름")), Object.assign(name, { id: "manual-connection-name" }), create);

  const handMade = connections.filter((c) => !c.host).map((c) => {
    const approved = c.approval === "approved";
    const actions = [];
    if (!approved) {
      const reconnect = button(t("연결하기"), { class: "btn", onclick: () => act(reconnect, () => call("connect_ai", { clientName: c.client_name, id: c.id })) });
      actions.push(reconnect);
    }
    const off = button(t("연결 해제"), { class: "btn", onclick: () => act(off, () => call("disconnect_ai", { id: c.id })) });
    actions.push(off);
    return h("div", { class: "list-row hand-connection", dataset: { connection: c.id } },
      h("strong", {}, c.client_name),
      h("div", { class: "hint" }, t("등록 ID") + ": " + c.id),
      h("span", { class: "chip" }, approved ? t("연결됨") : t("연결 안 됨")),
      byId.has(c.id) ? h("div", { class: "hint" }, requestText(byId.get(c.id))) : null,
      state.ai.madeByHand?.id === c.id && state.ai.madeByHand.line ? h("code", { class: "command-line" }, state.ai.madeByHand.line) : null,
      h("div", { class: "row" }, actions));
  });

  return collapsible("trouble", t("연결 문제 해결·직접 등록"), state.ai.madeByHand !== null,
    h("p", { class: "note" }, t("연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.")),
    hostRows, foreignRows,
    h("h3", {}, t("다른 AI 직접 연결")),
    h("p", { class: "note" }, t("목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.")),
    manual, handMade,
    h("p", { class: "hint" }, t("AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.")));
}

// --- AI access card.

function aiFieldCount() {
  return state.records.reduce((n, record) => n + (record.fields ?? []).filter((f) => f.ai_enabled === true).length, 0);
}

async function refreshRecords(g) {
  const records = await call("list_records");
  if (g.ui()) state.records = Array.isArray(records) ? records : state.records;
}

function accessCard() {
  const newFields = switchBox(t("새 데이터에 자동으로 AI 접근 허용"), state.status?.new_fields_ai_enabled === true, {
    onchange: (box) => {
      const enabled = box.checked;
      if (state.ai.busy) {
        box.checked = !enabled;
        return;
      }
      act(null, async (g) => {
        try {
          await call("set_new_fields_ai_enabled", { enabled });
        } catch (error) {
          box.checked = !enabled;
          throw error;
        }
        if (g.ui() && state.status) state.status.new_fields_ai_enabled = enabled;
      });
    },
  });
  const bulk = (enabled) => {
    const control = enabled ? allowAll : clearAll;
    return async () => {
      const sure = enabled
        ? await confirmAction(t("모든 데이터에 AI 접근을 허용할까요?"), t("이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다."), t("모두 허용"), { danger: false })
        : await confirmAction(t("모든 데이터의 AI 접근을 끌까요?"), t("이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다."), t("모두 해제"));
      if (!sure) return;
      act(control, async (g) => {
        const count = await call("set_all_fields_ai_access", { enabled });
        if (!g.ui()) return;
        toast(enabled ? tn("데이터 {count}개에 AI 접근을 허용했습니다.", count) : tn("데이터 {count}개의 AI 접근을 껐습니다.", count));
        await refreshRecords(g);
      });
    };
  };
  const clearAll = button(t("모두 해제"), { class: "btn" });
  const allowAll = button(t("모두 허용"), { class: "btn" });
  clearAll.addEventListener("click", bulk(false));
  allowAll.addEventListener("click", bulk(true));
  return section(t("AI 접근"),
    h("p", {}, tn("AI가 사용할 수 있는 데이터: {count}개", aiFieldCount())),
    newFields.el,
    h("div", { class: "row" }, clearAll, allowAll));
}
