// Adding data: a single text field, a new group of text fields, and groups from templates.

import { button, form, h, input, textarea } from "../lib/dom.js";
import { TEMPLATES } from "../lib/templates.js";
import {
  call, closeDialog, guard, labelled, openDialog, state, t, toast, toastError,
} from "../lib/core.js";

const NAME_MAX = 200;
const DESCRIPTION_MAX = 500;
const VALUE_MAX = 65_536;

function folderSelect(selected) {
  const select = h("select", {},
    state.folders.map((f) => h("option", { value: f.id, selected: f.id === selected }, f.name)));
  return select;
}

function defaultFolder() {
  return state.folderId ?? state.folders[0]?.id ?? null;
}

// A multi-line value that stays masked until "값 보기".
function valueInput({ placeholder = "" } = {}) {
  const area = textarea({ class: "masked", rows: 2, maxlength: VALUE_MAX, placeholder });
  area.dataset.secret = "";
  const eye = button("", { class: "icon-btn eye", title: t("값 보기"), "aria-label": t("값 보기"), "aria-pressed": "false" });
  eye.addEventListener("click", (e) => {
    const masked = area.classList.contains("masked");
    if (masked && !(e.isTrusted && document.hasFocus() && document.visibilityState === "visible")) return;
    area.classList.toggle("masked", !masked);
    eye.setAttribute("aria-pressed", masked ? "true" : "false");
  });
  return { wrap: h("div", { class: "value-input" }, area, eye), area };
}

function aiToggle(initialOn) {
  const box = input({ type: "checkbox", role: "switch", checked: initialOn === true });
  return { box, label: h("label", { class: "switch" }, box, h("span", {}, t("AI 접근"))) };
}

function setBusy(root, busy) {
  for (const el of root.querySelectorAll("input, textarea, select, button")) el.disabled = busy;
}

export function openFieldEditor({ onSaved } = {}) {
  const g = guard();
  const name = input({ placeholder: t("예: 사업자등록번호, Dodo API 키"), maxlength: NAME_MAX });
  const value = valueInput();
  const description = input({ maxlength: DESCRIPTION_MAX });
  const folder = folderSelect(defaultFolder());
  const ai = aiToggle(state.status?.new_fields_ai_enabled);
  const save = h("button", { type: "submit", class: "btn btn-primary", form: "field-editor" }, t("저장"));
  const body = form({ id: "field-editor", class: "editor", onsubmit: async (e) => {
    e.preventDefault();
    const label = name.value.trim();
    setBusy(dialog, true);
    try {
      await call("add_data", {
        field: { label, description: description.value, value: value.area.value, inputKind: "text", aiEnabled: ai.box.checked },
        folderId: folder.value || null,
      });
      value.area.value = "";
      if (!g.ui()) return;
      closeDialog(dialog);
      toast(t("“{name}” 데이터를 저장했습니다.", { name: label }));
      await onSaved?.();
    } catch (error) {
      setBusy(dialog, false);
      if (g.ui()) toastError(error);
    }
  } },
  labelled(t("이름"), name),
  labelled(t("값"), value.wrap),
  labelled(t("설명 (선택)"), description),
  state.folders.length ? labelled(t("폴더"), folder) : null,
  ai.label);
  const dialog = openDialog({
    title: t("데이터 추가"),
    className: "editor-dialog",
    body: [body],
    footer: [button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) }), save],
  });
  name.focus();
}

function fieldEditorRow(field, onRemove) {
  const name = input({ value: field.label, maxlength: NAME_MAX, placeholder: t("이름") });
  const value = valueInput();
  const description = input({ value: field.description, maxlength: DESCRIPTION_MAX, placeholder: t("설명 (선택)") });
  const ai = aiToggle(field.aiEnabled);
  const row = h("div", { class: "group-field" },
    h("div", { class: "row" }, name, button(t("데이터 제거"), { class: "btn-text", onclick: () => onRemove(row) })),
    value.wrap,
    description,
    ai.label);
  row.read = () => ({
    label: name.value.trim(),
    description: description.value,
    value: value.area.value,
    inputKind: "text",
    aiEnabled: ai.box.checked,
  });
  return row;
}

// A new group; `template` prefills its name and fields and marks the save as from a template.
export function openGroupEditor({ template = null, onSaved } = {}) {
  const g = guard();
  const label = input({ placeholder: t("예: Dodo Payments, 쿠팡 판매자"), maxlength: NAME_MAX, value: template ? t(template.name) : "" });
  const folder = folderSelect(defaultFolder());
  const rows = h("div", { class: "group-fields" });
  const heading = h("h3", {});
  const drawHeading = () => {
    const count = rows.children.length;
    heading.textContent = count ? t("데이터 {count}개", { count }) : t("데이터");
  };
  const newFieldsAi = state.status?.new_fields_ai_enabled === true;
  const addRow = (field) => {
    rows.append(fieldEditorRow(field, (row) => {
      row.remove();
      drawHeading();
    }));
    drawHeading();
  };
  for (const f of template?.fields ?? []) addRow({ label: t(f.label), description: t(f.description || ""), aiEnabled: false });
  if (!template) addRow({ label: "", description: "", aiEnabled: newFieldsAi });

  const body = form({ id: "group-editor", class: "editor", onsubmit: async (e) => {
    e.preventDefault();
    const name = label.value.trim();
    const fields = [...rows.children].map((row) => row.read());
    setBusy(dialog, true);
    try {
      const args = { label: name, fields, images: [], folderId: folder.value || null };
      if (template) args.fromTemplate = true;
      await call("add_record", args);
      for (const area of rows.querySelectorAll("textarea")) area.value = "";
      if (!g.ui()) return;
      closeDialog(dialog);
      toast(t("“{name}” 그룹을 저장했습니다.", { name }));
      await onSaved?.();
    } catch (error) {
      setBusy(dialog, false);
      if (g.ui()) toastError(error);
    }
  } },
  labelled(t("그룹 이름"), label),
  state.folders.length ? labelled(t("폴더"), folder) : null,
  heading,
  rows,
  button(t("＋ 데이터 추가"), { class: "btn", onclick: () => addRow({ label: "", description: "", aiEnabled: newFieldsAi }) }));
  const dialog = openDialog({
    title: t("새 그룹"),
    className: "editor-dialog",
    body: [body],
    footer: [
      button(t("취소"), { class: "btn", onclick: () => closeDialog(dialog) }),
      h("button", { type: "submit", class: "btn btn-primary", form: "group-editor" }, t("저장")),
    ],
  });
  label.focus();
}

export function openTemplates({ onSaved } = {}) {
  const list = h("div", { class: "templates" });
  for (const template of TEMPLATES) {
    list.append(h("section", { class: "template" },
      h("h3", {}, t(template.name)),
      h("p", { class: "hint" }, t(template.description)),
      h("p", { class: "template-fields" }, template.fields.map((f) => t(f.label)).join(" · ")),
      button(t("이 템플릿으로 그룹 만들기"), { class: "btn", onclick: () => {
        closeDialog(dialog);
        if (state.view !== "vault") state.view = "vault";
        openGroupEditor({ template, onSaved });
      } })));
  }
  const dialog = openDialog({
    title: t("템플릿"),
    className: "templates-dialog",
    body: [list],
    footer: [button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
  });
}

