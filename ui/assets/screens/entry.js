// The two screens before the vault is open: create a vault, and unlock it.

import { button, fieldError, form, h, withError } from "../lib/dom.js";
import { Countdown } from "../lib/countdown.js";
import { displayMessage, parseErrorJson, errorText, retryAfterSeconds } from "../lib/errors.js";
import {
  call, invokeRaw, labelled, localizer, messageOf, onScreenCleanup, passwordInput, setStatus, state,
  t, toast, toastError,
} from "../lib/core.js";
import { renderPage } from "../lib/views.js";
import { openReceiveDialog } from "./pairing.js";
import { openFileRestore } from "./settings-backup.js";

// Whether a rejection is about what was typed (the password rules), not about the machine.
function refusesInput(error) {
  return parseErrorJson(errorText(error?.raw ?? error))?.code === "invalid-request";
}

export function renderCreateVault(root) {
  const password = passwordInput({ placeholder: t("10자 이상의 기억할 수 있는 암호문구"), newPassword: true });
  const confirm = passwordInput({ placeholder: t("한 번 더 입력"), newPassword: true });
  const submit = h("button", { type: "submit", class: "btn btn-primary btn-wide" }, t("암호화 금고 만들기"));
  const pairButton = button(t("다른 기기에서 불러오기"), { class: "btn", onclick: () => openReceiveDialog() });
  const recoverButton = button(t("백업 파일로 금고 가져오기"), { class: "btn", onclick: () => openFileRestore("recover") });
  const passwordError = fieldError(password.field);
  const confirmError = fieldError(confirm.field);
  let busy = false;

  const setBusy = (on) => {
    busy = on;
    for (const el of panel.querySelectorAll("input, button")) el.disabled = on;
  };

  const createForm = form({ class: "entry-form", onsubmit: async (e) => {
    e.preventDefault();
    if (busy) return;
    passwordError.clear();
    confirmError.clear();
    if (password.field.value !== confirm.field.value) {
      const text = t("비밀번호가 일치하지 않습니다.");
      confirmError.show(text);
      toast(text, "error");
      confirm.field.focus();
      return;
    }
    setBusy(true);
    try {
      const status = await call("initialize_vault", { password: password.field.value, displayName: "Tamberlyn" });
      password.field.value = "";
      confirm.field.value = "";
      setStatus(status);
      state.view = "vault";
      state.folderId = null;
      await renderPage();
    } catch (error) {
      setBusy(false);
      toastError(error);
      if (refusesInput(error)) {
        passwordError.show(messageOf(error));
        password.field.focus();
      }
    }
  } },
  withError(labelled(t("마스터 비밀번호"), password.wrap), passwordError),
  withError(labelled(t("비밀번호 확인"), confirm.wrap), confirmError),
  submit);

  const panel = h("section", { class: "entry" },
    h("div", { class: "entry-card" },
      h("div", { class: "brand brand-large" }, h("span", { class: "brand-mark", "aria-hidden": "true" }), "Tamberlyn"),
      h("h1", {}, t("Tamberlyn 시작하기")),
      h("p", { class: "note" }, t("마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.")),
      createForm,
      h("div", { class: "entry-import" },
        h("p", { class: "hint" }, t("다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.")),
        h("div", { class: "row" }, pairButton, recoverButton))));
  root.append(panel);
}

export function renderUnlock(root, { now } = {}) {
  const password = passwordInput({ placeholder: t("비밀번호 입력") });
  const submit = h("button", { type: "submit", class: "btn btn-primary btn-wide" }, t("금고 열기"));
  const timerLine = h("p", { class: "countdown", role: "timer", hidden: true });
  const passwordError = fieldError(password.field);
  let busy = false;

  const countdown = new Countdown({
    now,
    onTick: (seconds) => {
      if (seconds > 0) {
        timerLine.hidden = false;
        timerLine.textContent = t("반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.", { seconds });
        submit.disabled = true;
      } else {
        timerLine.hidden = true;
        timerLine.textContent = "";
        submit.disabled = busy;
      }
    },
  });

  const setEnabled = (on) => {
    for (const el of unlockForm.querySelectorAll("input, button")) el.disabled = !on;
    if (on && countdown.running()) submit.disabled = true;
  };

  const unlockForm = form({ class: "entry-form", onsubmit: async (e) => {
    e.preventDefault();
    if (busy || countdown.running()) return;
    busy = true;
    passwordError.clear();
    setEnabled(false);
    submit.textContent = t("불러오는 중…");
    const value = password.field.value;
    let status = null;
    let failure = null;
    try {
      status = await invokeRaw("unlock_vault", { password: value });
    } catch (raw) {
      failure = raw;
    } finally {
      password.field.value = "";
    }
    busy = false;
    if (failure === null) {
      countdown.cancel();
      setStatus(status);
      // A locked vault tells no language; the open one carries the one chosen in Settings.
      await localizer.setLanguage(status?.ui_language, document);
      await renderPage();
      return;
    }
    const wait = retryAfterSeconds(failure);
    if (wait !== null) countdown.start(wait);
    const text = displayMessage(failure, t);
    toast(text, "error");
    // A throttle has its countdown under the field already.
    if (wait === null) passwordError.show(text);
    setEnabled(true);
    submit.textContent = t("금고 열기");
    password.field.focus();
  } },
  withError(labelled(t("마스터 비밀번호"), password.wrap), passwordError),
  submit,
  timerLine);

  root.append(h("section", { class: "entry" },
    h("div", { class: "entry-card" },
      h("div", { class: "brand brand-large" }, h("span", { class: "brand-mark", "aria-hidden": "true" }), "Tamberlyn"),
      h("h1", {}, t("금고가 잠겨 있어요")),
      h("p", { class: "note" }, t("마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.")),
      unlockForm,
      button(t("백업에서 복구"), { class: "btn-text", onclick: () => openFileRestore("damaged") }))));

  countdown.start(state.status?.unlock_retry_after_seconds ?? 0);
  // The countdown belongs to this screen; a render that replaces it stops the timer.
  onScreenCleanup(() => countdown.cancel());
  password.field.focus();
  return { countdown, form: unlockForm, submit, timerLine, password: password.field, error: passwordError.line };
}
