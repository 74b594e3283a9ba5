// The application shell of an open vault: sidebar with folders, the records view, the
// search view, and the settings view's frame.

import { button, clear, form, h, input } from "../lib/dom.js";
import {
  PAGE_SIZE, SORTS, folderCounts, folderMovePosition, folderName, hitsSignature, initial, nameCollator,
  nextPage, orderRecords, recordsInView, sortKey, visibleHits,
} from "../lib/records.js";
import {
  call, choose, clearUiState, closeDialog, guard, localizer, onScreenCleanup, openDialog,
  setStatus, state, t, tn, toast, toastError,
} from "../lib/core.js";
import { drawRegisteredView, renderPage } from "../lib/views.js";
import { fieldRow, openFieldDetail, recordIcon } from "./fields.js";
import { openFieldEditor, openGroupEditor, openTemplates } from "./editors.js";
import { arrangeList, dragHandle as itemHandle } from "./arrange.js";
import { acceptEnvDrops } from "./envimport.js";
import { SETTINGS_TABS, tabLabel } from "./settings.js";

const FOLDER_TYPE = "application/x-tamberlyn-folder";
const RECORD_TYPE = "application/x-tamberlyn-record";
const FIELD_TYPE = "application/x-tamberlyn-field";
const SEARCH_LIMIT = 20;
const SEARCH_MORE = 50;

export async function lockNow() {
  try {
    const status = await call("lock_vault");
    setStatus(status);
    if (state.status) state.status.locked = true;
    clearUiState();
    await renderPage();
  } catch (error) {
    toastError(error);
  }
}

export function buildShell(root) {
  state.shell.root = h("div", { class: "shell" });
  state.shell.content = h("div", { class: "content" });
  state.shell.folderList = h("ul", { class: "folder-list" });
  state.shell.root.append(buildSidebar(), state.shell.content, scrollButtons());
  acceptEnvDrops(state.shell.content, { onSaved: reload, when: () => state.view === "vault" });
  root.append(state.shell.root);
  drawFolders();
  drawView();
}

export function currentView() {
  return state.view;
}

// Redraws the content area for the current view from the last listing.
export function drawView() {
  if (!state.shell.content) return;
  stopSearch();
  clear(state.shell.content);
  for (const el of state.shell.root.querySelectorAll(".nav-item")) {
    el.classList.toggle("active", el.dataset.view === state.view && (state.view !== "vault" || el.dataset.folder === (state.folderId ?? "")));
  }
  drawRegisteredView(state.view, state.shell.content, { lockNow });
  drawFolders();
}

// Lists records and folders again and redraws, unless something newer happened.
export async function reload() {
  const g = guard();
  try {
    const [records, folders] = await Promise.all([call("list_records"), call("list_folders")]);
    if (!g.ui()) return;
    state.records = Array.isArray(records) ? records : [];
    state.folders = Array.isArray(folders) ? folders : [];
    if (state.folderId && !state.folders.some((f) => f.id === state.folderId)) state.folderId = null;
    if (state.shell.root?.isConnected) drawView();
    else await renderPage();
  } catch (error) {
    if (g.ui()) toastError(error);
  }
}

function navItem(label, view, folderId, onclick, extra = []) {
  const item = button([...extra, h("span", { class: "nav-label" }, label)], {
    class: "nav-item",
    dataset: { view, folder: folderId ?? "" },
    onclick,
  });
  return item;
}

// A menu in the top layer opens next to the button that opened it: to its right, its bottom
// edge level with the button's (the button sits low in the sidebar), inside the window.
function placeBeside(menu, anchor) {
  const r = anchor.getBoundingClientRect();
  const gap = 6;
  const edge = 8;
  menu.style.top = "auto";
  menu.style.right = "auto";
  menu.style.left = `${Math.max(edge, Math.round(r.right + gap))}px`;
  menu.style.bottom = `${Math.max(0, Math.round(window.innerHeight - r.bottom))}px`;
}

function buildSidebar() {
  const settingsMenu = h("div", { class: "menu", popover: "auto", id: "settings-menu", role: "menu" },
    SETTINGS_TABS.map((tab) => button(tabLabel(tab), {
      class: "menu-item",
      role: "menuitem",
      onclick: () => {
        settingsMenu.hidePopover?.();
        state.view = "settings";
        state.settingsTab = tab.id;
        drawView();
      },
    })));
  const settingsButton = button(t("설정"), { class: "side-btn", popovertarget: "settings-menu" });
  settingsButton.setAttribute("popovertarget", "settings-menu");
  settingsMenu.addEventListener("beforetoggle", (e) => {
    if (e.newState === "open") placeBeside(settingsMenu, settingsButton);
  });
  if (typeof settingsMenu.showPopover !== "function") {
    settingsButton.addEventListener("click", () => {
      placeBeside(settingsMenu, settingsButton);
      settingsMenu.toggleAttribute("data-open");
    });
  }

  const dropZone = h("div", { class: "drop-zone", "aria-hidden": "true" }, t("여기에 놓으면 폴더 삭제"));
  dropZone.addEventListener("dragover", (e) => {
    if (e.dataTransfer?.types.includes(FOLDER_TYPE)) {
      e.preventDefault();
      dropZone.classList.add("over");
    }
  });
  dropZone.addEventListener("dragleave", () => dropZone.classList.remove("over"));
  dropZone.addEventListener("drop", (e) => {
    dropZone.classList.remove("over");
    const id = e.dataTransfer?.getData(FOLDER_TYPE);
    const folder = state.folders.find((f) => f.id === id);
    if (!folder) return;
    e.preventDefault();
    deleteFolder(folder);
  });

  return h("nav", { class: "sidebar", "aria-label": "Tamberlyn" },
    h("div", { class: "brand" }, h("span", { class: "brand-mark", "aria-hidden": "true" }), "Tamberlyn"),
    h("div", { class: "nav" },
      navItem(t("내 데이터 검색"), "search", null, () => {
        state.view = "search";
        drawView();
      }, [h("span", { class: "nav-icon search-icon", "aria-hidden": "true" })]),
      navItem(t("전체 보기"), "vault", null, () => {
        state.view = "vault";
        state.folderId = null;
        drawView();
      }, [h("span", { class: "nav-icon all-icon", "aria-hidden": "true" })])),
    h("div", { class: "folders-heading" },
      h("span", {}, t("폴더")),
      button("", { class: "icon-btn pencil", title: t("폴더 추가 및 관리"), "aria-label": t("폴더 추가 및 관리"), onclick: openFolderDialog })),
    state.shell.folderList,
    h("div", { class: "sidebar-bottom" },
      settingsButton,
      settingsMenu,
      button(t("금고 잠그기"), { class: "side-btn lock-btn", title: t("금고 잠그기 (Ctrl + L)"), onclick: lockNow }),
      dropZone));
}

// --- Folders.

function dragHandle() {
  return h("span", { class: "drag-handle", draggable: "true", title: t("끌어서 순서 바꾸기"), "aria-label": t("끌어서 순서 바꾸기") });
}

// Makes `item` a folder that can be reordered by its handle and accepts dragged folders.
function folderDragAndDrop(item, folder, handle, afterMove) {
  handle.addEventListener("dragstart", (e) => {
    e.dataTransfer.setData(FOLDER_TYPE, folder.id);
    e.dataTransfer.effectAllowed = "move";
    item.classList.add("dragging");
  });
  handle.addEventListener("dragend", () => item.classList.remove("dragging"));
  item.addEventListener("dragover", (e) => {
    const types = e.dataTransfer?.types ?? [];
    if (types.includes(FOLDER_TYPE) || types.includes(RECORD_TYPE) || types.includes(FIELD_TYPE)) {
      e.preventDefault();
      item.classList.add("over");
    }
  });
  item.addEventListener("dragleave", () => item.classList.remove("over"));
  item.addEventListener("drop", async (e) => {
    item.classList.remove("over");
    const dt = e.dataTransfer;
    if (!dt) return;
    e.preventDefault();
    const g = guard();
    try {
      const moved = dt.getData(FOLDER_TYPE);
      if (moved) {
        if (moved === folder.id) return;
        const ids = state.folders.map((f) => f.id);
        const others = ids.filter((id) => id !== moved);
        const box = item.getBoundingClientRect();
        const after = e.clientY > box.top + box.height / 2;
        const before = after ? others[others.indexOf(folder.id) + 1] ?? null : folder.id;
        const position = folderMovePosition(ids, moved, before);
        if (position === null) return;
        await call("move_folder", { folderId: moved, position });
        const folders = await call("list_folders");
        if (!g.ui()) return;
        state.folders = Array.isArray(folders) ? folders : state.folders;
        drawFolders();
        afterMove?.();
        return;
      }
      const record = dt.getData(RECORD_TYPE);
      if (record) {
        await call("set_record_folder", { recordId: record, folderId: folder.id });
        if (g.ui()) await reload();
        return;
      }
      const field = dt.getData(FIELD_TYPE);
      if (field) {
        await call("detach_field_to_folder", { handle: field, folderId: folder.id });
        if (g.ui()) await reload();
      }
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  });
}

export function drawFolders() {
  if (!state.shell.folderList) return;
  clear(state.shell.folderList);
  for (const folder of state.folders) {
    const handle = dragHandle();
    const shown = folderName(folder.name, t);
    const entry = navItem(shown, "vault", folder.id, () => {
      state.view = "vault";
      state.folderId = folder.id;
      drawView();
    }, [h("span", { class: "folder-initial", "aria-hidden": "true" }, initial(shown))]);
    entry.classList.toggle("active", state.view === "vault" && state.folderId === folder.id);
    const item = h("li", { class: "folder-item" }, handle, entry);
    folderDragAndDrop(item, folder, handle);
    state.shell.folderList.append(item);
  }
}

async function deleteFolder(folder) {
  if (state.folders.length <= 1) {
    toast(t("폴더는 하나 이상 있어야 합니다."), "error");
    return;
  }
  const counts = folderCounts(state.records, folder.id);
  const empty = counts.records === 0;
  const choice = await choose({
    title: t("“{name}” 폴더를 삭제할까요?", { name: folderName(folder.name, t) }),
    lines: [empty
      ? t("이 폴더는 비어 있습니다.")
      : tn("이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.", counts.records, { fields: counts.fields })],
    choices: empty
      ? [{ label: t("폴더 삭제"), value: "folder", danger: true }]
      : [
        { label: t("폴더만 삭제 (내용은 남김)"), value: "folder" },
        { label: t("폴더와 내용 모두 삭제"), value: "all", danger: true },
      ],
  });
  if (!choice) return;
  const g = guard();
  try {
    await call("delete_folder", { folderId: folder.id, deleteContents: choice === "all" });
    if (!g.ui()) return;
    if (state.folderId === folder.id) state.folderId = null;
    toast(choice === "all"
      ? t("“{name}” 폴더와 내용을 삭제했습니다.", { name: folderName(folder.name, t) })
      : t("“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.", { name: folderName(folder.name, t) }));
    await reload();
  } catch (error) {
    if (g.ui()) toastError(error);
  }
}

function openFolderDialog() {
  const rows = h("ul", { class: "folder-rows" });
  const g = guard();
  const refresh = async () => {
    try {
      const folders = await call("list_folders");
      if (!g.ui()) return;
      state.folders = Array.isArray(folders) ? folders : state.folders;
      drawRows();
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  };
  const drawRows = () => {
    clear(rows);
    if (state.folders.length === 0) rows.append(h("li", { class: "empty-note" }, t("아직 폴더가 없습니다.")));
    for (const folder of state.folders) {
      const shown = folderName(folder.name, t);
      const name = input({ value: shown, maxlength: 100, "aria-label": t("폴더 이름") });
      name.addEventListener("change", async () => {
        const trimmed = name.value.trim();
        if (trimmed === "" || trimmed === shown) {
          name.value = shown;
          return;
        }
        try {
          await call("rename_folder", { folderId: folder.id, name: trimmed });
          await refresh();
        } catch (error) {
          name.value = shown;
          if (g.ui()) toastError(error);
        }
      });
      const only = state.folders.length <= 1;
      const remove = button("", {
        class: "icon-btn trash",
        "aria-label": t("폴더 삭제"),
        title: only ? t("폴더는 하나 이상 있어야 합니다.") : t("폴더 삭제"),
        disabled: only,
        onclick: async () => {
          await deleteFolder(folder);
          await refresh();
        },
      });
      const handle = dragHandle();
      const item = h("li", { class: "folder-row" }, handle, name, remove);
      folderDragAndDrop(item, folder, handle, drawRows);
      rows.append(item);
    }
  };
  const newName = input({ placeholder: t("새 폴더 이름 (예: 사업자 정보, API 키)"), maxlength: 100 });
  const addForm = form({ class: "row add-folder", onsubmit: async (e) => {
    e.preventDefault();
    const name = newName.value.trim();
    if (name === "") return;
    try {
      await call("add_folder", { name });
      newName.value = "";
      await refresh();
    } catch (error) {
      if (g.ui()) toastError(error);
    }
  } }, newName, h("button", { type: "submit", class: "btn btn-primary" }, t("추가")));
  drawRows();
  const dialog = openDialog({
    title: t("폴더 추가 및 관리"),
    body: [rows, addForm],
    footer: [button(t("닫기"), { class: "btn btn-primary", onclick: () => closeDialog(dialog) })],
    onClosed: () => {
      if (g.ui()) reload();
    },
  });
}

// --- Records view.

export function renderRecords(root) {
  const folder = state.folders.find((f) => f.id === state.folderId) ?? null;
  const sort = sortKey(state.status?.all_items_sort);
  const select = h("select", { class: "sort-select", "aria-label": t("정렬") },
    SORTS.map(([key, label]) => h("option", { value: key, selected: key === sort }, t(label))));
  select.addEventListener("change", async () => {
    const g = guard();
    const value = select.value;
    select.disabled = true;
    try {
      await call("set_all_items_sort", { value });
      if (!g.ui()) return;
      if (state.status) state.status.all_items_sort = value;
      drawView();
    } catch (error) {
      select.value = sort;
      if (g.ui()) toastError(error);
    } finally {
      select.disabled = false;
    }
  });

  const header = h("header", { class: "view-header" },
    h("h1", {}, folder ? folderName(folder.name, t) : t("전체 보기")),
    h("div", { class: "view-tools" },
      select,
      button(t("템플릿"), { class: "btn", onclick: () => openTemplates({ onSaved: reload }) }),
      button(t("새 그룹"), { class: "btn", onclick: () => openGroupEditor({ onSaved: reload }) }),
      button(t("데이터 추가"), { class: "btn btn-primary", onclick: () => openFieldEditor({ onSaved: reload }) })));

  const shownRecords = orderRecords(recordsInView(state.records, state.folderId), state.folders, sort, nameCollator(localizer.tag()));
  const list = h("div", { class: "record-list" });
  arrangeList(list, { reload });
  root.append(header, list);

  if (shownRecords.length === 0) {
    list.append(h("div", { class: "empty" },
      h("h2", {}, folder ? t("이 폴더는 비어 있습니다") : t("첫 데이터를 넣으세요")),
      h("p", {}, t("사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.")),
      h("p", {}, t("관련 데이터는 그룹으로 묶을 수 있습니다.")),
      h("div", { class: "row" },
        button(t("데이터 추가"), { class: "btn btn-primary", onclick: () => openFieldEditor({ onSaved: reload }) }),
        button(t("템플릿에서 고르기"), { class: "btn", onclick: () => openTemplates({ onSaved: reload }) }))));
    return;
  }

  let shown = 0;
  const more = button(t("더 보기"), { class: "btn more" });
  const showMore = () => {
    const until = nextPage(shown, shownRecords.length, PAGE_SIZE);
    for (const record of shownRecords.slice(shown, until)) list.append(recordView(record));
    shown = until;
    more.hidden = shown >= shownRecords.length;
  };
  more.addEventListener("click", showMore);
  root.append(more);
  showMore();
}

function openDetail(field, record) {
  // Media files have no editor: their content is replaced by adding a new one.
  const onEdit = field.kind === "file" ? null : (f, r) => openFieldEditor({ field: f, record: r, onSaved: reload });
  openFieldDetail(field, record, { onClosed: reload, onEdit });
}

function recordView(record) {
  if (record.standalone && record.fields?.length === 1) {
    return h("div", { class: "record standalone", dataset: { record: record.id } }, fieldRow(record.fields[0], record, { onOpen: openDetail }));
  }
  const fields = record.fields ?? [];
  const headerEl = h("div", { class: "card-header", tabindex: "0", role: "button" },
    itemHandle(),
    recordIcon(record),
    h("span", { class: "card-title" }, record.label),
    h("span", { class: "card-count" }, tn("데이터 {count}개", fields.length)));
  // Editing a stored group belongs to the record editors, which register themselves.
  const openGroup = () => openGroupEditor({ record, onSaved: reload });
  headerEl.addEventListener("click", (e) => {
    if (!e.target.closest(".item-handle")) openGroup();
  });
  headerEl.addEventListener("keydown", (e) => {
    if (e.target === headerEl && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      openGroup();
    }
  });
  const rows = h("div", { class: "card-rows" });
  const card = h("section", { class: "record card", dataset: { record: record.id } }, headerEl, rows);
  let expanded = record.expanded === true;
  const toggle = fields.length > 3 ? button("", { class: "btn-text toggle" }) : null;
  const drawRows = () => {
    clear(rows);
    const visible = expanded || !toggle ? fields : fields.slice(0, 3);
    for (const field of visible) rows.append(fieldRow(field, record, { onOpen: openDetail }));
    if (toggle) {
      toggle.textContent = t(expanded ? "접기" : "펼치기");
      toggle.setAttribute("aria-expanded", expanded ? "true" : "false");
    }
  };
  if (toggle) {
    toggle.addEventListener("click", async () => {
      expanded = !expanded;
      record.expanded = expanded;
      drawRows();
      try {
        await call("set_record_expanded", { recordId: record.id, expanded });
      } catch (error) {
        toastError(error);
      }
    });
    card.append(toggle);
  }
  drawRows();
  return card;
}

// --- Search view.

export function stopSearch() {
  if (!state.shell.search) return;
  state.shell.search.stop();
  state.shell.search = null;
}

function cancelCursor(cursor) {
  if (typeof cursor === "string") call("cancel_search", { cursor }).catch(() => {});
}

export function renderSearch(root) {
  const query = input({ type: "search", placeholder: t("이름·설명·초성으로 검색"), value: state.search.query, "aria-label": t("내 데이터 검색") });
  const values = input({ type: "checkbox", checked: state.search.includeValues });
  const statusLine = h("p", { class: "search-status", role: "status" });
  const results = h("div", { class: "search-results" });
  const more = button(t("더 보기"), { class: "btn more", hidden: true });
  root.append(
    h("header", { class: "view-header" }, h("h1", {}, t("내 데이터 검색"))),
    h("div", { class: "search-bar" }, query, h("label", { class: "check" }, values, h("span", {}, t("값 내용도 검색")))),
    statusLine, results, more);

  let seq = 0;
  let cursor = null;
  let limit = SEARCH_LIMIT;
  let signature = "";
  let composing = false;
  const g = guard();

  const drawResults = (hits) => {
    const groups = visibleHits(hits, state.records, limit);
    const sig = hitsSignature(groups);
    if (sig === signature) return;
    signature = sig;
    clear(results);
    for (const group of groups) {
      const section = h("section", { class: "search-group" },
        group.record.standalone ? null
          : h("div", { class: "search-group-header" }, recordIcon(group.record), h("span", {}, group.record.label)));
      for (const row of group.rows) {
        section.append(fieldRow(row.field, group.record, { onOpen: openDetail }));
        if (row.valueMatch) section.append(h("p", { class: "value-match" }, t("값 내용에서 일치")));
      }
      results.append(section);
    }
  };

  const reset = () => {
    seq += 1;
    cancelCursor(cursor);
    cursor = null;
    signature = "";
    clear(results);
    more.hidden = true;
  };

  const step = async (mine, from) => {
    let reply;
    try {
      reply = await call("search_fields", {
        query: from ? "" : state.search.query,
        includeValues: state.search.includeValues,
        cursor: from,
        limit,
      });
    } catch {
      if (mine === seq && g.ui()) statusLine.textContent = t("검색하지 못했습니다. 다시 입력해 주세요.");
      return;
    }
    if (mine !== seq || !g.ui()) {
      cancelCursor(reply?.cursor);
      return;
    }
    cursor = typeof reply?.cursor === "string" ? reply.cursor : null;
    const hits = Array.isArray(reply?.hits) ? reply.hits : [];
    drawResults(hits);
    if (reply?.complete === true) {
      const total = Number(reply.total) || 0;
      statusLine.textContent = total > 0 ? tn("{count}개 검색 결과", total) : t("검색 결과가 없습니다");
      more.hidden = !(total > limit);
      return;
    }
    statusLine.textContent = t("검색 중…");
    if (cursor) await step(mine, cursor);
  };

  const start = ({ keepLimit = false } = {}) => {
    reset();
    if (!keepLimit) limit = SEARCH_LIMIT;
    state.search.query = query.value;
    state.search.includeValues = values.checked;
    if (query.value === "") {
      statusLine.textContent = "";
      return;
    }
    statusLine.textContent = t("검색 중…");
    step(seq, null);
  };

  query.addEventListener("compositionstart", () => { composing = true; });
  query.addEventListener("compositionend", () => {
    composing = false;
    start();
  });
  query.addEventListener("input", (e) => {
    if (composing || e.isComposing) return;
    start();
  });
  query.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !composing && !e.isComposing) {
      e.preventDefault();
      query.value = "";
      start();
    }
  });
  values.addEventListener("change", () => start());
  more.addEventListener("click", () => {
    limit += SEARCH_MORE;
    start({ keepLimit: true });
  });

  state.shell.search = {
    stop: () => {
      seq += 1;
      cancelCursor(cursor);
      cursor = null;
      clear(results);
    },
  };
  onScreenCleanup(stopSearch);
  if (query.value !== "") start();
  query.focus();
}

// --- Floating scroll buttons.

function scrollButtons() {
  const top = button(t("맨 위로"), { class: "float-btn float-top", hidden: true, onclick: () => window.scrollTo({ top: 0, behavior: "smooth" }) });
  const bottom = button(t("맨 아래로"), {
    class: "float-btn float-bottom",
    hidden: true,
    onclick: () => window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "smooth" }),
  });
  const update = () => {
    const doc = document.documentElement;
    const tall = doc.scrollHeight - window.innerHeight > 240;
    const y = window.scrollY;
    top.hidden = !(tall && y > 120);
    bottom.hidden = !(tall && y < doc.scrollHeight - window.innerHeight - 120);
  };
  window.addEventListener("scroll", update, { passive: true });
  window.addEventListener("resize", update);
  const observer = new ResizeObserver(update);
  observer.observe(document.body);
  onScreenCleanup(() => {
    window.removeEventListener("scroll", update);
    window.removeEventListener("resize", update);
    observer.disconnect();
  });
  return h("div", { class: "float-buttons" }, top, bottom);
}
