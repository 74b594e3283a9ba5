import { test } from "node:test";
import assert from "node:assert/strict";
import {
  IMAGE_MAX_BYTES, PASSWORD_CLASSES, PASSWORD_POOL, autoScrollStep, bytesToBase64, centreSquare,
  checkPickedFile, dragAllowed, generatePassword, groupFieldInputs, planDrop, recordUpdateFields,
  resolveStep, shareChanges,
} from "../../ui/assets/lib/editing.js";

test("a picked file is typed by its MIME type, else by its extension, and checked for size", () => {
  const cases = [
    [{ name: "a.png", type: "image/png", size: 10 }, { kind: "image", mediaType: "image/png" }],
    [{ name: "scan.JPG", type: "", size: 10 }, { kind: "image", mediaType: "image/jpeg" }],
    [{ name: "x.pgm", type: "", size: 10 }, { kind: "image", mediaType: "image/x-portable-anymap" }],
    [{ name: "x.ico", type: "image/vnd.microsoft.icon", size: 10 }, { kind: "image", mediaType: "image/x-icon" }],
    [{ name: "x.svg", type: "image/svg+xml", size: 10 }, { error: "지원하지 않는 이미지 형식입니다" }],
    [{ name: "x.avif", type: "", size: 10 }, { error: "지원하지 않는 이미지 형식입니다" }],
    [{ name: "big.png", type: "image/png", size: IMAGE_MAX_BYTES }, { kind: "image", mediaType: "image/png" }],
    [{ name: "big.png", type: "image/png", size: IMAGE_MAX_BYTES + 1 }, { error: "이미지 크기는 10MiB 이하여야 합니다." }],
    [{ name: "song.mp3", type: "", size: 10 }, { error: "지원하지 않는 이미지 형식입니다" }],
  ];
  for (const [file, want] of cases) assert.deepEqual(checkPickedFile(file), want, file.name);
  assert.deepEqual(checkPickedFile({ name: "song.mp3", type: "", size: 10 }, { allowMedia: true }), { kind: "file", mediaType: "audio/mpeg" });
  assert.deepEqual(checkPickedFile({ name: "clip.webm", type: "video/webm", size: 26_214_401 }, { allowMedia: true }), { error: "파일 크기는 25MiB 이하여야 합니다" });
});

test("base64 is standard with padding, also past one chunk", () => {
  const bytes = new Uint8Array(70_000).map((_, i) => (i * 7) & 0xff);
  assert.equal(bytesToBase64(bytes), Buffer.from(bytes).toString("base64"));
  assert.equal(bytesToBase64(new Uint8Array([0xfb, 0xff])), "+/8=");
});

test("an icon is cut from the centre square", () => {
  assert.deepEqual(centreSquare(300, 100), { sx: 100, sy: 0, side: 100 });
  assert.deepEqual(centreSquare(101, 200), { sx: 0, sy: 49, side: 101 });
});

const group = {
  id: "r1", label: "Shop", standalone: false, fields: [
    { handle: "t1", kind: "text", label: "ID", description: "d", input_kind: "password", ai_enabled: true },
    { handle: "i1", kind: "image", label: "logo" },
    { handle: "t2", kind: "text", label: "PW", description: "", input_kind: "api_key", ai_enabled: false },
  ],
};

test("an update names every text field as stored and only the edited one changes", () => {
  const edited = { handle: "t2", label: "Key", description: "new", value: "v", inputKind: "text", aiEnabled: true };
  assert.deepEqual(recordUpdateFields(group, edited), [
    { handle: "t1", label: "ID", description: "d", value: null, inputKind: "password", aiEnabled: true },
    edited,
  ]);
  // A new field goes last, without a handle; stored kinds and switches are sent, not left to defaults.
  const fresh = recordUpdateFields(group, { handle: null, label: "N", description: "", value: "x", inputKind: "text", aiEnabled: false });
  assert.deepEqual(fresh.map((f) => [f.handle, f.inputKind, f.aiEnabled]), [["t1", "password", true], ["t2", "api_key", false], [null, "text", false]]);
});

test("a group save keeps untouched stored values and sends empty ones for new fields", () => {
  const rows = [
    { handle: "t1", label: "ID", description: "", value: null, inputKind: "password", aiEnabled: true },
    { handle: null, label: "New", description: "", value: null, inputKind: "text", aiEnabled: false },
    { handle: "t2", label: "PW", description: "", value: "", inputKind: "bogus", aiEnabled: false },
  ];
  assert.deepEqual(groupFieldInputs(rows, { isNew: false }).map((f) => [f.handle, f.value, f.inputKind]),
    [["t1", null, "password"], [null, "", "text"], ["t2", "", "text"]]);
  const created = groupFieldInputs(rows, { isNew: true });
  assert.ok(created.every((f) => !("handle" in f) && f.value === ""));
});

test("sharing switches are matched to saved fields by handle, by position, and images from the end", () => {
  const saved = {
    fields: [
      { handle: "t1", kind: "text", revision: "r1", ai_value_shared: false },
      { handle: "n1", kind: "text", revision: "r2", ai_value_shared: false },
      { handle: "old", kind: "image", revision: "r3", ai_value_shared: false },
      { handle: "new", kind: "image", revision: "r4", ai_value_shared: false },
    ],
  };
  const changes = shareChanges(
    [{ handle: "t1", shared: true }, { handle: null, shared: true }],
    [{ shared: true }],
    saved);
  assert.deepEqual(changes, [
    { handle: "t1", enabled: true, revision: "r1" },
    { handle: "n1", enabled: true, revision: "r2" },
    { handle: "new", enabled: true, revision: "r4" },
  ]);
  assert.deepEqual(shareChanges([{ handle: "t1", shared: false }], [], saved), []);
});

test("the generator keeps to its classes and draws without bias", () => {
  // A source that replays fixed bytes: 255 is past the unbiased limit of every class.
  const replay = (bytes) => {
    let i = 0;
    return (n) => Uint8Array.from({ length: n }, () => bytes[i++ % bytes.length]);
  };
  const sample = generatePassword(replay([255, 3, 200, 17, 0, 90]));
  assert.equal(sample.length, 24);
  for (const set of PASSWORD_CLASSES) assert.ok([...sample].some((c) => set.includes(c)), set);
  assert.equal(PASSWORD_POOL.length, 81);
  // 255 is refused for the 24 upper-case letters (limit 240); the next byte, 3, gives "D".
  let calls = 0;
  const first = generatePassword((n) => {
    calls += 1;
    return calls === 1 ? new Uint8Array([255]) : calls === 2 ? new Uint8Array([3]) : new Uint8Array(n);
  });
  assert.ok(first.includes("D"));
  const real = new Set(Array.from({ length: 20 }, () => generatePassword()));
  assert.equal(real.size, 20);
  for (const p of real) assert.ok([...p].every((c) => PASSWORD_POOL.includes(c)));
});

const standalone = (id, handle, folder = "f1") => ({ id, label: id, standalone: true, folder_id: folder, fields: [{ handle, kind: "text" }] });
const grouped = (id, handles) => ({ id, label: id, standalone: false, folder_id: "f1", fields: handles.map((h) => ({ handle: h, kind: "text" })) });
const listed = [standalone("s1", "hs1"), grouped("g1", ["a", "b", "c"]), standalone("s2", "hs2"), grouped("g2", ["d"])];

test("each drop sends what its place asks for, and nothing where nothing would change", () => {
  const rec = (id) => ({ type: "record", id });
  const fld = (id, recordId) => ({ type: "field", id, recordId });
  const cases = [
    ["record into a gap", rec("s1"), { kind: "gap", before: "g2" }, null, [["move_record_before", { recordId: "s1", before: "g2" }]]],
    ["record to the end", rec("g1"), { kind: "gap", before: null }, null, [["move_record_before", { recordId: "g1", before: null }]]],
    ["record before itself", rec("s1"), { kind: "gap", before: "s1" }, undefined, undefined],
    ["record on itself", rec("g1"), { kind: "card", recordId: "g1" }, undefined, undefined],
    ["group on group", rec("g2"), { kind: "card", recordId: "g1" }, "merge", [["merge_records", { source: "g2", target: "g1" }]]],
    ["item on item", rec("s2"), { kind: "card", recordId: "s1" }, "name",
      [["create_group_from", { label: "$name", folderId: "f1", sources: ["s1", "s2"] }]]],
    ["item on group", rec("s1"), { kind: "card", recordId: "g2" }, null, [["move_field", { handle: "hs1", targetRecordId: "g2", before: null }]]],
    ["group on item", rec("g2"), { kind: "card", recordId: "s2" }, null, [["move_field", { handle: "hs2", targetRecordId: "g2", before: null }]]],
    ["field within its group", fld("c", "g1"), { kind: "row", recordId: "g1", before: "a" }, null, [["move_field", { handle: "c", targetRecordId: "g1", before: "a" }]]],
    ["field just after itself", fld("a", "g1"), { kind: "row", recordId: "g1", before: "b" }, undefined, undefined],
    ["field before itself", fld("a", "g1"), { kind: "row", recordId: "g1", before: "a" }, undefined, undefined],
    ["field into another group", fld("a", "g1"), { kind: "row", recordId: "g2", before: null }, null, [["move_field", { handle: "a", targetRecordId: "g2", before: null }]]],
    ["field on its own group's header", fld("a", "g1"), { kind: "card", recordId: "g1" }, undefined, undefined],
    ["field on a group's header", fld("a", "g1"), { kind: "card", recordId: "g2" }, null, [["move_field", { handle: "a", targetRecordId: "g2", before: null }]]],
    ["field on an item", fld("b", "g1"), { kind: "card", recordId: "s2" }, "name", [
      ["detach_field_to_folder", { handle: "b", folderId: "f1" }],
      ["create_group_from", { label: "$name", folderId: "f1", sources: ["s2", "$new"] }]]],
    ["field between cards", fld("b", "g1"), { kind: "gap", before: "s2", folderId: "f1" }, null, [
      ["detach_field_to_folder", { handle: "b", folderId: "f1" }],
      ["move_record_before", { recordId: "$new", before: "s2" }]]],
    ["unknown record", rec("zz"), { kind: "gap", before: null }, undefined, undefined],
  ];
  for (const [what, drag, target, ask, steps] of cases) {
    const plan = planDrop(drag, target, listed);
    if (steps === undefined) {
      assert.equal(plan, null, what);
      continue;
    }
    assert.equal(plan.ask, ask, what);
    assert.deepEqual(plan.steps, steps, what);
  }
  assert.deepEqual(resolveStep(["create_group_from", { label: "$name", folderId: "f1", sources: ["s2", "$new"] }], { created: "n9", name: "Pair" }),
    ["create_group_from", { label: "Pair", folderId: "f1", sources: ["s2", "n9"] }]);
});

test("drags start only in a folder view in the default order, and scroll near the edges", () => {
  assert.equal(dragAllowed(null, "default"), false);
  assert.equal(dragAllowed("f1", "newest"), false);
  assert.equal(dragAllowed("f1", "default"), true);
  assert.deepEqual([10, 55, 56, 500, 944, 945, 990].map((y) => autoScrollStep(y, 0, 1000)), [-14, -14, 0, 0, 0, 14, 14]);
});
