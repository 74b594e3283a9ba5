// The backup tab: where the vault lives, internal backups (list, create, delete, restore),
// the external backup, the file restore dialog in its three modes, and the pairing card.

import { button, clear, fieldError, h, withError } from "../lib/dom.js";
import {
  RESTORE_MODES, backupLabel, backupsNewestFirst, chosenFileName, defaultBackupFileName, restoreDialogTitle,
  runRestore,
} from "../lib/settings-model.js";
import {
  CommandError, call, closeDialog, confirmAction, guard, invokeRaw, labelled, localizer, messageOf, openDialog,
  passwordInput, setStatus, state, t, toast, toastError,
} from "../lib/core.js";
import { renderPage } from "../lib/views.js";
import { openConflictsNote, openOfferDialog, openReceiveDialog } from "./pairing.js";

const FILTER_NAME = "Tamberlyn 암호화 백업";

function backupTime(ms) {
  try {
    return new Intl.DateTimeFormat(localizer.tag(), { dateStyle: "medium", timeStyle: "medium" }).format(new Date(ms));
  } catch {
    return new Date(ms).toISOString();
  }
}

const label = (name) => backupLabel(name, backupTime);

// The two native file dialogs. They answer the chosen path, or null when cancelled.
async function pickDestination() {
  try {
    return await invokeRaw("pick_backup_destination", {
      title: t("외부 암호화 백업 저장"),
      defaultName: defaultBackupFileName(new Date()),
      filterName: t(FILTER_NAME),
    });
  } catch (raw) {
    throw new CommandError(raw);
  }
}

async function pickSource(mode) {
  try {
    return await invokeRaw("pick_backup_source", { title: t(restoreDialogTitle(mode)), filterName: t(FILTER_NAME) });
  } catch (raw) {
    throw new CommandError(raw);
  }
}

async function listBackups() {
  return backupsNewestFirst(await call("list_backups"));
}

// --- External backup: one run at a time.

export async function exportVault() {
  if (state.exporting) return;
  state.exporting = true;
  const g = guard();
  try {
    const destination = await pickDestination();
    if (typeof destination !== "string" || !g.ui()) return;
    await call("create_external_backup", { destination });
    if (g.ui()) toast(t("선택한 외부 위치에 암호화 백업을 만들었습니다."));
  } catch (error) {
    if (g.ui()) toastError(error);
  } finally {
    state.exporting = false;
  }
}

// --- Internal backups.

function openBackupManager() {
  const g = guard();
  const rows = h("ul", { class: "backup-rows" });
  let names = [];
  const refresh = async () => {
    try {
      names = await listBackups();
    } catch (error) {
      if (g.ui()) toastError(error);
      return;
    }
    if (!g.ui()) return;
    clear(rows);
    if (names.length === 0) rows.append(h("li", { class: "empty-note" }, t("내부 백업이 없습니다.")));
    for (const name of names) {
      rows.append(h("li", { class: "backup-row", dataset: { name } },
        h("span", { class: "backup-time" }, label(name)),
        h("span", { class: "backup-name" }, name),
        button("", { class: "icon-btn trash", title: t("백업 삭제"), "aria-label": t("백업 삭제"), onclick: () => remove(name) })));
    }
  };
  const remove = async (name) => {
    const sure = await confirmAction(t("백업을 삭제할까요?"), t("이 백업을 삭제할까요? 되돌릴 수 없습니다."), t("백업 삭제"));
    if (!sure || !g.ui()) return;
    try {
      await call("delete_backup", { filename: name });
      await refresh();
      if (g.ui()) toast(t("백업을 삭제했습니다."));
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  };
  let creating = false;
  const create = button(t("지금 백업 만들기"), { class: "btn btn-primary", onclick: async () => {
    if (creating) return;
    creating = true;
    create.disabled = true;
    try {
      const file = await call("create_backup");
      await refresh();
      if (g.ui()) toast(t("{file} 백업을 만들었습니다.", { file }));
    } catch (error) {
      if (g.ui()) toastError(error);
    } finally {
      creating = false;
      create.disabled = false;
    }
  } });
  const dialog = openDialog({
    title: t("자동 백업 관리"),
    className: "backup-dialog",
    body: [
      h("p", { class: "note" }, t("이 PC의 앱 데이터 폴더(vault/backups)에 있는 암호화 백업입니다. 지우면 되돌릴 수 없습니다. 외부 위치에 만든 백업은 여기에 표시되지 않습니다.")),
      rows,
    ],
    footer: [
      button(t("백업에서 복구"), { class: "btn", onclick: () => openInternalRestore(names) }),
      create,
      button(t("닫기"), { class: "btn", onclick: () => closeDialog(dialog) }),
    ],
  });
  refresh();
}

function openInternalRestore(names) {
  if (names.length === 0) {
    toast(t("복구할 암호화 백업이 없습니다."), "error");
    return;
  }
  const g = guard();
  const select = h("select", { "aria-label": t("백업 선택") }, names.map((name) => h("option", { value: name }, label(name))));
  const password = passwordInput({ placeholder: t("백업 생성 당시 마스터 비밀번호"), label: t("백업 비밀번호") });
  let busy = false;
  const restore = button(t("검증 후 복구"), { class: "btn btn-primary", onclick: async () => {
    if (busy) return;
    busy = true;
    restore.disabled = true;
    const value = password.field.value;
    password.field.value = "";
    try {
      await call("restore_backup", { filename: select.value, password: value });
      if (!g.ui()) return;
      closeDialog(dialog);
      toast(t("백업의 정보를 복구했습니다. AI 연결과 공개 설정을 다시 확인하세요."));
      await renderPage();
    } catch (error) {
      if (g.ui()) toastError(error);
    } finally {
      busy = false;
      restore.disabled = false;
    }
  } });
  const dialog = openDialog({
    title: t("암호화 백업 복구"),
    body: [
      h("p", { class: "note" }, t("백업 시점의 정보로 되돌립니다. 이후 추가·변경한 정보는 교체됩니다. 복구 전 현재 금고의 암호화 사본을 이 PC에 자동 보관합니다. 기존 접근 기록은 유지하고 AI 연결과 값 공개는 초기화합니다.")),
      labelled(t("백업 선택"), select),
      labelled(t("백업 비밀번호"), password.wrap),
    ],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) }), restore],
    locked: () => busy,
  });
}

// --- The file restore dialog: "recover" (no vault yet), "external" (open vault), "damaged"
// (the unlock screen).

export function openFileRestore(mode) {
  const spec = RESTORE_MODES[mode];
  if (!spec) return;
  const ui0 = state.uiGen;
  const sameUi = () => state.uiGen === ui0;
  let source = null;
  let busy = false;
  let open = true;
  const chosen = h("p", { class: "chosen-file" }, t("아직 파일을 고르지 않았습니다."));
  const current = spec.currentPassword ? passwordInput({ label: t("현재 마스터 비밀번호") }) : null;
  const backup = passwordInput({ label: t("2. 백업 비밀번호") });
  const passwords = [current, backup].filter(Boolean);
  // A refusal of the restore (a wrong password, a damaged file) under the passwords it needed.
  const refusal = fieldError(...passwords.map((p) => p.field));
  const setPasswordsEnabled = (on) => { for (const p of passwords) p.field.disabled = !on; };
  setPasswordsEnabled(false);
  const pick = button(t("백업 파일 선택"), { class: "btn", onclick: async () => {
    if (busy) return;
    busy = true;
    setBusy(true);
    try {
      const path = await pickSource(mode);
      if (typeof path === "string" && open) {
        source = path;
        chosen.textContent = chosenFileName(path);
      }
    } catch (error) {
      toastError(error);
    } finally {
      busy = false;
      setBusy(false);
    }
  } });
  const restore = button(t("검증 후 복구"), { class: "btn btn-primary", disabled: true, onclick: async () => {
    if (busy || source === null) return;
    busy = true;
    setBusy(true);
    const backupPassword = backup.field.value;
    const currentPassword = current ? current.field.value : "";
    refusal.clear();
    try {
      const { done, reply } = await runRestore(mode, call, {
        source, backupPassword, currentPassword, stillWanted: () => open && sameUi(),
      });
      if (!done) return;
      if (spec.repliesStatus) setStatus(reply);
      busy = false;
      closeDialog(dialog);
      if (spec.repliesStatus) {
        state.view = "vault";
        state.folderId = null;
      }
      toast(t("외부 암호화 백업을 검증하여 복구했습니다."));
      await renderPage();
    } catch (error) {
      toastError(error);
      if (open) refusal.show(messageOf(error));
    } finally {
      for (const p of passwords) p.field.value = "";
      busy = false;
      if (open) setBusy(false);
    }
  } });
  const cancel = button(t("취소"), { class: "btn", onclick: () => { if (!busy) closeDialog(dialog); } });
  const setBusy = (on) => {
    pick.disabled = on;
    cancel.disabled = on;
    restore.disabled = on || source === null;
    setPasswordsEnabled(!on && source !== null);
  };
  const dialog = openDialog({
    title: t(spec.title),
    className: "restore-dialog",
    body: [
      h("p", { class: "note" }, t(spec.note)),
      h("div", { class: "restore-step" }, h("h3", {}, t("1. 백업 파일")), h("div", { class: "row" }, pick, chosen)),
      current ? labelled(t("현재 마스터 비밀번호"), current.wrap) : null,
      withError(labelled(t("2. 백업 비밀번호"), backup.wrap), refusal),
    ],
    footer: [cancel, restore],
    onClosed: () => { open = false; },
    locked: () => busy,
  });
  return dialog;
}

// --- The tab.

function storageCard() {
  const g = guard();
  const where = h("p", { class: "vault-path" }, t("금고 위치 확인 중"));
  call("vault_storage_path").then(
    (path) => { if (g.ui()) where.textContent = t("금고 파일: {path}", { path }); },
    () => { if (g.ui()) where.textContent = t("금고는 운영체제의 사용자 전용 앱 데이터 폴더에 저장됩니다."); });
  return h("section", { class: "card settings-card" },
    h("h2", {}, t("백업")),
    h("details", { class: "vault-location" }, h("summary", {}, t("금고 위치")), where),
    h("div", { class: "row" },
      button(t("자동 백업 관리"), { class: "btn", onclick: openBackupManager }),
      button(t("금고 가져오기"), { class: "btn", onclick: () => openFileRestore("external") }),
      button(t("금고 내보내기"), { class: "btn btn-primary", onclick: exportVault })));
}

function pairingCard() {
  return h("section", { class: "card settings-card" },
    h("h2", {}, t("금고 불러오기")),
    h("p", { class: "hint" }, t("같은 Wi-Fi에서 연결")),
    openConflictsNote(),
    h("div", { class: "row" },
      button(t("다른 기기에서 불러오기"), { class: "btn", onclick: () => openReceiveDialog() }),
      button(t("이 금고 내보내기"), { class: "btn", onclick: () => openOfferDialog() })));
}

export const backupCards = Object.freeze([(root) => root.append(storageCard(), pairingCard())]);
