// The .env import: a dropped or picked file previewed by name only, then saved as one group.

import { button, clear, h, input } from "../lib/dom.js";
import { ENV_MAX_BYTES, NAME_MAX } from "../lib/editing.js";
import { folderName } from "../lib/records.js";
import {
  call, choose, closeDialog, guard, labelled, openDialog, state, t, tn, toast, toastError,
} from "../lib/core.js";

function isDialogOpen() {
  return document.querySelector("dialog[open]") !== null;
}

// Opens the import dialog; with `file`, that dropped file is previewed at once.
export function openEnvImport({ file = null, onSaved } = {}) {
  const g = guard();
  // The dropped file's text, kept only while the dialog lives; a picked file stays native-side.
  let text = null;
  let picked = false;
  let preview = null;

  const dropArea = h("div", { class: "image-drop env-drop", tabindex: "0" },
    h("span", { class: "drop-note" }, t(".env 파일을 여기에 놓으세요")),
    button(t("파일 선택"), { class: "btn btn-small env-pick", onclick: pick }));
  const groupName = input({ class: "env-group-name", maxlength: NAME_MAX });
  const folder = h("select", { class: "folder-select" },
    state.folders.map((f) => h("option", { value: f.id, selected: f.id === (state.folderId ?? state.folders[0]?.id) }, folderName(f.name, t))));
  const summary = h("div", { class: "env-summary" });
  const rows = h("ul", { class: "env-rows" });
  const deleteBox = input({ type: "checkbox", role: "switch", class: "env-delete-original" });
  const deleteSwitch = h("label", { class: "switch" }, deleteBox, h("span", {}, t("가져온 뒤 원본 파일 삭제")));
  const previewBox = h("div", { class: "env-preview", hidden: true },
    labelled(t("그룹 이름"), groupName),
    state.folders.length ? labelled(t("폴더"), folder) : null,
    summary, rows, deleteSwitch);
  const saveButton = button(t("그룹으로 저장"), { class: "btn btn-primary env-save", disabled: true, onclick: save });

  function show(answer) {
    preview = answer;
    previewBox.hidden = false;
    groupName.value = typeof answer.group_name === "string" ? answer.group_name : "";
    const entries = Array.isArray(answer.entries) ? answer.entries : [];
    clear(summary);
    clear(rows);
    if (entries.length === 0) {
      summary.append(h("p", { class: "error-text" }, t("가져올 변수가 없습니다. KEY=VALUE 줄이 있는 파일인지 확인하세요.")));
    } else {
      summary.append(h("p", {}, tn("변수 {count}개를 데이터로 가져옵니다.", entries.length)));
    }
    const skipped = Number(answer.skipped_lines) || 0;
    if (skipped > 0) summary.append(h("p", { class: "hint" }, tn("형식이 맞지 않는 {count}줄은 건너뜁니다.", skipped)));
    for (const entry of entries) {
      const box = input({ type: "checkbox", role: "switch", class: "env-public" });
      box.dataset.name = entry.name;
      rows.append(h("li", { class: "env-row" },
        h("span", { class: "env-name" }, entry.name),
        entry.public_candidate ? h("span", { class: "chip" }, t("비밀 아님 후보")) : null,
        entry.empty ? h("span", { class: "chip" }, t("빈 값")) : null,
        h("label", { class: "switch" }, box, h("span", {}, t("비밀 아님")))));
    }
    deleteSwitch.hidden = !picked;
    deleteBox.checked = false;
    saveButton.disabled = entries.length === 0;
  }

  async function previewFile(dropped) {
    if (dropped.size > ENV_MAX_BYTES) {
      toast(t("파일이 너무 큽니다(1MiB까지)"), "error");
      return;
    }
    try {
      const content = await dropped.text();
      const answer = await call("env_import_preview", { text: content, groupName: dropped.name });
      if (!g.ui() || !dialog.isConnected) return;
      text = content;
      picked = false;
      show(answer);
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  }

  async function pick() {
    try {
      const answer = await call("env_import_pick");
      if (!answer || !g.ui() || !dialog.isConnected) return;
      text = null;
      picked = true;
      show(answer.preview ?? {});
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  }

  async function save() {
    if (!preview) return;
    const name = groupName.value.trim();
    if (name === "") {
      groupName.focus();
      return;
    }
    const publicNames = [...rows.querySelectorAll(".env-public")].filter((b) => b.checked).map((b) => b.dataset.name);
    if (publicNames.length) {
      const sure = await choose({
        title: t("비밀 아님"),
        className: "consent",
        lines: [
          tn("다음 {count}개를 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI(앞으로 연결할 AI 포함)가 실제 값을 그대로 읽을 수 있게 됩니다.", publicNames.length),
          publicNames.join(", "),
          t("값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요."),
          t("이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다."),
        ],
        choices: [{ label: t("이해했으며 비밀 아님으로 표시"), value: true, trusted: true, danger: true }],
      });
      if (sure !== true || !g.ui()) return;
    }
    saveButton.disabled = true;
    try {
      const result = await call("env_import_apply", {
        text: picked ? null : text,
        groupName: name,
        folderId: folder.value || null,
        publicNames,
        deleteOriginal: picked && deleteBox.checked,
      });
      text = null;
      if (!g.ui()) return;
      closeDialog(dialog);
      toast(t("‘{name}’ 그룹으로 가져왔습니다.", { name }));
      if (typeof result?.warning === "string" && result.warning !== "") toast(t(result.warning), "error");
      await onSaved?.();
    } catch (error) {
      // A picked file is gone from the native side after a failed apply: it must be picked again.
      if (picked) {
        preview = null;
        previewBox.hidden = true;
      }
      saveButton.disabled = preview === null;
      if (g.ui()) toastError(error);
    }
  }

  dropArea.addEventListener("dragover", (e) => {
    if (e.dataTransfer?.types?.includes("Files")) {
      e.preventDefault();
      dropArea.classList.add("over");
    }
  });
  dropArea.addEventListener("dragleave", () => dropArea.classList.remove("over"));
  dropArea.addEventListener("drop", (e) => {
    dropArea.classList.remove("over");
    const dropped = e.dataTransfer?.files?.[0];
    if (!dropped) return;
    e.preventDefault();
    previewFile(dropped);
  });

  const dialog = openDialog({
    title: t(".env 가져오기"),
    className: "env-import",
    body: [h("p", { class: "note" }, t("파일 하나가 그룹 하나가 되고 변수 하나가 데이터 하나가 됩니다. AI 접근은 새 데이터 기본 설정을 따릅니다.")), dropArea, previewBox],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) }), saveButton],
    onClosed: () => {
      text = null;
      preview = null;
    },
  });
  if (file) previewFile(file);
  return dialog;
}

// A .env file dropped anywhere on the records view while no dialog is open.
export function acceptEnvDrops(area, { onSaved, when = () => true } = {}) {
  area.addEventListener("dragover", (e) => {
    if (when() && !isDialogOpen() && e.dataTransfer?.types?.includes("Files")) e.preventDefault();
  });
  area.addEventListener("drop", (e) => {
    const dropped = e.dataTransfer?.files?.[0];
    if (!dropped || !when() || isDialogOpen()) return;
    e.preventDefault();
    openEnvImport({ file: dropped, onSaved });
  });
}
