// The settings view's frame: its tabs and the language card. The other cards register
// their renderers in `settingsCards`.

import { button, clear, h } from "../lib/dom.js";
import { LANGUAGES } from "../lib/i18n.js";
import { call, guard, hooks, localizer, setStatus, state, t, toast, toastError } from "../lib/core.js";

export const SETTINGS_TABS = Object.freeze([
  { id: "general", icon: "settings", label: "일반" },
  { id: "ai", icon: "sparkle", label: "AI" },
  { id: "audit", icon: "clock", label: "접근 기록" },
  { id: "security", icon: "shield", label: "보안" },
  { id: "backup", icon: "restore", label: "백업" },
  { id: "help", icon: "book", label: "사용법" },
]);

// tab id -> list of (container, context) => void, drawn after the built-in cards.
export const settingsCards = new Map();

function languageCard() {
  const select = h("select", { "aria-label": t("언어") },
    LANGUAGES.map((l) => h("option", { value: l.code, selected: l.code === localizer.code, lang: l.tag }, l.name)));
  select.addEventListener("change", async () => {
    const g = guard();
    const value = select.value;
    const previous = localizer.code;
    select.disabled = true;
    try {
      await call("set_ui_language", { value });
      if (!g.ui()) return;
      if (state.status) setStatus({ ...state.status, ui_language: value });
      const changed = await localizer.setLanguage(value, document);
      if (changed) await hooks.render();
      else toast(t("언어를 저장했습니다."));
    } catch (error) {
      select.value = previous;
      if (g.ui()) toastError(error);
    } finally {
      select.disabled = false;
    }
  });
  return h("section", { class: "card settings-card" }, h("h2", {}, t("언어")), select);
}

export function renderSettings(root, context) {
  const tabs = h("div", { class: "tabs", role: "tablist" },
    SETTINGS_TABS.map((tab) => button(t(tab.label), {
      class: `tab${tab.id === state.settingsTab ? " active" : ""}`,
      role: "tab",
      "aria-selected": tab.id === state.settingsTab ? "true" : "false",
      dataset: { icon: tab.icon },
      onclick: () => {
        state.settingsTab = tab.id;
        clear(root);
        renderSettings(root, context);
      },
    })));
  const body = h("div", { class: "settings-body" });
  root.append(h("header", { class: "view-header" }, h("h1", {}, t("설정"))), tabs, body);
  if (state.settingsTab === "general") body.append(languageCard());
  if (state.settingsTab === "help") body.append(h("section", { class: "card settings-card" }, h("h2", {}, t("사용법"))));
  for (const draw of settingsCards.get(state.settingsTab) ?? []) draw(body, context);
}
