// Start-up, the full render, the events from the native side and the privacy rules that
// hold on every screen.

import { clear, focusFirstInput, h, wipePasswords } from "./lib/dom.js";
import {
  call, clearUiState, emptyRoot, events, hideAllPasswords, invokeRaw, isLocked, localizer, maskAll,
  messageOf, setStatus, state, stopScreenTimers, t,
} from "./lib/core.js";
import { displayMessage } from "./lib/errors.js";
import { assertTemplates } from "./lib/templates.js";
import { registerPage, registerSettingsCards, registerView } from "./lib/views.js";
import { renderCreateVault, renderUnlock } from "./screens/entry.js";
import {
  buildShell, currentView, drawView, lockNow, renderRecords, renderSearch, stopSearch,
} from "./screens/shell.js";
import { closeViewers } from "./screens/fields.js";
import { refreshOpenConflicts } from "./screens/pairing.js";
import { dropDrafts } from "./screens/editors.js";
import { aiCards, followAiActivity, openApprovalDialog, refreshAiTabOnFocus } from "./screens/ai.js";
import { helpCards, languageCards, renderSettings } from "./screens/settings.js";
import { generalCards } from "./screens/settings-general.js";
import { auditCards } from "./screens/settings-audit.js";
import { securityCards } from "./screens/settings-security.js";
import { backupCards } from "./screens/settings-backup.js";

const FONT_WAIT_MS = 400;
const shownApprovals = new Set();

function registerViews() {
  registerView("vault", renderRecords);
  registerView("search", renderSearch);
  registerView("settings", renderSettings);
  registerSettingsCards("general", ...languageCards, ...generalCards);
  registerSettingsCards("ai", ...aiCards);
  registerSettingsCards("audit", ...auditCards);
  registerSettingsCards("security", ...securityCards);
  registerSettingsCards("backup", ...backupCards);
  registerSettingsCards("help", ...helpCards);
  registerPage({ render, redraw: drawView, stopSearch, dropDrafts });
  window.addEventListener("focus", refreshAiTabOnFocus);
}
registerViews();

function retryScreen(root, message) {
  root.append(h("section", { class: "entry" }, h("div", { class: "entry-card" },
    h("p", { class: "error-text" }, message),
    h("button", { type: "button", class: "btn btn-primary", onclick: () => render() }, t("다시 시도")))));
}

function updatingScreen(root) {
  root.append(h("section", { class: "entry" }, h("div", { class: "entry-card" },
    h("h1", {}, t("업데이트 중…")),
    h("p", { class: "note" }, t("저장한 정보는 그대로 유지됩니다.")))));
}

export async function render() {
  const generation = ++state.renderGen;
  const current = () => generation === state.renderGen;
  const root = document.getElementById("app");
  if (state.updating) {
    stopScreenTimers();
    clear(root);
    updatingScreen(root);
    return;
  }
  const scroll = window.scrollY;
  stopScreenTimers();
  wipePasswords();
  clear(root);

  if (isLocked()) {
    try {
      const status = await call("vault_status");
      if (!current()) return;
      setStatus(status);
      // Opened meanwhile (another unlock path): the vault's own language comes with it.
      if (!isLocked()) await localizer.setLanguage(status?.ui_language, document);
      if (!current()) return;
    } catch (error) {
      if (!current()) return;
      retryScreen(emptyRoot(), messageOf(error));
      return;
    }
  }
  if (!current()) return;
  if (state.status.initialized === false) {
    renderCreateVault(emptyRoot());
    return;
  }
  if (isLocked()) {
    clearUiState();
    renderUnlock(emptyRoot());
    return;
  }
  const ui = state.uiGen;
  let records;
  let folders;
  try {
    [records, folders] = await Promise.all([call("list_records"), call("list_folders")]);
  } catch (error) {
    if (!current()) return;
    try {
      const status = await call("vault_status");
      if (!current()) return;
      setStatus(status);
    } catch {
      // the listing's own error is the one to show
    }
    if (!current()) return;
    if (isLocked()) {
      clearUiState();
      renderUnlock(emptyRoot());
      return;
    }
    const root2 = emptyRoot();
    root2.append(h("section", { class: "entry" }, h("div", { class: "entry-card" },
      h("h1", {}, t("데이터 목록을 불러오지 못했습니다")),
      h("p", { class: "error-text" }, messageOf(error)),
      h("button", { type: "button", class: "btn btn-primary", onclick: () => render() }, t("다시 시도")))));
    return;
  }
  if (!current() || state.uiGen !== ui || isLocked()) return;
  state.records = Array.isArray(records) ? records : [];
  state.folders = Array.isArray(folders) ? folders : [];
  if (state.folderId && !state.folders.some((f) => f.id === state.folderId)) state.folderId = null;
  buildShell(emptyRoot());
  // Conflicts a pairing left open, kept across locks: marked on their items again.
  refreshOpenConflicts();
  window.scrollTo(0, scroll);
}

// --- Events from the native side.

function onVaultLocked() {
  clearUiState();
  if (state.status) state.status.locked = true;
  state.renderGen += 1;
  if (state.updating) return;
  stopScreenTimers();
  const root = emptyRoot();
  if (state.status?.initialized) renderUnlock(root);
  else render();
}

async function onApproval() {
  if (isLocked()) return;
  const ui = state.uiGen;
  try {
    const pending = await call("pending_ai_approvals");
    if (ui !== state.uiGen || isLocked() || !Array.isArray(pending)) return;
    for (const request of pending) {
      if (typeof request?.id !== "string" || shownApprovals.has(request.id)) continue;
      shownApprovals.add(request.id);
      openApprovalDialog(request, () => shownApprovals.delete(request.id));
    }
  } catch {
    // The request stays pending; the AI tab lists it.
  }
  followAiActivity();
}

// --- Privacy rules shared by every screen.

function revokeGrants() {
  invokeRaw("revoke_reveal_grants").catch(() => {});
}

function installPrivacy() {
  document.addEventListener("contextmenu", (e) => e.preventDefault());
  window.addEventListener("blur", () => {
    maskAll();
    hideAllPasswords();
    closeViewers();
    revokeGrants();
  });
  document.addEventListener("visibilitychange", async () => {
    if (document.visibilityState === "hidden") {
      stopSearch();
      maskAll();
      hideAllPasswords();
      closeViewers();
      revokeGrants();
      return;
    }
    if (isLocked() || currentView() !== "search") return;
    const render0 = state.renderGen;
    const ui0 = state.uiGen;
    try {
      const status = await call("vault_status");
      if (state.renderGen !== render0 || state.uiGen !== ui0) return;
      setStatus(status);
      if (isLocked()) {
        clearUiState();
        state.renderGen += 1;
        stopScreenTimers();
        renderUnlock(emptyRoot());
      } else {
        drawView();
      }
    } catch {
      // Nothing changes on the page until the next command says more.
    }
  });
  window.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === "l" || e.key === "L") && !isLocked()) {
      e.preventDefault();
      lockNow();
    }
  });
}

function fontsReady() {
  const ready = document.fonts?.ready ?? Promise.resolve();
  return Promise.race([ready, new Promise((resolve) => setTimeout(resolve, FONT_WAIT_MS))]);
}

async function start() {
  const root = document.getElementById("app");
  try {
    assertTemplates();
    await localizer.setLanguage("system", document);
    events.listen("tamberlyn://vault-locked", onVaultLocked);
    events.listen("tamberlyn://ai-approval", onApproval);
    installPrivacy();
    const status = await call("vault_status");
    setStatus(status);
    await localizer.setLanguage(status?.ui_language, document);
    root.hidden = true;
    await render();
    await fontsReady();
    root.hidden = false;
    focusFirstInput(root);
  } catch (error) {
    root.hidden = false;
    clear(root);
    root.append(h("p", { class: "error-text" }, displayMessage(error, t)));
  }
}

start();
