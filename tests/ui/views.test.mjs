import { test } from "node:test";
import assert from "node:assert/strict";
import {
  DEFAULT_VIEW, drawRegisteredView, dropEditorDrafts, redrawView, registerPage, registerSettingsCards,
  registerView, renderPage, settingsCardsOf, stopViewSearch,
} from "../../ui/assets/lib/views.js";

test("page calls do nothing until registered, and only declared ones can be", async () => {
  assert.equal(await renderPage(), undefined);
  redrawView();
  stopViewSearch();
  dropEditorDrafts();

  const calls = [];
  registerPage({ render: async () => calls.push("render"), stopSearch: () => calls.push("stop") });
  await renderPage();
  stopViewSearch();
  redrawView();
  assert.deepEqual(calls, ["render", "stop"]);

  // A name nobody declared (a typo, or one set and never read) fails where it is registered.
  for (const bad of [{ pairOffer: () => {} }, { redraw: "drawView" }, { toString: () => {} }]) {
    assert.throws(() => registerPage(bad), TypeError);
  }
});

test("a view id picks its view, and one nobody registered draws the records view", () => {
  const drawn = [];
  registerView(DEFAULT_VIEW, (root, context) => drawn.push(["records", root, context]));
  registerView("search", (root) => drawn.push(["search", root]));
  drawRegisteredView("search", "content");
  drawRegisteredView("vault", "content", { lockNow: 1 });
  drawRegisteredView("no-such-view", "content", { lockNow: 2 });
  assert.deepEqual(drawn, [
    ["search", "content"],
    ["records", "content", { lockNow: 1 }],
    ["records", "content", { lockNow: 2 }],
  ]);
});

test("a tab's cards draw in the order registered, and a tab without cards has none", () => {
  const first = () => {};
  const second = () => {};
  const third = () => {};
  registerSettingsCards("general", first, second);
  registerSettingsCards("general", third);
  assert.deepEqual(settingsCardsOf("general"), [first, second, third]);
  assert.deepEqual(settingsCardsOf("help"), []);
});
