// The settings view's frame: its tabs, the language card and the help tab. Each tab's cards
// are the ones app.js registered for it.

import { button, clear, h } from "../lib/dom.js";
import { LANGUAGES } from "../lib/i18n.js";
import { call, guard, localizer, setStatus, state, t, toast, toastError } from "../lib/core.js";
import { renderPage, settingsCardsOf } from "../lib/views.js";

export const SETTINGS_TABS = Object.freeze([
  { id: "general", icon: "settings", label: "일반" },
  { id: "ai", icon: "sparkle", label: "AI" },
  { id: "audit", icon: "clock", label: "접근 기록" },
  { id: "security", icon: "shield", label: "보안" },
  { id: "backup", icon: "restore", label: "백업" },
  { id: "help", icon: "book", label: "사용법" },
]);

// A tab's name in the page's language. "AI" goes to t() as it stands, so that it is a key of its
// own: German, Spanish, French, Italian, Portuguese and Russian name it as their texts do.
export function tabLabel(tab) {
  return tab.id === "ai" ? t("AI") : t(tab.label);
}

// The help tab's first steps: a title and its paragraphs each.
const FIRST_STEPS = Object.freeze([
  ["금고 만들기", [
    "마스터 비밀번호를 정하고 ‘암호화 금고 만들기’를 누르세요. 금고의 키는 이 비밀번호에서 만들어지며, 앱을 시작할 때와 금고를 잠근 뒤에는 늘 이 비밀번호를 묻습니다. 잊어버리면 복구할 수 없습니다.",
  ]],
  ["데이터를 넣고 AI 사용 허용하기", [
    "‘데이터 추가’에서 이름(예: GitHub 토큰)과 값을 넣고, 저장하기 전에 ‘AI 접근’을 켜세요. 이미 넣은 데이터는 목록의 AI 접근 버튼으로 켤 수 있습니다. AI에게는 AI 접근이 켜진 데이터의 이름과 설명만 보이고, 값은 보이지 않습니다.",
  ]],
  ["AI 연결하기", [
    "설정 → AI에서 ‘내 컴퓨터에서 AI 찾기’를 누르세요. claude나 codex 명령이 PATH(또는 ~/.local/bin)에 있으면 Claude Code와 Codex가 나타납니다. 그 앱의 스위치를 켜면 ‘연결됨’으로 바뀌고, 그 AI에서 새 대화를 시작하면 됩니다. 앱을 실행한 뒤에 설치한 AI는 앱을 다시 시작해야 찾을 수 있습니다.",
    "목록에 없는 MCP 클라이언트는 ‘연결 문제 해결·직접 등록’ → ‘다른 AI 직접 연결’에서 연결을 만든 뒤, 표시되는 명령줄을 그 앱의 MCP 설정에 넣으세요.",
  ]],
  ["첫 실행 승인하기", [
    "AI가 데이터를 넣어 프로그램을 실행하거나 요청을 보내려 하면 이 창에 승인 카드가 뜹니다. 창이 앞에 없으면 데스크톱 알림이 먼저 뜹니다. 카드에는 데이터, 프로그램이나 서비스, 작업 폴더와 인자가 나옵니다.",
    "‘이번만’은 이번 한 번만 허용하고, ‘24시간’·‘7일’·‘30일’·‘항상’은 같은 프로그램과 폴더(또는 서비스)를 그 기간 동안 허용하며, ‘거부’는 거절합니다. AI는 종료 코드와, 비밀값이 ***로 바뀐 출력을 받습니다. 출력에 비밀값이 나오면 그 출력은 AI에 보내지 않고 최근 실행 목록에서만 가려서 보여 줍니다.",
  ]],
  ["승인 회수하기", [
    "설정 → AI → ‘승인’에서 ‘승인 회수’를 누르면 그 승인이 사라지고, 다음 요청은 다시 묻습니다. 최근 실행 목록은 그 아래에 있습니다.",
  ]],
].map(([title, paragraphs]) => Object.freeze({ title, paragraphs: Object.freeze(paragraphs) })));

function helpCard() {
  return h("section", { class: "card settings-card help-card" },
    h("h2", {}, t("사용법")),
    h("ol", { class: "first-steps" }, FIRST_STEPS.map((step) => h("li", {},
      h("h3", {}, t(step.title)),
      step.paragraphs.map((text) => h("p", {}, t(text)))))));
}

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
      if (changed) await renderPage();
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
    SETTINGS_TABS.map((tab) => button(tabLabel(tab), {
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
  for (const draw of settingsCardsOf(state.settingsTab)) draw(body, context);
}

export const languageCards = Object.freeze([(root) => root.append(languageCard())]);
export const helpCards = Object.freeze([(root) => root.append(helpCard())]);
