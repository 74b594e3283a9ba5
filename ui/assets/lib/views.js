// The page's views, the settings tabs' cards and the few calls a screen makes up into the page
// around it. app.js registers every one of them at start-up: no module registers anything by
// being imported, and a call nobody registered does nothing.

export const DEFAULT_VIEW = "vault";

const views = new Map(); // view id -> (root, context) => void
const settingsCards = new Map(); // settings tab id -> [(root, context) => void], drawn in order

// The full render (app.js), the shell's redraw of its current view and the stop of its running
// search (shell.js), and the editors' drop of unsaved inputs (editors.js).
const page = {
  render: async () => {},
  redraw: () => {},
  stopSearch: () => {},
  dropDrafts: () => {},
};

export function registerView(id, draw) {
  views.set(id, draw);
}

// Draws the view of that id; an id nobody registered draws the records view.
export function drawRegisteredView(id, root, context) {
  (views.get(id) ?? views.get(DEFAULT_VIEW))?.(root, context);
}

export function registerSettingsCards(tab, ...draws) {
  settingsCards.set(tab, [...(settingsCards.get(tab) ?? []), ...draws]);
}

export function settingsCardsOf(tab) {
  return settingsCards.get(tab) ?? [];
}

export function registerPage(calls) {
  for (const [name, fn] of Object.entries(calls)) {
    if (!Object.hasOwn(page, name) || typeof fn !== "function") throw new TypeError(`no page call "${name}"`);
    page[name] = fn;
  }
}

export const renderPage = () => page.render();
export const redrawView = () => page.redraw();
export const stopViewSearch = () => page.stopSearch();
export const dropEditorDrafts = () => page.dropDrafts();
