// One field as a row (records view, search results, detail dialog), the detail dialog,
// the "비밀 아님" switch with its consent, and the image and media viewer.

import { button, h, input, isDataUrl } from "../lib/dom.js";
import {
  MASK, fileSaveName, folderName, imageFormat, imageSaveName, initial, inputKindLabel, isMediaFile,
  isVideo, shownInputKind,
} from "../lib/records.js";
import {
  call, choose, closeDialog, guard, hideRevealed, isRevealed, openDialog, showRevealed, state, t,
  toast, toastError,
} from "../lib/core.js";
import { dragHandle } from "./arrange.js";

const IMAGE_VIEW_MS = 10_000;
const MEDIA_VIEW_MS = 600_000;

function pageAttentive() {
  return document.visibilityState === "visible" && document.hasFocus();
}

export function recordIcon(record) {
  if (isDataUrl(record.icon, "data:image/")) {
    return h("img", { class: "record-icon", src: record.icon, alt: "" });
  }
  const letter = initial(record.label);
  const hangul = /^[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]$/u.test(letter);
  return h("span", { class: `record-icon record-initial${hangul ? "" : " latin"}`, "aria-hidden": "true" }, letter);
}

function kindText(field) {
  if (isMediaFile(field)) return t(isVideo(field) ? "동영상 파일" : "오디오 파일");
  if (field.kind === "image") {
    const format = imageFormat(field.media_type);
    return format ? t("{format} 이미지", { format }) : t("이미지");
  }
  return t(inputKindLabel(shownInputKind(field.input_kind)));
}

function valueText(field) {
  if (isMediaFile(field)) return t(isVideo(field) ? "동영상 파일" : "오디오 파일");
  if (field.kind === "image") {
    const format = imageFormat(field.media_type);
    return format ? t("{format} 이미지", { format }) : t("이미지");
  }
  if (field.ai_value_shared) {
    return typeof field.shared_value === "string" && field.shared_value !== "" ? field.shared_value : t("(비어 있음)");
  }
  return field.has_value ? (field.masked_value || MASK) : t("(비어 있음)");
}

// options: record, onOpen (row click), inDialog
export function fieldRow(field, record, { onOpen, inDialog = false } = {}) {
  const isText = field.kind === "text";
  const media = isMediaFile(field);
  const shown = shownInputKind(field.input_kind);

  const label = h("div", { class: "field-label" },
    h("span", { class: "field-name" }, field.label),
    isText && shown !== "text" ? h("span", { class: "chip" }, t(inputKindLabel(shown))) : null,
    media ? h("span", { class: "chip chip-media" }, t(isVideo(field) ? "동영상" : "오디오")) : null,
    field.description ? h("span", { class: "field-description" }, field.description) : null);

  const value = h("span", { class: `field-value${field.ai_value_shared && isText ? " shared" : ""}` }, valueText(field));
  const valueCell = h("div", { class: "value-cell" }, value);
  if (field.kind === "image" && field.ai_value_shared) {
    const thumb = h("img", { class: "thumb", alt: "" });
    valueCell.prepend(thumb);
    const g = guard();
    call("shared_image", { handle: field.handle }).then((url) => {
      if (g.ui() && isDataUrl(url, "data:image/")) thumb.src = url;
    }, () => thumb.remove());
  }

  const ai = button(h("span", { class: "ai-mark", "aria-hidden": "true" }, t("AI")), {
    class: "icon-btn ai-toggle",
    title: t("AI 접근"),
    "aria-label": t("AI 접근"),
    "aria-pressed": field.ai_enabled ? "true" : "false",
  });
  ai.addEventListener("click", async (e) => {
    e.stopPropagation();
    const g = guard();
    const enabled = !field.ai_enabled;
    ai.disabled = true;
    try {
      const revision = await call("set_field_ai_access", { handle: field.handle, enabled });
      if (!g.ui()) return;
      field.ai_enabled = enabled;
      if (typeof revision === "string") field.revision = revision;
      ai.setAttribute("aria-pressed", enabled ? "true" : "false");
      toast(enabled
        ? t("“{name}” 정보에 AI 접근을 허용했습니다.", { name: field.label })
        : t("“{name}” 정보의 AI 접근을 껐습니다.", { name: field.label }));
    } catch (error) {
      if (g.ui()) toastError(error);
    } finally {
      ai.disabled = false;
    }
  });

  const actions = [ai];
  if (isText) {
    const sharedText = field.ai_value_shared === true;
    const eye = button("", {
      class: "icon-btn eye",
      title: t(sharedText ? "비밀 아님" : "10초 동안 보기"),
      "aria-label": t(sharedText ? "비밀 아님" : "10초 동안 보기"),
      disabled: sharedText,
    });
    eye.addEventListener("click", (e) => {
      e.stopPropagation();
      revealText(e, field, value, eye);
    });
    actions.push(eye);
  } else {
    const viewLabel = media ? "재생" : field.ai_value_shared ? "비밀 아님 · 이미지 보기" : "이미지 보기";
    actions.push(button(t(viewLabel), {
      class: "btn btn-small",
      onclick: (e) => {
        e.stopPropagation();
        openViewer(field);
      },
    }));
  }
  if (!media) {
    actions.push(button("", {
      class: "icon-btn copy",
      title: t("{name} 클립보드에 복사", { name: field.label }),
      "aria-label": t("{name} 클립보드에 복사", { name: field.label }),
      onclick: (e) => {
        e.stopPropagation();
        copySecret(field);
      },
    }));
  }

  const row = h("div", { class: "field-row", dataset: { handle: field.handle } },
    inDialog ? null : dragHandle(), label, valueCell, h("div", { class: "field-actions" }, actions));
  if (!inDialog) {
    row.tabIndex = 0;
    row.setAttribute("role", "button");
    const open = () => (onOpen ? onOpen(field, record) : openFieldDetail(field, record));
    row.addEventListener("click", (e) => {
      if (!e.target.closest(".item-handle")) open();
    });
    row.addEventListener("keydown", (e) => {
      if (e.target === row && (e.key === "Enter" || e.key === " ")) {
        e.preventDefault();
        open();
      }
    });
  }
  return row;
}

async function revealText(e, field, valueEl, eye) {
  if (isRevealed(field.handle)) {
    hideRevealed(field.handle);
    return;
  }
  if (!e.isTrusted || !pageAttentive()) return;
  const g = guard();
  const stillOk = () => g.ui() && pageAttentive();
  try {
    const grant = await call("request_reveal_grant", { handle: field.handle });
    if (!stillOk()) return;
    const text = await call("reveal_text_with_grant", { handle: field.handle, grant });
    if (!stillOk()) return;
    eye.setAttribute("aria-pressed", "true");
    showRevealed(field.handle, valueEl, typeof text === "string" && text !== "" ? text : t("(비어 있음)"), {
      onMask: () => eye.setAttribute("aria-pressed", "false"),
    });
  } catch (error) {
    if (g.ui()) toastError(error);
  }
}

async function copySecret(field) {
  const g = guard();
  try {
    await call("copy_secret", { handle: field.handle });
    if (g.ui()) toast(t(field.kind === "image" ? "이미지를 클립보드에 복사했습니다." : "클립보드에 복사했습니다."));
  } catch (error) {
    if (g.ui()) toastError(error);
  }
}

// --- The image and media viewer.
const viewers = new Set();

export function closeViewers() {
  for (const dialog of [...viewers]) closeDialog(dialog);
}

export async function openViewer(field) {
  const g = guard();
  let url;
  try {
    const grant = await call("request_reveal_grant", { handle: field.handle });
    if (!g.ui()) return;
    url = await call("reveal_image_with_grant", { handle: field.handle, grant });
  } catch (error) {
    if (g.ui()) toastError(error);
    return;
  }
  if (!g.ui() || !isDataUrl(url) || !pageAttentive()) return;
  const media = isMediaFile(field);
  let content;
  if (media) {
    content = h(isVideo(field) ? "video" : "audio", { class: "viewer-media", controls: true, src: url });
  } else {
    content = h("img", { class: "viewer-image", src: url, alt: field.label });
  }
  content.dataset.sensitive = "";
  const save = h("a", {
    class: "btn",
    href: url,
    download: media ? fileSaveName(field.label) : imageSaveName(field.media_type),
  }, t(media ? "파일 저장" : "이미지 저장"));
  save.dataset.sensitive = "";
  url = null;
  let timer = null;
  const dialog = openDialog({
    title: field.label,
    className: "viewer",
    body: [content],
    footer: [save, button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
    onClosed: () => {
      clearTimeout(timer);
      viewers.delete(dialog);
      content.removeAttribute("src");
      content.load?.();
      save.removeAttribute("href");
    },
  });
  viewers.add(dialog);
  timer = setTimeout(() => closeDialog(dialog), media ? MEDIA_VIEW_MS : IMAGE_VIEW_MS);
}

// --- "비밀 아님": the value becomes readable by every connected AI.
export async function askShareConsent(field) {
  const choice = await choose({
    title: t("비밀 아님"),
    className: "consent",
    lines: [
      t("“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.", { name: field.label }),
      t("값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요."),
      t("이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다."),
      t("비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다."),
    ],
    choices: [{ label: t("이해했으며 비밀 아님으로 표시"), value: true, trusted: true, danger: true }],
  });
  return choice === true;
}

export function shareSwitch(field, { onChanged } = {}) {
  const box = input({ type: "checkbox", role: "switch", checked: field.ai_value_shared === true });
  const label = h("label", { class: "switch" }, box, h("span", {}, t("비밀 아님")));
  box.addEventListener("change", async () => {
    const enabled = box.checked;
    const g = guard();
    box.disabled = true;
    try {
      if (enabled && !(await askShareConsent(field))) {
        box.checked = false;
        return;
      }
      if (!g.ui()) return;
      const revision = await call("set_field_ai_value_shared", {
        handle: field.handle, enabled, expected_revision: field.revision,
      });
      if (!g.ui()) return;
      field.ai_value_shared = enabled;
      if (typeof revision === "string") field.revision = revision;
      toast(enabled
        ? t("비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.")
        : t("비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다."));
      await onChanged?.(field);
    } catch (error) {
      box.checked = !enabled;
      if (g.ui()) toastError(error);
    } finally {
      box.disabled = false;
    }
  });
  return label;
}

// --- The detail dialog of one field.
export function openFieldDetail(field, record, { onClosed, onEdit } = {}) {
  const folder = state.folders.find((f) => f.id === record.folder_id);
  const rowHolder = h("div", { class: "detail-row" });
  let current = field;
  const redrawRow = () => {
    rowHolder.replaceChildren(fieldRow(current, record, { inDialog: true }), shareSwitch(current, { onChanged: refresh }));
  };
  // A text field's shown value comes from the listing again after its sharing changed.
  const refresh = async (changed) => {
    const g = guard();
    try {
      const records = await call("list_records");
      if (!g.ui()) return;
      state.records = Array.isArray(records) ? records : state.records;
      const fresh = state.records.find((r) => r.id === record.id)?.fields?.find((f) => f.handle === changed.handle);
      if (fresh) current = fresh;
    } catch (error) {
      if (g.ui()) toastError(error);
    }
    if (dialog.isConnected) redrawRow();
  };
  redrawRow();

  const chips = h("div", { class: "chips" },
    h("span", { class: "chip" }, kindText(field)),
    record.standalone ? null : h("span", { class: "chip" }, record.label),
    folder ? h("span", { class: "chip" }, folderName(folder.name, t)) : null);

  const remove = button(t("삭제"), { class: "btn btn-danger", onclick: async () => {
    const sure = await choose({
      title: t("데이터를 삭제할까요?"),
      lines: [t("“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.", { name: current.label })],
      choices: [{ label: t("데이터 삭제"), value: true, danger: true }],
    });
    if (!sure) return;
    const g = guard();
    try {
      await call("delete_field", { recordId: record.id, handle: current.handle });
      if (g.ui()) closeDialog(dialog);
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  } });
  const footer = [remove];
  if (onEdit) footer.push(button(t("편집"), { class: "btn", onclick: () => {
    closeDialog(dialog);
    onEdit(current, record);
  } }));
  footer.push(button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) }));

  const dialog = openDialog({
    title: field.label,
    className: "detail",
    body: [chips, field.description ? h("p", { class: "description" }, field.description) : null, rowHolder],
    footer,
    onClosed: () => {
      hideRevealed(current.handle);
      onClosed?.();
    },
  });
  return dialog;
}

