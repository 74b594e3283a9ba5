// The access-record tab: the audit log, newest first, in pages of 50.

import { button, clear, h } from "../lib/dom.js";
import { auditEntryView, auditNames, auditPage, auditPageCount, pagerItems } from "../lib/settings-model.js";
import { call, guard, localizer, t } from "../lib/core.js";

function auditTime(ms) {
  try {
    return new Intl.DateTimeFormat(localizer.tag(), { dateStyle: "medium", timeStyle: "medium" }).format(new Date(ms));
  } catch {
    return "";
  }
}

function auditEntry(entry, names) {
  const view = auditEntryView(entry, names, t);
  return h("li", { class: "audit-entry" },
    h("span", { class: "audit-seq" }, "#" + String(entry?.sequence ?? "")),
    h("span", { class: "audit-action" }, view.what),
    h("span", { class: "audit-actor" }, view.who),
    h("time", { class: "audit-time" }, auditTime(entry?.timestamp_ms)),
    h("code", { class: "audit-detail" }, view.detail));
}

function auditTab(root) {
  const section = h("section", { class: "card settings-card" }, h("h2", {}, t("접근 기록")));
  const body = h("div", { class: "audit-body" }, h("p", { class: "hint" }, t("확인 중…")));
  section.append(body);
  root.append(section);
  const g = guard();
  let entries = [];
  let names = new Map();

  const draw = (page) => {
    clear(body);
    if (entries.length === 0) {
      body.append(h("p", { class: "empty-note" }, t("기록이 없습니다.")));
      return;
    }
    body.append(h("ol", { class: "audit-list" }, auditPage(entries, page).map((e) => auditEntry(e, names))));
    const pages = auditPageCount(entries.length);
    if (pages <= 1) return;
    const go = (p) => {
      draw(p);
      window.scrollTo(0, 0);
    };
    body.append(h("nav", { class: "pager", "aria-label": t("접근 기록") },
      button(t("이전"), { class: "btn btn-small", disabled: page <= 1, onclick: () => go(page - 1) }),
      pagerItems(page, pages).map((item) => (item === "…"
        ? h("span", { class: "pager-gap" }, "…")
        : button(String(item), {
          class: `btn btn-small${item === page ? " active" : ""}`,
          "aria-current": item === page ? "page" : false,
          onclick: () => go(item),
        }))),
      button(t("다음"), { class: "btn btn-small", disabled: page >= pages, onclick: () => go(page + 1) })));
  };

  // The names of connections and runs are a help, not the log: without them the entries still show.
  const optional = (cmd) => call(cmd).catch(() => []);
  Promise.all([call("list_audit"), optional("ai_connections"), optional("tool_run_logs")]).then(([reply, connections, runs]) => {
    if (!g.ui() || !section.isConnected) return;
    entries = Array.isArray(reply) ? reply : [];
    names = auditNames(connections, runs);
    draw(1);
  }, (error) => {
    if (!g.ui() || !section.isConnected) return;
    clear(body);
    body.append(h("p", { class: "error-text" }, error.message));
  });
}

export const auditCards = Object.freeze([auditTab]);
