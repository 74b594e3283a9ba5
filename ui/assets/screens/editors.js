// The record editors: one field ("데이터 추가" / "데이터 편집"), a group ("새 그룹" / "그룹 편집")
// with its icon, the templates, and deleting or dissolving a group.

import { button, clear, form, h, input, isDataUrl, textarea } from "../lib/dom.js";
import { TEMPLATES } from "../lib/templates.js";
import {
  DESCRIPTION_MAX, ICON_SIZE, NAME_MAX, VALUE_MAX, bytesToBase64, centreSquare, checkPickedFile,
  generatePassword, groupFieldInputs, imageLabel, recordUpdateFields, shareChanges,
} from "../lib/editing.js";
import { folderName, inputKindLabel } from "../lib/records.js";
import {
  call, choose, closeDialog, guard, hooks, labelled, openDialog, state, t, tn, toast, toastError,
} from "../lib/core.js";
import { askShareConsent } from "./fields.js";
import { openEnvImport } from "./envimport.js";

const PARTIAL = "데이터는 저장했지만 일부 설정을 반영하지 못했습니다. 항목을 다시 열어 확인하세요.";

function defaultFolder(record) {
  if (record && state.folders.some((f) => f.id === record.folder_id)) return record.folder_id;
  return state.folderId ?? state.folders[0]?.id ?? null;
}

function folderSelect(selected) {
  return h("select", { class: "folder-select" },
    state.folders.map((f) => h("option", { value: f.id, selected: f.id === selected }, folderName(f.name, t))));
}

function setBusy(root, busy) {
  for (const el of root.querySelectorAll("input, textarea, select, button")) el.disabled = busy;
}

function attentive() {
  return document.visibilityState === "visible" && document.hasFocus();
}

// Fetches one stored value through a reveal grant: text, or a data URL for an image.
async function revealValue(field) {
  const grant = await call("request_reveal_grant", { handle: field.handle });
  if (field.kind === "text") return call("reveal_text_with_grant", { handle: field.handle, grant });
  return call("reveal_image_with_grant", { handle: field.handle, grant });
}

// --- Value input: masked multi-line text with "값 보기", and for text and password kinds the
// clear button and the generator. Number and date kinds get their own inputs.
function valueInput(kind = "text") {
  const area = textarea({ class: "masked value-text", rows: 2, maxlength: VALUE_MAX });
  area.dataset.secret = "";
  const date = input({ type: "date", class: "value-date" });
  date.dataset.secret = "";
  let touched = false;
  let currentKind = kind;
  const mark = () => { touched = true; };
  area.addEventListener("input", mark);
  date.addEventListener("input", mark);
  const eye = button("", { class: "icon-btn eye", title: t("값 보기"), "aria-label": t("값 보기"), "aria-pressed": "false" });
  eye.addEventListener("click", (e) => {
    const masked = area.classList.contains("masked");
    if (masked && !(e.isTrusted && attentive())) return;
    area.classList.toggle("masked", !masked);
    eye.setAttribute("aria-pressed", masked ? "true" : "false");
  });
  const clearButton = button(t("값 지우기"), { class: "btn btn-small value-clear", onclick: () => {
    area.value = "";
    touched = true;
    clearButton.hidden = true;
    area.focus();
  } });
  const generate = button(t("강력한 비밀번호 만들기"), { class: "btn btn-small value-generate", onclick: async () => {
    if (area.value !== "") {
      const sure = await choose({
        title: t("값을 새로 만들까요?"),
        lines: [t("입력칸에 이미 값이 있습니다. 새로 만든 비밀번호로 덮어쓰며, 지금 입력칸에 있는 값은 사라집니다.")],
        choices: [{ label: t("새로 만들기"), value: true }],
      });
      if (!sure) return;
    }
    area.value = generatePassword();
    area.classList.add("masked");
    eye.setAttribute("aria-pressed", "false");
    touched = true;
    clearButton.hidden = false;
    toast(t("강력한 비밀번호를 만들었습니다. ‘값 보기’로 확인할 수 있습니다."));
  } });
  const tools = h("div", { class: "row value-tools" }, clearButton, generate);
  const textWrap = h("div", { class: "value-input" }, area, eye);
  const wrap = h("div", { class: "value-box" }, textWrap, date, tools);
  const setKind = (next) => {
    currentKind = next;
    const isDate = next === "date";
    textWrap.hidden = isDate;
    date.hidden = !isDate;
    tools.hidden = !(next === "text" || next === "password");
    clearButton.hidden = area.value === "";
    area.placeholder = next === "number" ? t("숫자 (예: 1200)") : "";
  };
  area.addEventListener("input", () => { clearButton.hidden = area.value === ""; });
  setKind(kind);
  return {
    wrap,
    area,
    get: () => (currentKind === "date" ? date.value : area.value),
    // A stored value loaded into the input, unless the user typed already.
    load: (text) => {
      if (touched) return;
      area.value = text;
      date.value = /^\d{4}-\d{2}-\d{2}$/.test(text) ? text : "";
      clearButton.hidden = area.value === "";
    },
    set: (text) => {
      area.value = text;
      date.value = /^\d{4}-\d{2}-\d{2}$/.test(text) ? text : "";
      touched = true;
      clearButton.hidden = area.value === "";
    },
    setKind,
    touched: () => touched,
    wipe: () => {
      area.value = "";
      date.value = "";
    },
    focus: () => (currentKind === "date" ? date : area).focus(),
  };
}

// --- Image drop area: a picked or dropped file, checked in the page; or the stored picture.
function imageDrop({ allowMedia = false, onChange } = {}) {
  const picker = input({ type: "file", class: "file-picker", accept: allowMedia ? "image/*,audio/*,video/*" : "image/*" });
  picker.hidden = true;
  const preview = h("img", { class: "drop-preview", alt: "" });
  preview.hidden = true;
  preview.dataset.sensitive = "";
  const note = h("span", { class: "drop-note" }, t("이미지를 여기에 놓거나 골라 주세요"));
  const choose = button(t("파일 선택"), { class: "btn btn-small", onclick: () => picker.click() });
  const area = h("div", { class: "image-drop", tabindex: "0" }, preview, note, choose, picker);
  let picked = null;
  let blobUrl = null;
  const dropBlob = () => {
    if (blobUrl) URL.revokeObjectURL(blobUrl);
    blobUrl = null;
  };
  const take = (file) => {
    if (!file) return;
    const checked = checkPickedFile(file, { allowMedia });
    if (checked.error) {
      toast(t(checked.error), "error");
      return;
    }
    picked = { file, ...checked };
    dropBlob();
    note.textContent = file.name;
    if (checked.kind === "image") {
      blobUrl = URL.createObjectURL(file);
      preview.src = blobUrl;
      preview.hidden = false;
    } else {
      preview.hidden = true;
      preview.removeAttribute("src");
    }
    onChange?.(picked);
  };
  picker.addEventListener("change", () => {
    take(picker.files?.[0]);
    picker.value = "";
  });
  area.addEventListener("dragover", (e) => {
    if (e.dataTransfer?.types?.includes("Files")) {
      e.preventDefault();
      e.stopPropagation();
      area.classList.add("over");
    }
  });
  area.addEventListener("dragleave", () => area.classList.remove("over"));
  area.addEventListener("drop", (e) => {
    area.classList.remove("over");
    const file = e.dataTransfer?.files?.[0];
    if (!file) return;
    e.preventDefault();
    e.stopPropagation();
    take(file);
  });
  return {
    el: area,
    picked: () => picked,
    showStored: (url) => {
      if (picked || !isDataUrl(url, "data:image/")) return;
      preview.src = url;
      preview.hidden = false;
    },
    reset: () => {
      picked = null;
      dropBlob();
      preview.hidden = true;
      preview.removeAttribute("src");
      note.textContent = t("이미지를 여기에 놓거나 골라 주세요");
    },
    release: dropBlob,
  };
}

async function fileBase64(file) {
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}

// The picked image cut to its centre square at 128 by 128, as PNG in base64.
async function iconPng(file) {
  const bitmap = await createImageBitmap(file);
  const { sx, sy, side } = centreSquare(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = ICON_SIZE;
  canvas.height = ICON_SIZE;
  canvas.getContext("2d").drawImage(bitmap, sx, sy, side, side, 0, 0, ICON_SIZE, ICON_SIZE);
  bitmap.close?.();
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("아이콘 이미지를 만들지 못했습니다");
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}

function aiSwitch(on) {
  const box = input({ type: "checkbox", role: "switch", class: "ai-switch", checked: on === true });
  return { box, el: h("label", { class: "switch" }, box, h("span", {}, t("AI 접근"))) };
}

// "비밀 아님": turning it on asks the consent first; `name` gives the field's current name.
function shareSwitch(on, name) {
  const box = input({ type: "checkbox", role: "switch", class: "share-switch", checked: on === true });
  box.addEventListener("change", async () => {
    if (!box.checked) return;
    box.checked = false;
    if (await askShareConsent({ label: name() })) box.checked = true;
  });
  return { box, el: h("label", { class: "switch" }, box, h("span", {}, t("비밀 아님"))) };
}

function kindSelect(current, { allowImage = true } = {}) {
  const options = [["text", "텍스트"]];
  if (current && current !== "text" && current !== "image") options.push([current, inputKindLabel(current)]);
  if (allowImage) options.push(["image", "이미지"]);
  return h("select", { class: "kind-select" },
    options.map(([value, label]) => h("option", { value, selected: value === current }, t(label))));
}

async function confirmKindChange(name, wasImage) {
  const choice = await choose({
    title: t("종류를 바꿀까요?"),
    lines: [wasImage
      ? t("종류를 바꾸면 “{name}”의 이미지는 사라집니다. 필요하면 먼저 이미지 보기에서 저장해 두세요. 그래도 진행할까요?", { name })
      : t("종류를 바꾸면 “{name}”의 기존 값은 사라지고 새 값을 넣어야 합니다. 그래도 진행할까요?", { name })],
    choices: [{ label: t("종류 바꾸기"), value: true, danger: true }],
  });
  return choice === true;
}

// "변경 사항을 저장할까요?": "discard", "save", or null to keep editing.
function askSaveChanges() {
  return choose({
    title: t("변경 사항을 저장할까요?"),
    lines: [t("저장하지 않으면 이 창에서 바꾼 내용이 사라집니다.")],
    cancel: "계속 편집",
    choices: [{ label: t("저장 안 함"), value: "discard", danger: true }, { label: t("저장"), value: "save" }],
  });
}

// Turns "비밀 아님" of saved fields to match their switches; false when one failed.
async function applyShares(changes) {
  let ok = true;
  for (const change of changes) {
    try {
      await call("set_field_ai_value_shared", { handle: change.handle, enabled: change.enabled, expected_revision: change.revision });
    } catch {
      ok = false;
    }
  }
  return ok;
}

async function listedRecord(recordId) {
  const records = await call("list_records");
  if (Array.isArray(records)) state.records = records;
  return state.records.find((r) => r.id === recordId) ?? null;
}

// --- The field editor. Inputs of a cancelled "데이터 추가" are kept for the next time.
let addDraft = null;

export function openFieldEditor({ field = null, record = null, onSaved } = {}) {
  const g = guard();
  const editing = field !== null;
  const draft = !editing && addDraft?.uiGen === state.uiGen ? addDraft : null;
  addDraft = null;
  const startKind = editing ? (field.kind === "image" ? "image" : field.input_kind === "api_key" ? "text" : field.input_kind ?? "text") : draft?.kind ?? "text";
  const storedKind = editing ? (field.kind === "image" ? "image" : field.input_kind ?? "text") : null;

  const name = input({ class: "name-input", placeholder: t("예: 사업자등록번호, Dodo API 키"), maxlength: NAME_MAX, value: editing ? field.label : draft?.name ?? "" });
  const kind = kindSelect(storedKind ?? startKind);
  kind.value = storedKind ?? startKind;
  const value = valueInput(kind.value === "image" ? "text" : kind.value);
  if (draft?.value) value.set(draft.value);
  const image = imageDrop({ allowMedia: !editing });
  const description = input({ class: "description-input", maxlength: DESCRIPTION_MAX, value: editing ? field.description ?? "" : draft?.description ?? "" });
  const folder = folderSelect(draft?.folderId ?? defaultFolder(record));
  const group = h("select", { class: "group-select" });
  const drawGroups = (selected) => {
    clear(group);
    group.append(h("option", { value: "" }, t("그룹 없음")));
    for (const r of state.records) {
      if (r.standalone || r.folder_id !== (folder.value || null)) continue;
      group.append(h("option", { value: r.id, selected: r.id === selected }, r.label));
    }
  };
  drawGroups(draft?.groupId ?? (record && !record.standalone ? record.id : ""));
  folder.addEventListener("change", () => drawGroups(""));
  const ai = aiSwitch(editing ? field.ai_enabled : draft?.ai ?? state.status?.new_fields_ai_enabled === true);
  const share = shareSwitch(editing ? field.ai_value_shared : draft?.shared ?? false, () => name.value.trim() || (field?.label ?? ""));

  const valueField = labelled(t("값"), value.wrap);
  const imageField = labelled(t("이미지"), image.el);
  let shownKind = kind.value;
  const drawKind = () => {
    const isImage = kind.value === "image";
    valueField.hidden = isImage;
    imageField.hidden = !isImage;
    if (!isImage) value.setKind(kind.value);
  };
  kind.addEventListener("change", async () => {
    const next = kind.value;
    const hadValue = editing && (field.kind === "image" || field.has_value) && (shownKind === storedKind || (shownKind === "text" && storedKind === "api_key"));
    const crossing = (next === "image") !== (shownKind === "image");
    if (hadValue && crossing && !(await confirmKindChange(field.label, field.kind === "image"))) {
      kind.value = shownKind;
      return;
    }
    shownKind = next;
    drawKind();
  });
  drawKind();

  const isDirty = () => {
    if (!editing) return false;
    return name.value.trim() !== field.label || description.value !== (field.description ?? "") || value.touched() ||
      image.picked() !== null || kind.value !== (storedKind === "image" ? "image" : storedKind) ||
      ai.box.checked !== (field.ai_enabled === true) || share.box.checked !== (field.ai_value_shared === true);
  };

  let closing = false;
  const close = () => {
    closing = true;
    closeDialog(dialog);
  };
  // A cancelled "데이터 추가" keeps what was typed while the UI state lives; a cancelled edit
  // with changes asks first.
  const keepDraft = () => {
    const kept = {
      uiGen: state.uiGen,
      name: name.value,
      kind: kind.value,
      value: kind.value === "image" ? "" : value.get(),
      description: description.value,
      folderId: folder.value,
      groupId: group.value,
      ai: ai.box.checked,
      shared: share.box.checked,
    };
    const empty = kept.name === "" && kept.value === "" && kept.description === "" && !kept.shared && kept.kind === "text";
    addDraft = empty ? null : kept;
  };
  const requestClose = async () => {
    if (closing) return;
    if (!editing) {
      keepDraft();
      close();
      return;
    }
    if (isDirty()) {
      const choice = await askSaveChanges();
      if (choice === "save") body.requestSubmit();
      else if (choice === "discard") close();
      return;
    }
    close();
  };

  const save = async () => {
    const label = name.value.trim();
    const chosenKind = kind.value;
    const picked = image.picked();
    if (chosenKind === "image" && !picked && !(editing && field.kind === "image")) {
      toast(t("이미지를 골라 주세요."), "error");
      return;
    }
    setBusy(dialog, true);
    const folderId = folder.value || null;
    const groupRecord = editing ? (record.standalone ? null : record) : state.records.find((r) => r.id === group.value) ?? null;
    let mainDone = false;
    let followOk = true;
    let savedRecordId = null;
    let knownHandles = new Set((groupRecord?.fields ?? []).map((f) => f.handle));
    const textInput = (handle) => ({
      handle,
      label,
      description: description.value,
      value: editing && handle && !value.touched() ? null : value.get(),
      inputKind: chosenKind,
      aiEnabled: ai.box.checked,
    });
    const addImage = async (target) => call("add_media_from_bytes", {
      kind: picked.kind,
      label: imageLabel(label, picked.file),
      description: description.value,
      mediaType: picked.mediaType,
      bytesBase64: await fileBase64(picked.file),
      target,
      aiEnabled: ai.box.checked,
    });
    try {
      if (!editing) {
        if (chosenKind === "image") {
          savedRecordId = await addImage(groupRecord ? { recordId: groupRecord.id } : { folderId });
        } else if (groupRecord) {
          const { handle: _none, ...fresh } = textInput(null);
          await call("update_record", { recordId: groupRecord.id, label: groupRecord.label, fields: recordUpdateFields(groupRecord, { handle: null, ...fresh }) });
          savedRecordId = groupRecord.id;
        } else {
          const { handle: _none, ...fresh } = textInput(null);
          savedRecordId = await call("add_data", { field: fresh, folderId });
          knownHandles = new Set();
        }
        mainDone = true;
      } else if (field.kind === "image" && chosenKind === "image") {
        const command = { recordId: record.id, handle: field.handle, label, description: description.value, aiEnabled: ai.box.checked };
        if (picked) {
          command.mediaType = picked.mediaType;
          command.bytesBase64 = await fileBase64(picked.file);
        }
        await call("update_image", { command });
        mainDone = true;
        savedRecordId = record.id;
        knownHandles = new Set();
      } else if (field.kind === "text" && chosenKind !== "image") {
        await call("update_record", { recordId: record.id, label: record.label, fields: recordUpdateFields(record, textInput(field.handle)) });
        mainDone = true;
        savedRecordId = record.id;
        knownHandles = new Set();
      } else {
        // The kind changes between text and image: the new field first, then the old one goes.
        if (record.standalone) {
          const { handle: _none, ...fresh } = textInput(null);
          savedRecordId = chosenKind === "image"
            ? await addImage({ folderId: record.folder_id ?? null })
            : await call("add_data", { field: fresh, folderId: record.folder_id ?? null });
          mainDone = true;
          knownHandles = new Set();
          try {
            await call("move_record_before", { recordId: savedRecordId, before: record.id });
            await call("delete_field", { recordId: record.id, handle: field.handle });
          } catch {
            followOk = false;
          }
        } else {
          if (chosenKind === "image") {
            await addImage({ recordId: record.id });
          } else {
            const { handle: _none, ...fresh } = textInput(null);
            await call("update_record", { recordId: record.id, label: record.label, fields: recordUpdateFields(record, { handle: null, ...fresh }) });
          }
          mainDone = true;
          savedRecordId = record.id;
          try {
            await call("delete_field", { recordId: record.id, handle: field.handle });
          } catch {
            followOk = false;
          }
        }
      }
      // "비밀 아님" of the saved field, where it differs from what is stored now.
      if (g.ui()) {
        try {
          const saved = await listedRecord(savedRecordId);
          const target = editing && (field.kind === "image") === (chosenKind === "image")
            ? saved?.fields?.find((f) => f.handle === field.handle)
            : saved?.fields?.find((f) => !knownHandles.has(f.handle) && f.handle !== field?.handle);
          if (target && (target.ai_value_shared === true) !== share.box.checked) {
            followOk = (await applyShares([{ handle: target.handle, enabled: share.box.checked, revision: target.revision }])) && followOk;
          }
        } catch {
          followOk = false;
        }
      }
    } catch (error) {
      if (!mainDone) {
        if (g.ui()) {
          setBusy(dialog, false);
          toastError(error);
        }
        return;
      }
      followOk = false;
    }
    value.wipe();
    if (!g.ui()) return;
    close();
    if (followOk) {
      toast(!editing && picked?.kind === "file" && chosenKind === "image"
        ? t("파일 데이터를 저장했습니다.")
        : t("“{name}” 데이터를 저장했습니다.", { name: label || imageLabel(label, picked?.file) }));
    } else {
      toast(t(PARTIAL), "error");
    }
    await onSaved?.();
  };

  const body = form({ id: "field-editor", class: "editor", onsubmit: (e) => {
    e.preventDefault();
    save();
  } },
  labelled(t("이름"), name),
  labelled(t("종류"), kind),
  valueField,
  imageField,
  labelled(t("설명 (선택)"), description),
  !editing && state.folders.length ? labelled(t("폴더"), folder) : null,
  !editing ? labelled(t("그룹"), group) : null,
  h("div", { class: "row switches" }, ai.el, share.el));

  const saveButton = h("button", { type: "submit", class: "btn btn-primary", form: "field-editor" }, t("저장"));
  const dialog = openDialog({
    title: t(editing ? "데이터 편집" : "데이터 추가"),
    className: "editor-dialog field-editor",
    body: [body],
    footer: [button(t("취소"), { class: "btn", onclick: requestClose }), saveButton],
    locked: () => {
      requestClose();
      return true;
    },
    onClosed: () => {
      image.release();
    },
  });
  if (editing) {
    // The stored value, unless the user typed first; an image shows its picture.
    (async () => {
      try {
        const stored = await revealValue(field);
        if (!g.ui() || !dialog.isConnected) return;
        if (field.kind === "text") value.load(typeof stored === "string" ? stored : "");
        else image.showStored(stored);
      } catch (error) {
        if (g.ui()) toastError(error);
      }
    })();
  }
  name.focus();
  return dialog;
}

// --- The group editor.
function groupRow(field, { stored, onRemove, onMove }) {
  const rowKind = field.kind === "image" ? "image" : field.inputKind ?? "text";
  const name = input({ class: "name-input", value: field.label ?? "", maxlength: NAME_MAX, placeholder: t("이름"), "aria-label": t("이름") });
  const kind = kindSelect(rowKind);
  const value = valueInput(rowKind === "image" ? "text" : rowKind);
  const image = imageDrop();
  const description = input({ class: "description-input", value: field.description ?? "", maxlength: DESCRIPTION_MAX, placeholder: t("설명 (선택)"), "aria-label": t("설명 (선택)") });
  const ai = aiSwitch(field.aiEnabled);
  const share = shareSwitch(field.shared, () => name.value.trim());
  let shownKind = rowKind;
  const draw = () => {
    value.wrap.hidden = kind.value === "image";
    image.el.hidden = kind.value !== "image";
    if (kind.value !== "image") value.setKind(kind.value);
  };
  kind.addEventListener("change", async () => {
    const crossing = (kind.value === "image") !== (shownKind === "image");
    if (stored && field.hasValue && crossing && shownKind === rowKind && !(await confirmKindChange(name.value.trim() || field.label, false))) {
      kind.value = shownKind;
      return;
    }
    shownKind = kind.value;
    draw();
  });
  draw();
  const row = h("div", { class: "group-field" },
    h("div", { class: "row" }, name, kind,
      button("↑", { class: "btn btn-small", title: t("위로 이동"), "aria-label": t("위로 이동"), onclick: () => onMove(row, -1) }),
      button("↓", { class: "btn btn-small", title: t("아래로 이동"), "aria-label": t("아래로 이동"), onclick: () => onMove(row, 1) }),
      button(t("데이터 제거"), { class: "btn-text remove-field", onclick: () => onRemove(row) })),
    value.wrap,
    image.el,
    description,
    h("div", { class: "row switches" }, ai.el, share.el));
  row.stored = stored;
  row.storedHandle = stored ? field.handle : null;
  row.fieldName = () => name.value.trim();
  row.valueInput = value;
  row.isImage = () => kind.value === "image";
  row.picked = () => image.picked();
  row.read = () => ({
    // A stored row turned into an image is a new field; its old handle is not sent.
    handle: kind.value === "image" ? null : row.storedHandle,
    label: name.value.trim(),
    description: description.value,
    value: row.storedHandle && !value.touched() ? null : value.get(),
    inputKind: kind.value,
    aiEnabled: ai.box.checked,
    shared: share.box.checked,
  });
  row.changed = () => !stored || value.touched() || image.picked() !== null || name.value.trim() !== field.label ||
    description.value !== (field.description ?? "") || kind.value !== rowKind || ai.box.checked !== field.aiEnabled || share.box.checked !== field.shared;
  row.release = () => image.release();
  return row;
}

// `record`: a stored group to edit; `template`: a template to start from.
export function openGroupEditor({ record = null, template = null, onSaved } = {}) {
  const g = guard();
  const editing = record !== null;
  const label = input({ class: "group-name", placeholder: t("예: Dodo Payments, 쿠팡 판매자"), maxlength: NAME_MAX, value: editing ? record.label : template ? t(template.name) : "" });
  const folder = folderSelect(defaultFolder(record));
  const storedIcon = editing && isDataUrl(record.icon, "data:image/") ? record.icon : null;
  let iconState = storedIcon ? "stored" : "none"; // "stored", "none", "picked", "cleared"
  const iconDrop = imageDrop({ onChange: () => { iconState = "picked"; resetIcon.hidden = false; } });
  if (storedIcon) iconDrop.showStored(storedIcon);
  const resetIcon = button(t("기본으로"), { class: "btn btn-small icon-reset", hidden: !storedIcon, onclick: () => {
    iconDrop.reset();
    iconState = storedIcon ? "cleared" : "none";
    resetIcon.hidden = true;
  } });
  const rows = h("div", { class: "group-fields" });
  const heading = h("h3", { class: "group-count" });
  const drawHeading = () => {
    const count = rows.children.length;
    heading.textContent = count ? tn("데이터 {count}개", count) : t("데이터");
  };
  const newFieldsAi = state.status?.new_fields_ai_enabled === true;
  const removeRow = async (row) => {
    if (row.stored) {
      const sure = await choose({
        title: t("데이터를 제거할까요?"),
        lines: [t("“{name}” 데이터와 값은 저장을 누르면 삭제되며 되돌릴 수 없습니다.", { name: row.fieldName() })],
        choices: [{ label: t("제거"), value: true, danger: true }],
      });
      if (!sure) return;
      removedStored = true;
    }
    row.release();
    row.remove();
    drawHeading();
  };
  let removedStored = false;
  let moved = false;
  const moveRow = (row, step) => {
    if (step < 0 && row.previousElementSibling) row.previousElementSibling.before(row);
    else if (step > 0 && row.nextElementSibling) row.nextElementSibling.after(row);
    else return;
    moved = true;
  };
  const addRow = (field, stored = false) => {
    rows.append(groupRow(field, { stored, onRemove: removeRow, onMove: moveRow }));
    drawHeading();
  };
  const storedText = editing ? (record.fields ?? []).filter((f) => f.kind === "text") : [];
  const fileFields = editing ? (record.fields ?? []).filter((f) => f.kind !== "text") : [];
  for (const f of storedText) {
    addRow({
      handle: f.handle, label: f.label, description: f.description ?? "", inputKind: f.input_kind === "api_key" ? "api_key" : f.input_kind ?? "text",
      aiEnabled: f.ai_enabled === true, shared: f.ai_value_shared === true, hasValue: f.has_value === true,
    }, true);
  }
  for (const f of template?.fields ?? []) addRow({ label: t(f.label), description: f.description ? t(f.description) : "", aiEnabled: false, shared: false });
  if (!editing && !template) addRow({ label: "", description: "", aiEnabled: newFieldsAi, shared: false });
  const addButton = button(t("＋ 데이터 추가"), { class: "btn add-row", onclick: () => addRow({ label: "", description: "", aiEnabled: newFieldsAi, shared: false }) });

  const files = fileFields.length
    ? h("section", { class: "file-fields" }, h("h3", {}, t("파일 데이터")),
      h("ul", {}, fileFields.map((f) => h("li", {}, f.label))))
    : null;

  const textRows = () => [...rows.children].filter((row) => !row.isImage());
  const imageRows = () => [...rows.children].filter((row) => row.isImage());
  const isDirty = () => label.value.trim() !== (editing ? record.label : template ? t(template.name) : "") ||
    (editing && folder.value !== (defaultFolder(record) ?? "")) || iconState === "picked" || iconState === "cleared" ||
    removedStored || moved || [...rows.children].some((row) => row.changed() && (row.stored || row.read().label !== "" || row.valueInput.get() !== "" || row.picked()));

  let closing = false;
  const close = () => {
    closing = true;
    closeDialog(dialog);
  };
  const requestClose = async () => {
    if (closing) return;
    if (isDirty()) {
      const choice = await askSaveChanges();
      if (choice === "save") body.requestSubmit();
      else if (choice === "discard") close();
      return;
    }
    close();
  };

  const save = async () => {
    const name = label.value.trim();
    for (const row of imageRows()) {
      if (!row.picked()) {
        toast(t("이미지 종류의 데이터는 파일을 골라 주세요."), "error");
        return;
      }
    }
    setBusy(dialog, true);
    let mainDone = false;
    let followOk = true;
    let recordId = editing ? record.id : null;
    try {
      const texts = textRows().map((row) => row.read());
      const imagesRead = imageRows().map((row) => ({ row: row.read(), picked: row.picked() }));
      const images = [];
      for (const { row, picked } of imagesRead) {
        images.push({
          label: imageLabel(row.label, picked.file),
          description: row.description,
          mediaType: picked.mediaType,
          bytesBase64: await fileBase64(picked.file),
          aiEnabled: row.aiEnabled,
        });
      }
      const fields = groupFieldInputs(texts, { isNew: !editing });
      const folderId = folder.value || null;
      if (!editing) {
        const args = { label: name, fields, images, folderId };
        if (template) args.fromTemplate = true;
        recordId = await call("add_record", args);
        mainDone = true;
      } else {
        await call("update_record", { recordId, label: name, fields, images });
        mainDone = true;
        if (folderId && folderId !== record.folder_id) await call("set_record_folder", { recordId, folderId });
      }
      for (const row of rows.querySelectorAll("textarea")) row.value = "";
      if (iconState === "picked") {
        const picked = iconDrop.picked();
        await call("set_record_icon_from_bytes", { recordId, mediaType: "image/png", bytesBase64: await iconPng(picked.file) });
      } else if (iconState === "cleared") {
        await call("clear_record_icon", { recordId });
      }
      if (g.ui()) {
        const saved = await listedRecord(recordId);
        const changes = shareChanges(texts, imagesRead.map((x) => x.row), saved);
        followOk = await applyShares(changes);
      }
    } catch (error) {
      if (!mainDone) {
        if (g.ui()) {
          setBusy(dialog, false);
          toastError(error);
        }
        return;
      }
      followOk = false;
    }
    for (const area of rows.querySelectorAll("textarea")) area.value = "";
    if (!g.ui()) return;
    close();
    if (followOk) toast(t("“{name}” 그룹을 저장했습니다.", { name }));
    else toast(t(PARTIAL), "error");
    await onSaved?.();
  };

  const body = form({ id: "group-editor", class: "editor", onsubmit: (e) => {
    e.preventDefault();
    save();
  } },
  labelled(t("그룹 이름"), label),
  state.folders.length ? labelled(t("폴더"), folder) : null,
  labelled(t("그룹 아이콘"), h("div", { class: "icon-box" }, iconDrop.el, resetIcon)),
  heading,
  rows,
  addButton,
  files);

  const footer = [];
  if (editing) {
    footer.push(button(t("그룹 삭제"), { class: "btn btn-danger group-delete", onclick: () => {
      close();
      openGroupDelete(record, { onDone: onSaved });
    } }));
  } else if (!template) {
    footer.push(button(t(".env 가져오기"), { class: "btn env-import", onclick: () => {
      close();
      openEnvImport({ onSaved });
    } }));
  }
  footer.push(button(t("취소"), { class: "btn", onclick: requestClose }));
  footer.push(h("button", { type: "submit", class: "btn btn-primary", form: "group-editor" }, t("저장")));
  const dialog = openDialog({
    title: t(editing ? "그룹 편집" : "새 그룹"),
    className: "editor-dialog group-editor",
    body: [body],
    footer,
    locked: () => {
      requestClose();
      return true;
    },
    onClosed: () => {
      iconDrop.release();
      for (const row of rows.children) row.release?.();
    },
  });

  if (editing) {
    // Stored values one after the other; a failed one must be typed again to be kept. They are
    // fetched once the dialog has been drawn: a grant lives 2 seconds, and laying out a new
    // dialog on a busy machine can take most of that between the grant and its use.
    (async () => {
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      if (!g.ui() || !dialog.isConnected) return;
      let failed = false;
      for (const row of [...rows.children]) {
        if (!row.stored) continue;
        try {
          const text = await revealValue({ handle: row.storedHandle, kind: "text" });
          if (!g.ui() || !dialog.isConnected) return;
          row.valueInput.load(typeof text === "string" ? text : "");
        } catch {
          failed = true;
        }
      }
      if (failed && g.ui() && dialog.isConnected) toast(t("저장된 값을 불러오지 못했습니다. 그 데이터는 값을 다시 입력해야 저장됩니다."), "error");
    })();
  }
  label.focus();
  return dialog;
}

// --- Deleting or dissolving a group.
export async function openGroupDelete(record, { onDone } = {}) {
  const count = record.fields?.length ?? 0;
  const choice = await choose({
    title: t("“{name}” 그룹을 삭제할까요?", { name: record.label }),
    className: "group-delete-dialog",
    lines: [tn("그룹만 삭제하면 안의 데이터 {count}개는 그룹 없는 데이터로 그대로 남습니다. 데이터까지 삭제하면 값은 되돌릴 수 없습니다.", count)],
    choices: [
      { label: t("그룹만 삭제 (데이터는 남김)"), value: "dissolve" },
      { label: t("그룹과 데이터 모두 삭제"), value: "all", danger: true },
    ],
  });
  if (!choice) return;
  if (choice === "all") {
    const sure = await choose({
      title: t("정말 삭제할까요?"),
      lines: [tn("“{name}” 그룹의 데이터 {count}개와 값이 모두 지워집니다. 이 작업은 되돌릴 수 없습니다.", count, { name: record.label })],
      choices: [{ label: t("모두 삭제"), value: true, danger: true }],
    });
    if (!sure) return;
  }
  const g = guard();
  try {
    if (choice === "all") {
      await call("delete_record", { recordId: record.id });
      if (g.ui()) toast(t("“{name}” 그룹과 데이터를 삭제했습니다.", { name: record.label }));
    } else {
      await call("dissolve_record", { recordId: record.id });
      if (g.ui()) toast(t("“{name}” 그룹을 풀었습니다. 데이터는 그대로 있습니다.", { name: record.label }));
    }
  } catch (error) {
    if (g.ui()) toastError(error);
  }
  if (g.ui()) await onDone?.();
}

// --- Templates.
export function openTemplates({ onSaved } = {}) {
  const list = h("div", { class: "templates" });
  for (const template of TEMPLATES) {
    list.append(h("section", { class: "template", dataset: { template: template.key } },
      h("h3", {}, t(template.name)),
      h("p", { class: "hint" }, t(template.description)),
      h("p", { class: "template-fields" }, template.fields.map((f) => t(f.label)).join(" · ")),
      button(t("이 템플릿으로 그룹 만들기"), { class: "btn", onclick: () => {
        closeDialog(dialog);
        if (state.view !== "vault") {
          state.view = "vault";
          hooks.drawView?.();
        }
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

// The records view opens a stored group's editor through this hook.
hooks.editGroup = (record, onSaved) => openGroupEditor({ record, onSaved });
hooks.editField = (field, record, onSaved) => openFieldEditor({ field, record, onSaved });
hooks.uiCleared = () => {
  addDraft = null;
};
