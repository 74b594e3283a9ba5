// The pairing dialogs: offering this vault, receiving one, and choosing sides after a merge.
// The flows themselves live in lib/pairing.js.

import { button, form, h, input } from "../lib/dom.js";
import {
  OfferSession, ReceiveSession, conflictView, normalizePairCode, offerDoneView, offerEndedText,
  offerProgressText, offerRenews, openConflictIds, pairSummary, receiveModeText, receiveRetry,
  settleTransfer,
} from "../lib/pairing.js";
import {
  call, choose, closeDialog, events, labelled, localizer, messageOf, openDialog, passwordInput,
  setStatus, state, t, tn, toast, toastError,
} from "../lib/core.js";
import { renderPage } from "../lib/views.js";

const newTransferId = () => crypto.randomUUID();

// --- Offering.

// The window's word on a transfer whose dialog was closed while it was under way.
function offerEndedToast(payload) {
  const ended = offerEndedText(payload, t, tn);
  toast(ended.kind === "error" ? messageOf(ended.text) : ended.text, ended.kind);
}

export function openOfferDialog() {
  const code = h("p", { class: "pair-code", "aria-live": "polite" }, t("코드를 만드는 중"));
  const status = h("p", { class: "pair-status", role: "status" });
  // What ended the previous code, while a fresh one is shown below it.
  const previous = h("p", { class: "pair-previous error-text", hidden: true });
  const detail = h("p", { class: "pair-detail hint", hidden: true });
  const warning = h("p", { class: "error-text", hidden: true });
  const progress = h("progress", { class: "pair-progress", max: 100, value: 0, hidden: true });
  let session = null;
  const begin = () => {
    const mine = new OfferSession({
      call, listen: events.listen, newId: newTransferId,
      onChange: (s) => { if (session === mine) draw(s); },
      onEndedAfterClose: offerEndedToast,
    });
    session = mine;
    mine.start();
  };
  const retry = button(t("다시 시도"), { class: "btn", hidden: true, onclick: () => {
    previous.hidden = true;
    session?.close();
    begin();
  } });
  const draw = (s) => {
    warning.hidden = true;
    detail.hidden = true;
    retry.hidden = true;
    progress.hidden = true;
    status.classList.remove("error-text");
    if (s.phase === "preparing") {
      code.textContent = t("코드를 만드는 중");
      status.textContent = "";
    } else if (s.phase === "waiting") {
      code.textContent = s.code;
      status.textContent = t("상대 기기를 기다리는 중입니다.");
    } else if (s.phase === "sending" || s.phase === "opening") {
      previous.hidden = true;
      code.textContent = "";
      status.textContent = offerProgressText(s, t);
      progress.hidden = false;
      if (s.phase === "opening") progress.removeAttribute("value");
      else progress.value = s.total > 0 ? Math.floor((s.sent * 100) / s.total) : 0;
    } else if (s.phase === "failed") {
      // A spent code is never left on screen.
      code.textContent = "";
      if (offerRenews(s.payload)) {
        previous.textContent = messageOf(s.error);
        previous.hidden = false;
        session.close();
        begin();
        return;
      }
      status.textContent = messageOf(s.error);
      status.classList.add("error-text");
      retry.hidden = false;
    } else if (s.phase === "done") {
      const view = offerDoneView(s.payload, t, tn);
      code.textContent = "";
      previous.hidden = true;
      status.textContent = view.message;
      if (view.detail) {
        detail.textContent = view.detail;
        detail.hidden = false;
      }
      if (view.warning) {
        warning.textContent = view.warning;
        warning.hidden = false;
      }
    }
  };
  const dialog = openDialog({
    title: t("이 금고 내보내기"),
    className: "pair-dialog",
    body: [
      h("p", { class: "note" }, t("두 기기를 같은 Wi-Fi에 연결하세요. 다른 기기에서 ‘다른 기기에서 불러오기’를 누르고 아래 코드를 적으세요. 코드는 한 번만 쓰이고 3분 뒤 사라집니다.")),
      previous,
      code,
      status,
      progress,
      detail,
      warning,
    ],
    footer: [retry, button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
    onClosed: () => session?.close(),
  });
  begin();
  return dialog;
}

// --- Receiving.

function codeInput(value) {
  const field = input({ placeholder: t("예: 4821-K7PQ3MXD"), class: "pair-code-input", value });
  // Letters are typed as capitals; no suggestions of any kind.
  field.setAttribute("autocapitalize", "characters");
  field.addEventListener("change", () => { field.value = normalizePairCode(field.value); });
  return field;
}

// `again` reopens it after a failure: {error, code, password, spent}.
export function openReceiveDialog(again = null) {
  const ui0 = state.uiGen;
  const alive = () => state.uiGen === ui0;
  const code = codeInput(again?.code ?? "");
  const password = passwordInput({ placeholder: t("그 금고의 비밀번호"), label: t("마스터 비밀번호") });
  if (again?.password) password.field.value = again.password;
  const submit = h("button", { type: "submit", class: "btn btn-primary" }, t("불러오기"));
  const failure = again
    ? h("div", { class: "pair-failure", role: "alert" },
      h("p", { class: "error-text" }, messageOf(again.error)),
      again.spent ? h("p", { class: "hint" }, t("이 코드는 이제 쓸 수 없습니다. 내보내는 기기에 새로 나온 코드를 적으세요.")) : null)
    : null;
  const body = form({ class: "settings-form", onsubmit: (e) => {
    e.preventDefault();
    const typed = code.value;
    const secret = password.field.value;
    password.field.value = "";
    closeDialog(dialog);
    receive(typed, secret, alive);
  } },
  failure,
  h("p", { class: "note" }, t("두 기기를 같은 Wi-Fi에 연결하세요. 금고를 가진 기기에서 ‘이 금고 내보내기’를 누르면 코드가 나옵니다. 그 코드와 그 금고의 마스터 비밀번호를 적으세요.")),
  h("p", { class: "hint pair-mode" }, receiveModeText(state.status, t)),
  labelled(t("불러오기 코드"), code),
  labelled(t("마스터 비밀번호"), password.wrap),
  h("div", { class: "row" }, submit));
  const dialog = openDialog({
    title: t("다른 기기에서 불러오기"),
    className: "pair-dialog pair-receive-dialog",
    body: [body],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) })],
    onClosed: () => { password.field.value = ""; },
  });
  (again && !again.spent && again.code ? password.field : code).focus();
  return dialog;
}

async function receive(typed, secret, alive) {
  if (normalizePairCode(String(typed).trim()).trim() === "") return;
  const session = new ReceiveSession({ call, newId: newTransferId });
  let waiting = true;
  const progress = openDialog({
    title: t("불러오는 중…"),
    className: "pair-dialog pair-waiting-dialog",
    body: [h("p", { class: "pair-status", role: "status" }, t("같은 코드를 보여 주는 기기를 찾아 금고를 받는 중입니다. 찾지 못하면 15초 안에 알려 드립니다."))],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(progress) })],
    onClosed: () => { if (waiting) session.cancel(); },
  });
  const outcome = await session.accept(typed, secret);
  waiting = false;
  closeDialog(progress);
  if (outcome.kind === "error") {
    // The dialog again, with what failed and what of the typing still counts.
    if (alive()) openReceiveDialog({ error: outcome.error, ...receiveRetry(outcome.error, typed, secret) });
    return;
  }
  if (outcome.kind !== "result") return;
  await settleTransfer({ reply: outcome.reply, call, ui: settleUi(), alive });
}

// --- After a transfer: the summary, the fresh status, and the conflict dialogs.

async function showOutcome(reply) {
  const summary = pairSummary(reply, t, tn);
  toast(summary.text);
  if (summary.warning) toast(summary.warning, "error");
  try {
    const status = await call("vault_status");
    setStatus(status);
    await localizer.setLanguage(status?.ui_language, document);
  } catch (error) {
    toastError(error);
  }
  await renderPage();
}

const conflictTime = (ms) => new Intl.DateTimeFormat(localizer.tag(), { dateStyle: "medium", timeStyle: "short" }).format(new Date(ms));

export function chooseConflicts(conflicts) {
  return new Promise((resolve) => {
    const choices = new Map();
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      closeDialog(dialog);
      resolve(value);
    };
    const rows = conflicts.map((conflict, index) => {
      const view = conflictView(conflict, t, conflictTime);
      choices.set(view.id, "here");
      const group = `pair-conflict-${index}`;
      const option = (value, text, nameText, changeText, checked) => {
        const radio = input({ type: "radio", name: group, value, checked });
        radio.addEventListener("change", () => { if (radio.checked) choices.set(view.id, value); });
        return h("label", { class: "conflict-choice" }, radio,
          h("span", { class: "conflict-side" }, text),
          h("span", { class: "conflict-change" }, changeText),
          h("span", { class: "conflict-value" }, nameText));
      };
      return h("li", { class: "conflict", dataset: { id: view.id } },
        h("p", { class: "conflict-name" }, view.name),
        h("p", { class: "hint" }, view.kindText),
        // A deleting side has no name to show; its change says it.
        option("here", t("이 기기의 것"), conflict?.here ? view.here : "", view.hereChange, true),
        option("there", t("상대 기기의 것"), conflict?.there ? view.there : "", view.thereChange, false));
    });
    const dialog = openDialog({
      title: t("양쪽에서 바뀐 것 고르기"),
      className: "conflict-dialog",
      body: [
        h("p", { class: "note" }, t("두 기기에서 같은 것을 다르게 고쳤습니다. 어느 쪽을 남길지 고르세요. 고르지 않으면 이 기기의 것이 남습니다.")),
        h("ul", { class: "conflicts" }, rows),
        h("p", { class: "hint" }, t("‘나중에’를 누르면 고를 때까지 두 기기가 다른 채로 남고, 해당 항목에 고르지 않았다는 표시가 붙습니다.")),
      ],
      footer: [
        button(t("나중에"), { class: "btn", onclick: () => finish(null) }),
        button(t("고른 대로 합치기"), { class: "btn btn-primary", onclick: () => finish(new Map(choices)) }),
      ],
      onClosed: () => finish(null),
    });
  });
}

// --- Conflicts left open: marked on the items they concern and in the pairing card until they
// are answered or another merge replaces them. The vault keeps them across a lock or a restart;
// asking for them brings them back after an unlock.

const open = { reply: null, uiGen: -1, ids: new Set(), observer: null };

function openReply() {
  return open.uiGen === state.uiGen ? open.reply : null;
}

function markOpenItems() {
  const ids = openReply() ? open.ids : new Set();
  for (const el of document.querySelectorAll(".pair-open")) {
    const id = el.dataset.record ?? el.dataset.handle ?? el.dataset.folder;
    if (!ids.has(id)) {
      el.classList.remove("pair-open");
      el.removeAttribute("title");
    }
  }
  for (const id of ids) {
    for (const el of document.querySelectorAll(`[data-record="${CSS.escape(id)}"], [data-handle="${CSS.escape(id)}"], [data-folder="${CSS.escape(id)}"]`)) {
      if (el.classList.contains("pair-open")) continue;
      el.classList.add("pair-open");
      el.title = t("양쪽에서 바뀌어 아직 고르지 않았습니다");
    }
  }
}

export function setOpenConflicts(reply) {
  const conflicts = Array.isArray(reply?.conflicts) ? reply.conflicts : [];
  open.reply = conflicts.length ? reply : null;
  open.uiGen = state.uiGen;
  open.ids = openConflictIds(conflicts);
  if (!open.observer && typeof MutationObserver === "function") {
    // The views draw their items anew; the marks follow them.
    open.observer = new MutationObserver(() => { if (open.reply) markOpenItems(); });
    open.observer.observe(document.body, { childList: true, subtree: true });
  }
  markOpenItems();
}

// Asks the application for the conflicts left open and marks their items; said once when what
// the vault kept of them could not be read again.
export function refreshOpenConflicts() {
  const ui0 = state.uiGen;
  return call("pair_open_conflicts").then((reply) => {
    if (state.uiGen !== ui0) return null;
    setOpenConflicts(reply);
    if (reply?.lost === true) toast(t("아직 고르지 않은 양쪽에서 바뀐 것을 다시 읽지 못했습니다. 두 기기를 맞추려면 ‘다른 기기에서 불러오기’를 다시 하세요."), "error");
    return reply;
  }).catch(() => null);
}

// The pairing card's line on conflicts left open, with the way back to the dialog. Answering
// makes their transfer the current one again (pair_prepare), whatever pairing ran since.
export function openConflictsNote() {
  const note = h("div", { class: "pair-open-note", hidden: true });
  const ui0 = state.uiGen;
  refreshOpenConflicts().then((reply) => {
    if (state.uiGen !== ui0) return;
    const conflicts = Array.isArray(reply?.conflicts) ? reply.conflicts : [];
    if (!conflicts.length) return;
    note.append(
      h("p", { class: "error-text" }, tn("양쪽에서 바뀐 것 {count}개를 아직 고르지 않았습니다.", conflicts.length)),
      button(t("지금 고르기"), { class: "btn", onclick: async () => {
        const alive = () => state.uiGen === ui0;
        try {
          await call("pair_prepare", { transferId: reply.transfer_id });
        } catch (error) {
          toastError(error);
          return;
        }
        settleTransfer({ reply, call, ui: settleUi(), alive });
      } }));
    note.hidden = false;
  });
  return note;
}

export function askPassword() {
  return new Promise((resolve) => {
    const password = passwordInput({ label: t("마스터 비밀번호") });
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      password.field.value = "";
      closeDialog(dialog);
      resolve(value);
    };
    const body = form({ class: "settings-form", onsubmit: (e) => {
      e.preventDefault();
      finish(password.field.value);
    } }, h("p", { class: "note" }, t("합치려면 받은 금고의 마스터 비밀번호가 필요합니다. 보낸 기기에서 그 금고를 열 때 쓰는 비밀번호입니다.")), labelled(t("마스터 비밀번호"), password.wrap),
    h("div", { class: "row" }, h("button", { type: "submit", class: "btn btn-primary" }, t("고른 대로 합치기"))));
    const dialog = openDialog({
      title: t("고른 대로 합치기"),
      body: [body],
      footer: [button(t("취소"), { class: "btn", onclick: () => finish(null) })],
      onClosed: () => finish(null),
    });
    password.field.focus();
  });
}

async function offerRetry(error) {
  const again = await choose({
    title: t("양쪽에서 바뀐 것 고르기"),
    lines: [messageOf(error)],
    choices: [{ label: t("다시 시도"), value: true, danger: false }],
  });
  return again === true;
}

function settleUi() {
  return { showOutcome, chooseConflicts, askPassword, offerRetry, leftOpen: setOpenConflicts };
}

