import { test } from "node:test";
import assert from "node:assert/strict";
import {
  fileSaveName, folderMovePosition, folderName, imageFormat, imageSaveName, initial, inputKindLabel, nameCollator,
  nextPage, orderRecords, recordsInView, shownInputKind, sortKey, visibleHits,
} from "../../ui/assets/lib/records.js";
import { Localizer } from "../../ui/assets/lib/i18n.js";

const folders = [{ id: "f1", name: "One" }, { id: "f2", name: "Two" }];
const field = (updated, count, handle = `h${updated}${count}`) => ({ handle, updated_at_ms: updated, access_count: count });
const records = [
  { id: "a", label: "item 10", folder_id: "f2", fields: [field(50, 9)] },
  { id: "b", label: "Item 9", folder_id: "f1", fields: [field(10, 1), field(70, 1)] },
  { id: "c", label: "apple", folder_id: null, fields: [field(90, 100)] },
  { id: "d", label: "Banana", folder_id: "f1", fields: [field(30, 5)] },
  { id: "e", label: "cherry", folder_id: "gone", fields: [] },
  { id: "g", label: "date", folder_id: "f1", fields: [field(30, 5)] },
];
const ids = (list) => list.map((r) => r.id).join("");
const collator = nameCollator("en-US");

test("records follow their folder's position, then the chosen sort, stably", () => {
  const cases = [
    ["default", "bdgace"],
    ["newest", "bdgace"],
    ["oldest", "dgbaec"],
    ["most", "dgbace"],
    ["least", "bdgaec"],
    ["name", "dgbace"],
    ["name_desc", "bgdaec"],
    ["unknown", "bdgace"],
  ];
  for (const [sort, want] of cases) assert.equal(ids(orderRecords(records, folders, sort, collator)), want, sort);
});

test("most used puts the most used record of a folder first; name sort is numeric and caseless", () => {
  const same = [
    { id: "x", label: "Key 10", folder_id: "f1", fields: [field(1, 1), field(1, 1)] },
    { id: "y", label: "key 9", folder_id: "f1", fields: [field(1, 7)] },
    { id: "z", label: "KEY 9", folder_id: "f1", fields: [field(1, 3)] },
  ];
  assert.equal(ids(orderRecords(same, folders, "most", collator)), "yzx");
  assert.equal(ids(orderRecords(same, folders, "name", collator)), "yzx", "9 before 10; equal names keep their order");
});

test("view filter, paging and sort keys", () => {
  assert.equal(ids(recordsInView(records, "f1")), "bdg");
  assert.equal(recordsInView(records, null).length, 6);
  assert.equal(nextPage(0, 30), 12);
  assert.equal(nextPage(24, 30), 30);
  assert.equal(sortKey("most"), "most");
  assert.equal(sortKey(undefined), "default");
});

test("labels and formats", () => {
  assert.equal(inputKindLabel("api_key"), "API 키");
  assert.equal(inputKindLabel("weird"), "텍스트");
  assert.equal(shownInputKind("api_key"), "text");
  assert.equal(imageFormat("image/x-qoi"), "QOI");
  assert.equal(imageFormat("image/PNG"), null);
  assert.equal(imageFormat("toString"), null);
  assert.equal(imageSaveName("image/jpeg"), "image.jpg");
  assert.equal(imageSaveName("image/unknown"), "image.png");
  assert.equal(fileSaveName("clip.mp4"), "clip.mp4");
  assert.equal(fileSaveName("clip"), "file");
  assert.equal(initial("  ébène "), "É");
  assert.equal(initial("   "), "•");
  assert.equal(initial("😀x"), "😀", "a whole code point, not half a surrogate pair");
});

test("folder move positions count only real moves", () => {
  const order = ["a", "b", "c", "d"];
  assert.equal(folderMovePosition(order, "a", "c"), 1);
  assert.equal(folderMovePosition(order, "a", "b"), null, "dropping before its own successor is no move");
  assert.equal(folderMovePosition(order, "d", null), null);
  assert.equal(folderMovePosition(order, "a", null), 3);
  assert.equal(folderMovePosition(order, "d", "a"), 0);
  assert.equal(folderMovePosition(order, "b", "b"), null);
  assert.equal(folderMovePosition(order, "x", "a"), null);
});

test("search hits: the first limit hits that still exist, grouped by record", () => {
  const list = [
    { id: "r1", fields: [{ handle: "f1" }, { handle: "f2" }] },
    { id: "r2", fields: [{ handle: "f3" }] },
  ];
  const hits = [
    { record_id: "r1", field_id: "f1", value_match: false },
    { record_id: "r2", field_id: "gone", value_match: false },
    { record_id: "r2", field_id: "f3", value_match: true },
    { record_id: "r1", field_id: "f2", value_match: false },
    { record_id: "r9", field_id: "f1", value_match: false },
  ];
  const groups = visibleHits(hits, list, 2);
  assert.deepEqual(groups.map((g) => [g.record.id, g.rows.map((r) => [r.field.handle, r.valueMatch])]),
    [["r1", [["f1", false]]], ["r2", [["f3", true]]]]);
  const all = visibleHits(hits, list, 20);
  assert.deepEqual(all.map((g) => g.rows.length), [2, 1], "later hits join their record's group");
});

test("the folder a vault starts with shows in the page's language until it is renamed", async () => {
  const page = new Localizer({ nav: { language: "ja" } });
  const cases = [
    ["ja", "나의 폴더", "マイフォルダ"],
    ["en", "나의 폴더", "My folder"],
    ["ko", "나의 폴더", "나의 폴더"],
    ["en", "나의 폴더 2", "나의 폴더 2"],
    ["en", " 나의 폴더", " 나의 폴더"],
    ["en", "Work", "Work"],
  ];
  for (const [code, stored, shown] of cases) {
    await page.setLanguage(code, null);
    assert.equal(folderName(stored, (k, v) => page.t(k, v)), shown, `${code}: ${stored}`);
  }
});
