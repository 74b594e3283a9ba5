// The pairing dialogs: offering this vault, receiving one, and choosing sides after a merge.
// The flows themselves live in lib/pairing.js.

import { button, form, h, input } from "../lib/dom.js";
import {
  OfferSession, ReceiveSession, conflictView, normalizePairCode, offerDoneView, pairSummary,
  settleTransfer,
} from "../lib/pairing.js";
import {
  call, choose, closeDialog, hooks, labelled, localizer, messageOf, openDialog, passwordInput, setStatus,
  state, t, tn, toast, toastError,
} from "../lib/core.js";

const newTransferId = () => crypto.randomUUID();

// "tamberlyn://pair-offer-done" reaches the page through hooks.pairOfferDone (app.js listens).
function listenOfferDone(name, handler) {
  hooks.pairOfferDone = handler;
  return () => {
    if (hooks.pairOfferDone === handler) hooks.pairOfferDone = null;
  };
}

// --- Offering.

export function openOfferDialog() {
  const session = new OfferSession({ call, listen: listenOfferDone, newId: newTransferId, onChange: (s) => draw(s) });
  const code = h("p", { class: "pair-code", "aria-live": "polite" }, t("코드를 만드는 중"));
  const status = h("p", { class: "pair-status", role: "status" });
  const warning = h("p", { class: "error-text", hidden: true });
  const retry = button(t("다시 시도"), { class: "btn", hidden: true, onclick: () => {
    closeDialog(dialog);
    openOfferDialog();
  } });
  const draw = (s) => {
    warning.hidden = true;
    retry.hidden = true;
    status.classList.remove("error-text");
    if (s.phase === "preparing") {
      code.textContent = t("코드를 만드는 중");
      status.textContent = "";
    } else if (s.phase === "waiting") {
      code.textContent = s.code;
      status.textContent = t("상대 기기를 기다리는 중입니다.");
    } else if (s.phase === "failed") {
      status.textContent = messageOf(s.error);
      status.classList.add("error-text");
      retry.hidden = false;
    } else if (s.phase === "done") {
      const view = offerDoneView(s.payload, t);
      status.textContent = view.message;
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
      code,
      status,
      warning,
    ],
    footer: [retry, button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
    onClosed: () => session.close(),
  });
  session.start();
  return dialog;
}

// --- Receiving.

function codeInput() {
  const field = input({ placeholder: t("예: 7-ABCDEFGH"), class: "pair-code-input" });
  // Letters are typed as capitals; no suggestions of any kind.
  field.setAttribute("autocapitalize", "characters");
  field.addEventListener("change", () => { field.value = normalizePairCode(field.value); });
  return field;
}

export function openReceiveDialog() {
  const ui0 = state.uiGen;
  const alive = () => state.uiGen === ui0;
  const code = codeInput();
  const password = passwordInput({ placeholder: t("그 금고의 비밀번호"), label: t("마스터 비밀번호") });
  const submit = h("button", { type: "submit", class: "btn btn-primary" }, t("불러오기"));
  const body = form({ class: "settings-form", onsubmit: (e) => {
    e.preventDefault();
    const typed = code.value;
    const secret = password.field.value;
    password.field.value = "";
    closeDialog(dialog);
    receive(typed, secret, alive);
  } },
  h("p", { class: "note" }, t("두 기기를 같은 Wi-Fi에 연결하세요. 금고를 가진 기기에서 ‘이 금고 내보내기’를 누르면 코드가 나옵니다. 그 코드와 그 금고의 마스터 비밀번호를 적으세요.")),
  labelled(t("불러오기 코드"), code),
  labelled(t("마스터 비밀번호"), password.wrap),
  h("div", { class: "row" }, submit));
  const dialog = openDialog({
    title: t("다른 기기에서 불러오기"),
    className: "pair-dialog",
    body: [body],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) })],
  });
  code.focus();
  return dialog;
}

async function receive(typed, secret, alive) {
  if (normalizePairCode(String(typed).trim()).trim() === "") return;
  const session = new ReceiveSession({ call, newId: newTransferId });
  let waiting = true;
  const progress = openDialog({
    title: t("불러오는 중…"),
    className: "pair-dialog",
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(progress) })],
    onClosed: () => { if (waiting) session.cancel(); },
  });
  const outcome = await session.accept(typed, secret);
  waiting = false;
  closeDialog(progress);
  if (outcome.kind === "error") {
    if (alive()) toastError(outcome.error);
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
  await hooks.render();
}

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
      const view = conflictView(conflict, t);
      choices.set(view.id, "here");
      const group = `pair-conflict-${index}`;
      const option = (value, text, valueText, checked) => {
        const radio = input({ type: "radio", name: group, value, checked });
        radio.addEventListener("change", () => { if (radio.checked) choices.set(view.id, value); });
        return h("label", { class: "conflict-choice" }, radio,
          h("span", { class: "conflict-side" }, text), h("span", { class: "conflict-value" }, valueText));
      };
      return h("li", { class: "conflict", dataset: { id: view.id } },
        h("p", { class: "conflict-name" }, view.name),
        h("p", { class: "hint" }, view.kindText),
        option("here", t("이 기기의 것"), view.here, true),
        option("there", t("상대 기기의 것"), view.there, false));
    });
    const dialog = openDialog({
      title: t("양쪽에서 바뀐 것 고르기"),
      className: "conflict-dialog",
      body: [
        h("p", { class: "note" }, t("두 기기에서 같은 것을 다르게 고쳤습니다. 어느 쪽을 남길지 고르세요. 고르지 않으면 이 기기의 것이 남습니다.")),
        h("ul", { class: "conflicts" }, rows),
      ],
      footer: [
        button(t("나중에"), { class: "btn", onclick: () => finish(null) }),
        button(t("고른 대로 합치기"), { class: "btn btn-primary", onclick: () => finish(new Map(choices)) }),
      ],
      onClosed: () => finish(null),
    });
  });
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
    } }, h("p", { class: "note" }, t("합치려면 마스터 비밀번호가 필요합니다.")), labelled(t("마스터 비밀번호"), password.wrap),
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
  return { showOutcome, chooseConflicts, askPassword, offerRetry };
}

hooks.pairReceive = openReceiveDialog;
hooks.pairOffer = openOfferDialog;

