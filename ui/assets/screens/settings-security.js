// The security tab: changing the master password, the security reset after a suspected leak,
// and destroying the vault.

import { button, form, h, input } from "../lib/dom.js";
import {
  call, clearUiState, closeDialog, confirmAction, guard, isLocked, labelled, localizer, openDialog,
  passwordInput, setStatus, state, t, toast, toastError,
} from "../lib/core.js";
import { renderPage } from "../lib/views.js";

// The three fields both password forms ask for.
function passwordTriple() {
  const current = passwordInput({ label: t("현재 비밀번호") });
  const next = passwordInput({ placeholder: t("10자 이상의 기억할 수 있는 암호문구"), newPassword: true, label: t("새 비밀번호") });
  const again = passwordInput({ placeholder: t("한 번 더 입력"), newPassword: true, label: t("새 비밀번호 확인") });
  return {
    fields: [
      labelled(t("현재 비밀번호"), current.wrap),
      labelled(t("새 비밀번호"), next.wrap),
      labelled(t("새 비밀번호 확인"), again.wrap),
    ],
    values: () => ({ oldPassword: current.field.value, newPassword: next.field.value, confirm: again.field.value }),
    clear: () => {
      for (const p of [current, next, again]) {
        p.field.value = "";
        p.hide();
      }
    },
  };
}

function changePasswordCard() {
  const triple = passwordTriple();
  const submit = h("button", { type: "submit", class: "btn btn-primary" }, t("비밀번호 변경"));
  let busy = false;
  const el = form({ class: "settings-form", onsubmit: async (e) => {
    e.preventDefault();
    if (busy) return;
    const { oldPassword, newPassword, confirm } = triple.values();
    if (newPassword !== confirm) {
      triple.clear();
      toast(t("비밀번호가 일치하지 않습니다."), "error");
      return;
    }
    const g = guard();
    busy = true;
    submit.disabled = true;
    try {
      await call("change_password", { oldPassword, newPassword });
      triple.clear();
      if (g.ui()) toast(t("비밀번호를 변경했습니다. 새 비밀번호로 외부 백업을 다시 만드세요. 과거 백업은 바뀌지 않습니다."));
    } catch (error) {
      triple.clear();
      if (g.ui()) toastError(error);
    } finally {
      busy = false;
      submit.disabled = false;
    }
  } }, triple.fields, h("div", { class: "row" }, submit));
  return h("section", { class: "card settings-card" }, h("h2", {}, t("마스터 비밀번호 변경")), el);
}

const RESET_NOTES = [
  "PC 감염이 의심되면 먼저 신뢰할 수 있는 기기에서 조치하세요. 감염된 PC에서 비밀번호만 바꿔서는 보호되지 않습니다.",
  "현재 정보를 새 암호화 키와 새 비밀번호로 보호합니다. 필드와 값은 보존하고 AI 연결·접근·값 공개는 모두 초기화합니다. 새 접근 기록을 시작하며 이전 기록은 변경 전 백업에 남습니다.",
  "변경 전 암호화 백업을 이 PC에 보존합니다. 과거 백업은 옛 비밀번호로 계속 열리며 새 금고에 바로 덮어쓸 수 없습니다. 별도 빈 저장소에서 복구할 수 있습니다.",
  "이미 유출된 과거 내용은 회수되지 않습니다. 유출된 서비스 비밀번호와 API 키는 해당 서비스에서 변경·폐기하세요. 완료 후 새 외부 백업을 만드세요.",
];

async function reloadStatusAfterReset() {
  try {
    const status = await call("vault_status");
    setStatus(status);
    await localizer.setLanguage(status?.ui_language, document);
  } catch {
    if (state.status) state.status.locked = true;
  }
}

function openSecurityReset() {
  const triple = passwordTriple();
  const ack = input({ type: "checkbox" });
  const submit = h("button", { type: "submit", class: "btn btn-danger", disabled: true }, t("새 키로 보호하고 잠그기"));
  ack.addEventListener("change", () => { submit.disabled = !ack.checked || busy; });
  let busy = false;
  let open = true;
  const g = guard();
  const body = form({ class: "settings-form", onsubmit: async (e) => {
    e.preventDefault();
    if (busy || !ack.checked) return;
    const { oldPassword, newPassword, confirm } = triple.values();
    if (newPassword !== confirm) {
      triple.clear();
      toast(t("비밀번호가 일치하지 않습니다."), "error");
      return;
    }
    busy = true;
    submit.disabled = true;
    try {
      await call("reset_vault_security", { oldPassword, newPassword, dryRun: true });
      if (!open || isLocked() || !g.ui()) {
        triple.clear();
        return;
      }
      await call("reset_vault_security", { oldPassword, newPassword, dryRun: false });
      triple.clear();
      closeDialog(dialog);
      await reloadStatusAfterReset();
      clearUiState();
      await renderPage();
      toast(t("새 키로 보호하고 잠갔습니다. 새 비밀번호로 열고 외부 백업을 만드세요. 서비스 비밀번호·API 키 변경도 별도로 필요합니다."));
    } catch (error) {
      triple.clear();
      await reloadStatusAfterReset();
      if (isLocked()) {
        clearUiState();
        await renderPage();
      }
      toastError(error);
    } finally {
      busy = false;
      submit.disabled = !ack.checked;
    }
  } },
  h("ol", { class: "reset-notes" }, RESET_NOTES.map((note) => h("li", {}, t(note)))),
  triple.fields,
  h("label", { class: "check" }, ack, h("span", {}, t("새 비밀번호를 안전하게 보관했고, 과거 유출본은 회수되지 않으며 AI 권한이 초기화됨을 이해했습니다."))),
  h("div", { class: "row" }, submit));
  const dialog = openDialog({
    title: t("유출 대응 · 보안 재설정"),
    body: [body],
    footer: [button(t("취소"), { class: "btn", onclick: () => { if (!busy) closeDialog(dialog); } })],
    onClosed: () => { open = false; },
    locked: () => busy,
  });
}

function openDestroy() {
  const password = passwordInput({ placeholder: t("재인증"), label: t("마스터 비밀번호") });
  let busy = false;
  const destroy = button(t("영구 삭제"), { class: "btn btn-danger", onclick: async () => {
    if (busy) return;
    busy = true;
    destroy.disabled = true;
    try {
      const sure = await confirmAction(t("금고를 영구 삭제할까요?"), t("정말 금고를 영구 삭제할까요? 이 작업은 되돌릴 수 없습니다."), t("영구 삭제"));
      if (!sure || !dialog.isConnected) return;
      const value = password.field.value;
      password.field.value = "";
      const status = await call("destroy_vault", { password: value });
      setStatus(status);
      clearUiState();
      toast(t("금고를 영구 삭제했습니다."));
      await renderPage();
    } catch (error) {
      password.field.value = "";
      toastError(error);
    } finally {
      busy = false;
      destroy.disabled = false;
    }
  } });
  const dialog = openDialog({
    title: t("금고 영구 삭제"),
    body: [
      h("p", { class: "warning" }, t("마스터 비밀번호로 다시 인증하면 이 PC의 금고와 내부 백업, anchor를 지웁니다. 되돌릴 수 없으며, 필요한 정보는 먼저 외부 위치에 백업하세요.")),
      labelled(t("마스터 비밀번호"), password.wrap),
    ],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) }), destroy],
    locked: () => busy,
  });
  password.field.focus();
}

export const securityCards = Object.freeze([
  (root) => root.append(
    changePasswordCard(),
    h("section", { class: "card settings-card" },
      h("h2", {}, t("유출 대응 · 보안 재설정")),
      h("p", { class: "note" }, t(RESET_NOTES[0])),
      h("div", { class: "row" }, button(t("유출 대응 · 보안 재설정"), { class: "btn btn-danger", onclick: openSecurityReset }))),
    h("section", { class: "card settings-card" },
      h("h2", {}, t("금고 영구 삭제")),
      h("div", { class: "row" }, button(t("영구 삭제"), { class: "btn btn-danger", onclick: openDestroy })))),
]);
