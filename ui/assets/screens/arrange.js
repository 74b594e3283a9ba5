// Drag and drop of records and fields in the records view: reorder, move fields between
// groups, merge, group two items, and make a field an item of its own.

import { button, form, h, input } from "../lib/dom.js";
import { NAME_MAX, autoScrollStep, dragAllowed, planDrop, resolveStep } from "../lib/editing.js";
import { sortKey } from "../lib/records.js";
import { call, choose, closeDialog, guard, openDialog, state, t, toastError } from "../lib/core.js";

export const RECORD_TYPE = "application/x-tamberlyn-record";
export const FIELD_TYPE = "application/x-tamberlyn-field";
const EDGE_PX = 14;

function allowed() {
  return dragAllowed(state.folderId, sortKey(state.status?.all_items_sort));
}

// The handle every card header and field row carries; it drags only where order can change.
export function dragHandle() {
  return h("span", {
    class: "drag-handle item-handle",
    draggable: "true",
    title: t("끌어서 옮기기"),
    "aria-label": t("끌어서 옮기기"),
  });
}

function askGroupName() {
  return new Promise((resolve) => {
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      closeDialog(dialog);
      resolve(value);
    };
    const name = input({ class: "group-name", value: t("새 그룹"), maxlength: NAME_MAX });
    const body = form({ id: "group-name-form", class: "editor", onsubmit: (e) => {
      e.preventDefault();
      const label = name.value.trim();
      if (label !== "") finish(label);
    } }, h("label", { class: "field" }, h("span", {}, t("그룹 이름")), name));
    const dialog = openDialog({
      title: t("새 그룹 만들기"),
      className: "group-name-dialog",
      body: [body],
      footer: [
        button(t("취소"), { class: "btn", onclick: () => finish(null) }),
        h("button", { type: "submit", class: "btn btn-primary", form: "group-name-form" }, t("새 그룹 만들기")),
      ],
      onClosed: () => finish(null),
    });
    name.select();
  });
}

// What was dragged, from the handle's place in the list.
function dragOf(handle) {
  const recordEl = handle.closest(".record");
  if (!recordEl) return null;
  const recordId = recordEl.dataset.record;
  const row = handle.closest(".field-row");
  if (!row || recordEl.classList.contains("standalone")) return { type: "record", id: recordId };
  return { type: "field", id: row.dataset.handle, recordId };
}

function shownRecordIds(list) {
  return [...list.querySelectorAll(":scope > .record")].map((el) => el.dataset.record);
}

// Where a drop at (x, y) over `el` lands.
function targetAt(list, e) {
  const el = e.target instanceof Element ? e.target : null;
  const ids = shownRecordIds(list);
  const recordEl = el?.closest(".record");
  if (recordEl && list.contains(recordEl)) {
    const id = recordEl.dataset.record;
    const box = recordEl.getBoundingClientRect();
    if (e.clientY < box.top + EDGE_PX) return { kind: "gap", before: id, folderId: state.folderId };
    if (e.clientY > box.bottom - EDGE_PX) return { kind: "gap", before: ids[ids.indexOf(id) + 1] ?? null, folderId: state.folderId };
    const row = el.closest(".field-row");
    const record = state.records.find((r) => r.id === id);
    if (row && state.dragging?.type === "field" && record && !record.standalone) {
      const handles = (record.fields ?? []).map((f) => f.handle);
      const rowBox = row.getBoundingClientRect();
      const after = e.clientY > rowBox.top + rowBox.height / 2;
      const before = after ? handles[handles.indexOf(row.dataset.handle) + 1] ?? null : row.dataset.handle;
      return { kind: "row", recordId: id, before };
    }
    return { kind: "card", recordId: id };
  }
  // Between cards: in front of the first card below the point.
  const below = [...list.querySelectorAll(":scope > .record")].find((r) => r.getBoundingClientRect().top > e.clientY);
  return { kind: "gap", before: below?.dataset.record ?? null, folderId: state.folderId };
}

async function carryOut(plan, reload) {
  let name = null;
  if (plan.ask === "merge") {
    const sure = await choose({
      title: t("그룹을 합칠까요?"),
      lines: [t("“{source}” 그룹의 데이터를 “{target}” 그룹에 합치면 “{source}” 그룹은 사라지고 데이터는 그대로 옮겨집니다.", { source: plan.source.label, target: plan.target.label })],
      choices: [{ label: t("합치기"), value: true }],
    });
    if (!sure) return;
  } else if (plan.ask === "name") {
    name = await askGroupName();
    if (name === null) return;
  }
  const g = guard();
  let created = null;
  try {
    for (const step of plan.steps) {
      const [cmd, args] = resolveStep(step, { created, name });
      const answer = await call(cmd, args);
      if (typeof answer === "string") created = answer;
    }
  } catch (error) {
    if (g.ui()) toastError(error);
  }
  if (g.ui()) await reload();
}

function clearMarks(list) {
  for (const el of list.querySelectorAll(".drop-before, .drop-after, .drop-into")) {
    el.classList.remove("drop-before", "drop-after", "drop-into");
  }
  list.classList.remove("drop-end");
}

function mark(list, target) {
  clearMarks(list);
  if (target.kind === "card") list.querySelector(`.record[data-record="${CSS.escape(target.recordId)}"]`)?.classList.add("drop-into");
  else if (target.kind === "row") {
    const card = list.querySelector(`.record[data-record="${CSS.escape(target.recordId)}"]`);
    const row = target.before ? card?.querySelector(`.field-row[data-handle="${CSS.escape(target.before)}"]`) : null;
    if (row) row.classList.add("drop-before");
    else card?.classList.add("drop-into");
  } else if (target.before) {
    list.querySelector(`.record[data-record="${CSS.escape(target.before)}"]`)?.classList.add("drop-before");
  } else list.classList.add("drop-end");
}

// Makes the records list of the view arrangeable; `reload` lists again after a drop.
export function arrangeList(list, { reload }) {
  list.classList.toggle("arrangeable", allowed());
  list.addEventListener("dragstart", (e) => {
    const handle = e.target instanceof Element ? e.target.closest(".item-handle") : null;
    if (!handle) return;
    const drag = allowed() ? dragOf(handle) : null;
    if (!drag) {
      e.preventDefault();
      return;
    }
    state.dragging = drag;
    e.dataTransfer.setData(drag.type === "record" ? RECORD_TYPE : FIELD_TYPE, drag.id);
    e.dataTransfer.effectAllowed = "move";
    handle.closest(".record, .field-row")?.classList.add("dragging");
  });
  list.addEventListener("dragend", () => {
    state.dragging = null;
    clearMarks(list);
    for (const el of list.querySelectorAll(".dragging")) el.classList.remove("dragging");
  });
  list.addEventListener("dragover", (e) => {
    const types = e.dataTransfer?.types ?? [];
    if (!state.dragging || !(types.includes(RECORD_TYPE) || types.includes(FIELD_TYPE))) return;
    e.preventDefault();
    window.scrollBy(0, autoScrollStep(e.clientY, 0, window.innerHeight));
    mark(list, targetAt(list, e));
  });
  list.addEventListener("dragleave", (e) => {
    if (!list.contains(e.relatedTarget)) clearMarks(list);
  });
  list.addEventListener("drop", (e) => {
    const drag = state.dragging;
    if (!drag) return;
    e.preventDefault();
    const target = targetAt(list, e);
    state.dragging = null;
    clearMarks(list);
    const plan = planDrop(drag, target, state.records);
    if (plan) carryOut(plan, reload);
  });
}
