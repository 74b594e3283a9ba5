// The page's shared state and the services every screen uses: commands, translation,
// toasts, dialogs, revealed values and the two generation counters.

import { Localizer } from "./i18n.js";
import { displayMessage } from "./errors.js";
import { makeEvents, makeInvoke } from "./transport.js";
import { MASK } from "./records.js";
import { button, clear, h, input, wipeContents, wipePasswords } from "./dom.js";
import { dropEditorDrafts, stopViewSearch } from "./views.js";

export const REVEAL_MS = 10_000;
const TOAST_MS = 4_200;

export const localizer = new Localizer();
export const t = (key, values) => localizer.t(key, values);
export const tn = (key, count, values) => localizer.tn(key, count, values);

export const invokeRaw = makeInvoke();
export const events = makeEvents();

export const state = {
  status: null,
  view: "vault",
  folderId: null,
  settingsTab: "general",
  records: [],
  folders: [],
  search: { query: "", includeValues: false },
  renderGen: 0,
  uiGen: 0,
  updating: false,
  // What the screens keep while the page lives.
  toasts: null, // the toast stack's popover
  shell: { root: null, content: null, folderList: null, search: null }, // search: stops the running one
  dragging: null, // the record or field being dragged in the records view
  addDraft: null, // the inputs of a cancelled "데이터 추가", for the next time
  exporting: false, // one external backup at a time
  ai: {
    discovered: null, // the hosts found on this computer
    discovering: false,
    busy: false, // one action of the tab at a time
    madeByHand: null, // { id, line } of the connection made last, for its command line
    tabRoot: null,
    tabGen: 0,
    drawing: 0, // draws of the tab waiting for what they will show
    drawnSignature: null, // the lists the tab shows, to tell a refresh that changed nothing
    followUntil: 0,
    followTimer: null,
    poll: null, // the running status poll of the ChatGPT section
    approvalsOpen: false, // whether the approvals list was left open
  },
};

export class CommandError extends Error {
  constructor(raw) {
    super(displayMessage(raw, t));
    this.raw = raw;
  }
}

// Screens call commands through this: a rejection becomes a CommandError carrying the
// sentence to show.
export async function call(cmd, args) {
  try {
    return await invokeRaw(cmd, args);
  } catch (raw) {
    throw new CommandError(raw);
  }
}

export function messageOf(error) {
  return error instanceof CommandError ? error.message : displayMessage(error, t);
}

export function setStatus(status) {
  if (status && typeof status === "object") state.status = status;
}

export function isLocked() {
  return !state.status || state.status.locked !== false;
}

// A reply may be applied only while nothing newer happened and the vault is open.
export function guard() {
  const ui = state.uiGen;
  const render = state.renderGen;
  return {
    ui: () => state.uiGen === ui && !isLocked(),
    render: () => state.renderGen === render && state.uiGen === ui,
  };
}

// --- Timers that belong to the screen on show; a full render stops them.
const screenTimers = new Set();
export function screenTimeout(fn, ms) {
  const id = setTimeout(() => {
    screenTimers.delete(id);
    fn();
  }, ms);
  screenTimers.add(id);
  return id;
}
const screenCleanups = new Set();
export function onScreenCleanup(fn) {
  screenCleanups.add(fn);
}
export function stopScreenTimers() {
  for (const id of screenTimers) clearTimeout(id);
  screenTimers.clear();
  for (const fn of [...screenCleanups]) {
    screenCleanups.delete(fn);
    try {
      fn();
    } catch (error) {
      console.error(error);
    }
  }
}

// --- Toasts: a manual popover holding a stack of short messages.
function stack() {
  if (state.toasts?.isConnected) return state.toasts;
  state.toasts = h("div", { class: "toasts", popover: "manual", role: "status" });
  document.body.append(state.toasts);
  return state.toasts;
}

export function toast(message, kind = "ok") {
  const el = h("div", { class: `toast toast-${kind === "error" ? "error" : "ok"}` }, message);
  const box = stack();
  box.append(el);
  if (typeof box.showPopover === "function" && !box.matches(":popover-open")) box.showPopover();
  setTimeout(() => {
    el.remove();
    if (!box.firstChild && typeof box.hidePopover === "function" && box.matches(":popover-open")) box.hidePopover();
  }, TOAST_MS);
}

export function toastError(error) {
  toast(messageOf(error), "error");
}

// --- Revealed values: each shown secret has a timer that masks it again.
const revealed = new Map();

export function showRevealed(handle, el, text, { ms = REVEAL_MS, onMask } = {}) {
  hideRevealed(handle);
  el.textContent = text;
  el.dataset.sensitive = "";
  const timer = setTimeout(() => hideRevealed(handle), ms);
  revealed.set(handle, { timer, el, onMask });
}

export function isRevealed(handle) {
  return revealed.has(handle);
}

export function hideRevealed(handle) {
  const entry = revealed.get(handle);
  if (!entry) return;
  clearTimeout(entry.timer);
  revealed.delete(handle);
  entry.el.textContent = MASK;
  delete entry.el.dataset.sensitive;
  entry.onMask?.();
}

export function maskAll() {
  for (const handle of [...revealed.keys()]) hideRevealed(handle);
}

// --- Dialogs.
const openDialogs = new Set();

export function closeDialog(dialog) {
  if (!openDialogs.has(dialog)) return;
  openDialogs.delete(dialog);
  wipeContents(dialog);
  dialog.onClosed?.();
  if (dialog.open) dialog.close();
  dialog.remove();
}

export function closeAllDialogs() {
  for (const dialog of [...openDialogs]) closeDialog(dialog);
}

// A modal with a title, a body and a footer. Escape closes it unless `locked()` says not now.
export function openDialog({ title, body = [], footer = [], className = "", onClosed, locked }) {
  const heading = h("h2", { class: "dialog-title" }, title);
  const dialog = h("dialog", { class: `dialog ${className}`.trim(), "aria-label": title },
    h("div", { class: "dialog-body" }, heading, body),
    footer.length ? h("div", { class: "dialog-footer" }, footer) : null);
  dialog.onClosed = onClosed;
  dialog.addEventListener("cancel", (e) => {
    e.preventDefault();
    if (!locked?.()) closeDialog(dialog);
  });
  openDialogs.add(dialog);
  document.body.append(dialog);
  dialog.showModal();
  return dialog;
}

// Resolves with the chosen value, or null when the dialog was dismissed.
// `title` and `lines` are shown as given (already translated); `cancel` is a key.
export function choose({ title, lines = [], choices, cancel = "취소", className = "" }) {
  return new Promise((resolve) => {
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      closeDialog(dialog);
      resolve(value);
    };
    const cancelButton = button(t(cancel), { class: "btn", onclick: () => finish(null) });
    const dialog = openDialog({
      title,
      className,
      body: lines.map((line) => h("p", {}, line)),
      footer: [cancelButton, ...choices.map((c) => button(c.label, {
        class: c.danger ? "btn btn-danger" : "btn btn-primary",
        onclick: (e) => {
          if (c.trusted && !(e.isTrusted && document.hasFocus())) return;
          finish(c.value);
        },
      }))],
      onClosed: () => finish(null),
    });
    cancelButton.focus();
  });
}

export async function confirmAction(title, message, confirmLabel, { danger = true } = {}) {
  // All three arrive translated.
  const choice = await choose({ title, lines: [message], choices: [{ label: confirmLabel, value: true, danger }] });
  return choice === true;
}

// --- Password inputs with the eye button.
const hiders = new WeakMap();

export function hideAllPasswords() {
  for (const wrap of document.querySelectorAll(".password")) hiders.get(wrap)?.();
}

export function passwordInput({ placeholder = "", newPassword = false, id, keepVisible = false, label } = {}) {
  const field = input({ type: "password", placeholder, id, "aria-label": label }, { newPassword });
  field.dataset.secret = "";
  let timer = null;
  const eye = button("", { class: "icon-btn eye", title: t("비밀번호 보기"), "aria-label": t("비밀번호 보기"), "aria-pressed": "false" });
  const hide = () => {
    clearTimeout(timer);
    timer = null;
    field.type = "password";
    eye.setAttribute("aria-pressed", "false");
  };
  eye.addEventListener("click", (e) => {
    if (field.type === "text") return hide();
    if (!e.isTrusted || document.visibilityState !== "visible" || !document.hasFocus()) return;
    field.type = "text";
    eye.setAttribute("aria-pressed", "true");
    if (!keepVisible) timer = setTimeout(hide, REVEAL_MS);
  });
  const wrap = h("div", { class: "password" }, field, eye);
  wrap.addEventListener("focusout", (e) => {
    if (!wrap.contains(e.relatedTarget) && !keepVisible) hide();
  });
  hiders.set(wrap, hide);
  return { wrap, field, hide };
}

// Clears the UI state: on every lock, after a security reset and after destroying the vault.
export function clearUiState() {
  wipePasswords();
  hideAllPasswords();
  // Stopping the search drops its cursor and results; the query (which may be part of a
  // secret) and the values switch go too.
  stopViewSearch();
  state.search = { query: "", includeValues: false };
  state.uiGen += 1;
  maskAll();
  closeAllDialogs();
  dropEditorDrafts();
}

export function labelled(labelText, control, hint) {
  const id = control.id || `f${Math.random().toString(36).slice(2)}`;
  const target = control.matches?.("input, select, textarea") ? control : control.querySelector("input, select, textarea");
  if (target && !target.id) target.id = id;
  return h("div", { class: "field" },
    h("label", { for: target?.id ?? id }, labelText),
    control,
    hint ? h("p", { class: "hint" }, hint) : null);
}

export function emptyRoot() {
  const root = document.getElementById("app");
  clear(root);
  return root;
}
