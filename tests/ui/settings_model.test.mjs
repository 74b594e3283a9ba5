import { test } from "node:test";
import assert from "node:assert/strict";
import {
  auditEntryView, auditNames, auditPage, auditPageCount, auditResultText, autoLockChoices, autoLockLabel, backupLabel, backupsNewestFirst,
  canApplyUpdate, defaultBackupFileName, pagerItems, restoreArguments, runRestore, updateStateText, updateVersionLine,
  vaultFigures,
} from "../../ui/assets/lib/settings-model.js";
import { formatMessage } from "../../ui/assets/lib/i18n.js";
import en from "../../ui/assets/locales/en.js";

const t = (key, values) => formatMessage(key, values);

test("auto-lock offers the vault's own value in order and labels each choice", () => {
  assert.deepEqual(autoLockChoices(45), [0, 45, 60, 300, 900, 1800, 3600, 7200, 14400, 28800]);
  assert.deepEqual(autoLockChoices(300), [0, 60, 300, 900, 1800, 3600, 7200, 14400, 28800]);
  const labels = [[0, "사용 안 함"], [45, "45초"], [60, "1분"], [90, "2분"], [1800, "30분"], [3600, "1시간"], [5400, "2시간"], [28800, "8시간"]];
  for (const [seconds, label] of labels) assert.equal(autoLockLabel(seconds, t), label, String(seconds));
});

test("internal backups list newest first, by the time in their name or by the name", () => {
  const names = [
    "tamberlyn-1700000000000-1f0e.tmbl",
    "tamberlyn-before-security-reset-ab12.tmbl",
    "tamberlyn-1800000000000-2a1b.tambl",
    "tamberlyn-x.tmbl",
  ];
  assert.deepEqual(backupsNewestFirst(names), [
    "tamberlyn-x.tmbl", "tamberlyn-before-security-reset-ab12.tmbl",
    "tamberlyn-1800000000000-2a1b.tambl", "tamberlyn-1700000000000-1f0e.tmbl",
  ]);
  const shown = (ms) => `@${ms}`;
  assert.equal(backupLabel(names[0], shown), "@1700000000000");
  assert.equal(backupLabel(names[1], shown), names[1]);
  assert.equal(backupLabel(names[3], shown), names[3]);
  assert.equal(defaultBackupFileName(new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 678))), "tamberlyn-2026-01-02T03-04-05-678Z.tmbl");
});

test("the audit log pages newest first and the pager shows the ends and two pages each side", () => {
  const entries = Array.from({ length: 101 }, (_, i) => ({ sequence: i + 1 }));
  assert.equal(auditPageCount(101), 3);
  assert.deepEqual(auditPage(entries, 1).map((e) => e.sequence).slice(0, 2), [101, 100]);
  assert.equal(auditPage(entries, 1).length, 50);
  assert.deepEqual(auditPage(entries, 3).map((e) => e.sequence), [1]);
  assert.deepEqual(entries[0], { sequence: 1 }, "the listing itself is not reordered");
  const pagers = [
    [1, 3, [1, 2, 3]],
    [1, 1, [1]],
    [3, 12, [1, 2, 3, 4, 5, "…", 12]],
    [6, 12, [1, "…", 4, 5, 6, 7, 8, "…", 12]],
    [12, 12, [1, "…", 10, 11, 12]],
    [4, 7, [1, 2, 3, 4, 5, 6, 7]],
  ];
  for (const [current, pages, items] of pagers) assert.deepEqual(pagerItems(current, pages), items, `${current}/${pages}`);
  assert.equal(auditResultText("ai-accept", t), "접수됨 · 완료 여부는 아직 확인되지 않았습니다.");
  assert.equal(auditResultText("ok", t), "ok");
});

test("the access log says who did what in words and keeps the codes as the detail", () => {
  const connection = "6f0c7c2e-95a8-4f53-9a4c-2c1f3c1c2a10";
  const run = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e";
  const names = auditNames(
    [{ id: connection, client_name: "Claude Code (Linux)", host: null, approval: "approved" }],
    [{ attempt_id: run, client_name: "Codex" }]);
  const entry = (actor, action, target, result) => ({ sequence: 1, timestamp_ms: 0, actor, action, target_handle: target, result });
  const cases = [
    [entry("user:uid:0", "unlock", "vault", "ok"), "사용자", "잠금 해제됨", "user:uid:0 · unlock · ok"],
    [entry("user:uid:1000", "update", connection, "ai-connection-pending"), "사용자", "AI 연결 승인 대기 · Claude Code (Linux)",
      "user:uid:1000 · update · ai-connection-pending"],
    [entry("agent:uid:0", "update", run, "ai-tool-completed"), "Codex", "실행 완료", "agent:uid:0 · update · ai-tool-completed"],
    // An assistant whose connection is not known any more, and an outcome without words of its own.
    [entry("agent:uid:0", "read", "agent-list", "ok"), "AI 연결", "조회됨", "agent:uid:0 · read · ok"],
    [entry("user:uid:0", "update", "settings:auto-lock", "300"), "사용자", "변경됨", "user:uid:0 · update · 300"],
    [entry("system:uid:0", "lock", "vault", "ok"), "Tamberlyn", "잠김", "system:uid:0 · lock · ok"],
    // Codes the page does not know stay as they came.
    [entry("other", "rename", "x", "ok"), "other", "rename", "other · rename · ok"],
  ];
  for (const [e, who, what, detail] of cases) {
    assert.deepEqual(auditEntryView(e, names, t), { who, what, detail }, detail);
  }
  assert.deepEqual(auditEntryView({}, new Map(), t), { who: "", what: "", detail: " ·  · " });
  // In another language every word is translated; the detail stays the code.
  const english = (key, values) => formatMessage(en[key] ?? key, values);
  assert.deepEqual(auditEntryView(cases[1][0], names, english),
    { who: "You", what: "AI connection awaiting approval · Claude Code (Linux)", detail: cases[1][3] });
});

test("the update card's line, state text and install button follow the status", () => {
  assert.equal(updateVersionLine({ current_version: "0.1.54", version: null }), "v0.1.54");
  assert.equal(updateVersionLine({ current_version: "0.1.54", version: "0.2.0" }), "v0.1.54 → v0.2.0");
  assert.equal(updateStateText("idle"), null);
  assert.equal(updateStateText("checking"), "확인 중…");
  assert.equal(updateStateText("toString"), null);
  assert.equal(canApplyUpdate({ available: true, state: "ready" }), true);
  assert.equal(canApplyUpdate({ available: true, state: "retry" }), true);
  assert.equal(canApplyUpdate({ available: false, state: "ready" }), false);
  assert.equal(canApplyUpdate({ available: true, state: "current" }), false);
});

test("vault figures count folders, groups, fields and fields open to AI", () => {
  const records = [
    { standalone: true, fields: [{ ai_enabled: true }] },
    { standalone: false, fields: [{ ai_enabled: false }, { ai_enabled: true }, {}] },
    { standalone: false, fields: [] },
  ];
  assert.deepEqual(vaultFigures(records, [{}, {}]), { folders: 2, groups: 2, fields: 4, ai: 2 });
});

test("each restore mode sends its own argument keys", () => {
  assert.deepEqual(restoreArguments("external", "/b.tmbl", "old", "", false), { source: "/b.tmbl", password: "old" });
  assert.deepEqual(restoreArguments("recover", "/b.tmbl", "old", "", false), { source: "/b.tmbl", password: "old" });
  assert.deepEqual(restoreArguments("damaged", "/b.tmbl", "old", "now", true),
    { source: "/b.tmbl", currentPassword: "now", backupPassword: "old", dryRun: true });
});

test("the damaged-vault restore makes the real call only while the dialog still wants it", async () => {
  const calls = [];
  const fake = async (cmd, args) => {
    calls.push([cmd, args.dryRun]);
    return args.dryRun ? null : { initialized: true, locked: false };
  };
  let wanted = false;
  const args = { source: "/b.tmbl", backupPassword: "b", currentPassword: "c", stillWanted: () => wanted };
  assert.deepEqual(await runRestore("damaged", fake, args), { done: false, reply: null });
  assert.deepEqual(calls, [["restore_damaged_vault", true]]);
  wanted = true;
  calls.length = 0;
  assert.deepEqual(await runRestore("damaged", fake, args), { done: true, reply: { initialized: true, locked: false } });
  assert.deepEqual(calls, [["restore_damaged_vault", true], ["restore_damaged_vault", false]]);
  // A failed dry run stops before the real call.
  calls.length = 0;
  await assert.rejects(runRestore("damaged", async (cmd, a) => { calls.push(a.dryRun); throw new Error("no"); }, args));
  assert.deepEqual(calls, [true]);
  // The other modes have one call and no dry run.
  calls.length = 0;
  await runRestore("external", async (cmd, a) => { calls.push([cmd, a]); return null; }, { ...args, stillWanted: () => false });
  assert.deepEqual(calls, [["restore_external_backup", { source: "/b.tmbl", password: "b" }]]);
});
