import { test } from "node:test";
import assert from "node:assert/strict";
import {
  OFFER_DONE_EVENT, OFFER_PROGRESS_EVENT, OfferSession, ReceiveSession, conflictView, normalizePairCode,
  offerDoneView, offerEndedText, offerProgressText, offerRenews, openConflictIds, pairSummary, receiveModeText,
  receiveRetry, resolveArguments, settleTransfer,
} from "../../ui/assets/lib/pairing.js";
import { formatMessage, lookup, lookupCount } from "../../ui/assets/lib/i18n.js";
import en, { plurals as enPlurals } from "../../ui/assets/locales/en.js";
import ru, { plurals as ruPlurals } from "../../ui/assets/locales/ru.js";

const t = (key, values) => formatMessage(key, values);
const tn = (key, count, values) => formatMessage(key, { ...values, count });
const ID = "4f1c2a9e-0b7d-4c3e-9a51-2d6f8e0c1b7a";

// The page's command channel as the pairing flows see it: every call recorded, each command
// answered by its handler (a value, or a function of the arguments; a thrown value rejects).
function fakeTransport(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  return {
    calls,
    names: () => calls.map(([cmd]) => cmd),
    call: async (cmd, args) => {
      calls.push([cmd, structuredClone(args)]);
      const handler = handlers[cmd];
      return typeof handler === "function" ? handler(args) : handler ?? null;
    },
    listen: (name, fn) => {
      listeners.set(name, fn);
      return () => listeners.delete(name);
    },
    emit: (name, payload) => listeners.get(name)?.(payload),
    listening: (name) => listeners.has(name),
  };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((a, b) => { resolve = a; reject = b; });
  return { promise, resolve, reject };
}

test("a typed code is shown as slot and eight capitals, anything else stays as typed", () => {
  const cases = [
    ["7-abcd-efgh", "7-ABCDEFGH"],
    ["0007 ABCD EFGH", "7-ABCDEFGH"],
    ["12-abcdefgh", "12-ABCDEFGH"],
    ["7-abcdefgo", "7-ABCDEFG0"],
    ["7-iLoUabcd", "7-110VABCD"],
    ["9999-12345678", "9999-12345678"],
    ["0-ABCDEFGH", "0-ABCDEFGH"],
    ["10000-ABCDEFGH", "10000-ABCDEFGH"],
    ["ABCDEFGH", "ABCDEFGH"],
    ["7-ABCDEFGHJ", "7-ABCDEFGHJ"],
    ["7-ABCDEFGÉ", "7-ABCDEFGÉ"],
    ["", ""],
  ];
  for (const [typed, shown] of cases) assert.equal(normalizePairCode(typed), shown, typed);
});

test("the offering dialog prepares and starts one transfer id, keeps only its own ending and cancels on close", async () => {
  const net = fakeTransport({ pair_start_offer: { code: "7-ABCDEFGH" } });
  const states = [];
  const session = new OfferSession({ call: net.call, listen: net.listen, newId: () => ID, onChange: (s) => states.push(s.phase) });
  await session.start();
  assert.deepEqual(net.calls, [["pair_prepare", { transferId: ID }], ["pair_start_offer", { transferId: ID }]]);
  assert.deepEqual(session.state, { phase: "waiting", code: "7-ABCDEFGH" });

  net.emit(OFFER_DONE_EVENT, { ok: false, message: "다른 전송", transfer_id: "00000000-0000-4000-8000-000000000000" });
  assert.equal(session.state.phase, "waiting", "another transfer's ending is ignored");
  const done = { ok: true, adopted: true, based: false, added: 0, updated: 0, removed: 0, conflicts: 0, device: "d", transfer_id: ID };
  net.emit(OFFER_DONE_EVENT, done);
  assert.deepEqual(session.state, { phase: "done", payload: done });
  assert.deepEqual(offerDoneView(done, t, tn), {
    ok: true,
    message: "상대 기기가 같은 금고에 참여했습니다.",
    detail: null,
    warning: "상대 기기는 금고를 받았습니다. 기다리는 동안 이 금고가 바뀌거나 잠겨 변경 기준을 기록하지 못했습니다. 금고를 열고 다시 맞춰 주세요.",
  });

  session.close();
  session.close();
  await tick();
  assert.deepEqual(net.calls.slice(2), [["pair_cancel", { transferId: ID }]]);
  assert.equal(net.listening(OFFER_DONE_EVENT), false);
  assert.deepEqual(states, ["preparing", "waiting", "done"]);
});

test("an offer fails with the step's error or the event's message, and an early ending wins over the code", async () => {
  const refused = fakeTransport({ pair_start_offer: () => { throw new Error("금고가 잠겨 있습니다"); } });
  const a = new OfferSession({ call: refused.call, listen: refused.listen, newId: () => ID });
  await a.start();
  assert.equal(a.state.phase, "failed");
  assert.equal(a.state.error.message, "금고가 잠겨 있습니다");
  assert.equal(offerRenews(a.state.payload), false, "a refused start makes no new code by itself");

  // The offer thread may end before the command's reply reaches the page.
  const gate = deferred();
  const racing = fakeTransport({ pair_start_offer: () => gate.promise });
  const b = new OfferSession({ call: racing.call, listen: racing.listen, newId: () => ID });
  const started = b.start();
  await tick();
  racing.emit(OFFER_DONE_EVENT, { ok: false, transfer_id: ID });
  gate.resolve({ code: "7-ABCDEFGH" });
  await started;
  assert.deepEqual(b.state, { phase: "failed", error: "불러오기가 끝나지 않았습니다.", payload: { ok: false, transfer_id: ID } });
  racing.emit(OFFER_DONE_EVENT, { ok: true, transfer_id: ID });
  assert.equal(b.state.phase, "failed", "one ending per transfer");

  // Closed before the reply: no code is shown and the cancel goes out.
  const slow = deferred();
  const closing = fakeTransport({ pair_start_offer: () => slow.promise });
  const c = new OfferSession({ call: closing.call, listen: closing.listen, newId: () => ID });
  const pending = c.start();
  await tick();
  c.close();
  slow.resolve({ code: "7-ABCDEFGH" });
  await pending;
  await tick();
  assert.equal(c.state.phase, "preparing");
  assert.deepEqual(closing.names(), ["pair_prepare", "pair_start_offer", "pair_cancel"]);
});

test("receiving sends the shown code and the password under one transfer id", async () => {
  const reply = { transfer_id: ID, adopted: false, peer_notified: true, added: 2, updated: 0, removed: 1, conflicts: [] };
  const net = fakeTransport({ pair_accept: reply });
  const session = new ReceiveSession({ call: net.call, newId: () => ID });
  assert.deepEqual(await session.accept("   ", "pw"), { kind: "ended" });
  assert.deepEqual(net.calls, [], "an empty code ends it without a command");
  assert.deepEqual(await session.accept("  7-abcd efgo ", "그 금고 비밀번호"), { kind: "result", reply });
  assert.deepEqual(net.calls, [
    ["pair_prepare", { transferId: ID }],
    ["pair_accept", { transferId: ID, code: "7-ABCDEFG0", password: "그 금고 비밀번호" }],
  ]);
  session.cancel();
  await tick();
  assert.equal(net.names().includes("pair_cancel"), false, "after the answer the transfer stays for the conflicts");

  const failing = fakeTransport({ pair_accept: () => { throw new Error("불러오기 코드를 확인하세요"); } });
  const bad = await new ReceiveSession({ call: failing.call, newId: () => ID }).accept("x", "pw");
  assert.equal(bad.kind, "error");
  assert.equal(bad.error.message, "불러오기 코드를 확인하세요");
});

test("closing the waiting dialog cancels the accept once and keeps its late error quiet", async () => {
  const gate = deferred();
  const net = fakeTransport({ pair_accept: () => gate.promise });
  const session = new ReceiveSession({ call: net.call, newId: () => ID });
  const result = session.accept("7-ABCDEFGH", "pw");
  await tick();
  session.cancel();
  session.cancel();
  gate.reject(new Error("불러오기를 취소했습니다"));
  assert.deepEqual(await result, { kind: "cancelled" });
  assert.deepEqual(net.calls.filter(([cmd]) => cmd === "pair_cancel"), [["pair_cancel", { transferId: ID }]]);
});

test("summaries and conflict rows read as the dialogs show them", () => {
  const cases = [
    [{ adopted: true, added: 3 }, "이 기기가 같은 금고에 참여했습니다."],
    [{ adopted: false, added: 2, updated: 0, removed: 1 }, "2개 추가, 1개 삭제"],
    [{ adopted: false, added: 0, updated: 4, removed: 0 }, "4개 갱신"],
    [{ adopted: false, added: 0, updated: 0, removed: 0 }, "바뀐 것이 없습니다."],
  ];
  for (const [reply, text] of cases) assert.equal(pairSummary({ peer_notified: true, ...reply }, t, tn).text, text);
  assert.equal(pairSummary({ adopted: true, peer_notified: false }, t, tn).warning, "상대 기기에 결과를 알리지 못했습니다. 상대 기기에는 불러오기가 끝나지 않은 것으로 보일 수 있습니다.");
  assert.equal(pairSummary({ adopted: true, peer_notified: true }, t, tn).warning, null);

  // Each count in the number form its language gives it, from the shipped catalogs.
  const shipped = [
    ["en-US", en, enPlurals, { added: 1, updated: 0, removed: 3 }, "1 item added, 3 items removed"],
    ["en-US", en, enPlurals, { added: 2, updated: 1, removed: 0 }, "2 items added, 1 item updated"],
    ["ru-RU", ru, ruPlurals, { added: 1, updated: 3, removed: 5 }, "1 элемент добавлен, 3 элемента обновлено, 5 элементов удалено"],
    ["ru-RU", ru, ruPlurals, { added: 21, updated: 0, removed: 0 }, "21 элемент добавлен"],
  ];
  for (const [tag, catalog, forms, reply, text] of shipped) {
    const rules = new Intl.PluralRules(tag);
    const summary = pairSummary({ adopted: false, peer_notified: true, ...reply },
      (key, values) => lookup(catalog, key, values), (key, n, values) => lookupCount(catalog, forms, rules, key, n, values));
    assert.equal(summary.text, text, tag);
  }

  const rows = [
    [{ id: "a", kind: "field", here: "API 키", there: "API key" }, "API 키", "양쪽에서 이 데이터를 다르게 고쳤습니다.", "API 키", "API key"],
    [{ id: "b", kind: "field_deleted", here: "", there: "토큰" }, "토큰", "한쪽은 이 데이터를 고쳤고 다른 쪽은 지웠습니다.", "(지움)", "토큰"],
    [{ id: "c", kind: "record_deleted", here: "그룹", there: null }, "그룹", "한쪽은 이 그룹을 고쳤고 다른 쪽은 지웠습니다.", "그룹", "(지움)"],
    [{ id: "d", kind: "record", here: null, there: null }, "이름 없는 항목", "양쪽에서 이 그룹을 다르게 고쳤습니다.", "(지움)", "(지움)"],
    [{ id: "e", kind: "folder", here: "업무", there: "회사" }, "업무", "양쪽에서 이 폴더 이름을 다르게 고쳤습니다.", "업무", "회사"],
    [{ id: "f", kind: "something-new", here: "x", there: "y" }, "x", "양쪽에서 이 폴더 이름을 다르게 고쳤습니다.", "x", "y"],
  ];
  for (const [conflict, name, kindText, here, there] of rows) {
    const view = conflictView(conflict, t);
    assert.deepEqual({ id: view.id, name: view.name, kindText: view.kindText, here: view.here, there: view.there },
      { id: conflict.id, name, kindText, here, there }, conflict.kind);
  }
  // The folder a vault starts with shows translated; a field of the same name is the user's own.
  const english = (key, values) => (key === "나의 폴더" ? "My folder" : t(key, values));
  assert.equal(conflictView({ id: "g", kind: "folder", here: "나의 폴더", there: "Work" }, english).here, "My folder");
  assert.equal(conflictView({ id: "h", kind: "field", here: "나의 폴더", there: "x" }, english).here, "나의 폴더");
});

const CONFLICTS = [
  { id: "11111111-1111-4111-8111-111111111111", kind: "field", here: "a", there: "b" },
  { id: "22222222-2222-4222-8222-222222222222", kind: "folder", here: "c", there: "d" },
];

// The conflict dialogs as a script: each list answers the next time that dialog opens.
function scriptedUi({ picks = [], passwords = [], retries = [] }) {
  const seen = { outcomes: [], dialogs: [] };
  return {
    seen,
    ui: {
      showOutcome: async (reply) => { seen.outcomes.push(reply); },
      chooseConflicts: async (conflicts) => {
        seen.dialogs.push(conflicts.map((c) => c.id));
        const pick = picks.shift();
        return pick === null ? null : new Map(Object.entries(pick ?? {}));
      },
      askPassword: async () => passwords.shift() ?? null,
      offerRetry: async () => retries.shift() ?? false,
    },
  };
}

test("conflict choices become pair_resolve's arguments and new conflicts open the dialog again", async () => {
  assert.deepEqual(resolveArguments(ID, CONFLICTS, new Map([[CONFLICTS[1].id, "there"], ["stray", "there"]]), "pw"), {
    transferId: ID,
    choices: [[CONFLICTS[0].id, "here"], [CONFLICTS[1].id, "there"]],
    password: "pw",
  });

  const first = { transfer_id: ID, adopted: false, peer_notified: true, added: 1, updated: 0, removed: 0, conflicts: CONFLICTS };
  const second = { transfer_id: ID, adopted: false, peer_notified: true, added: 0, updated: 1, removed: 0, conflicts: [CONFLICTS[0]] };
  const net = fakeTransport({ pair_resolve: (args) => (args.choices.length === 2 ? second : { ...second, conflicts: [] }) });
  const { ui, seen } = scriptedUi({
    picks: [{ [CONFLICTS[1].id]: "there" }, {}],
    passwords: ["first pw", "second pw"],
  });
  await settleTransfer({ reply: first, call: net.call, ui, alive: () => true });
  assert.deepEqual(net.calls, [
    ["pair_resolve", { transferId: ID, choices: [[CONFLICTS[0].id, "here"], [CONFLICTS[1].id, "there"]], password: "first pw" }],
    ["pair_resolve", { transferId: ID, choices: [[CONFLICTS[0].id, "here"]], password: "second pw" }],
  ]);
  assert.equal(seen.outcomes.length, 3);
  assert.deepEqual(seen.dialogs, [CONFLICTS.map((c) => c.id), [CONFLICTS[0].id]]);
});

test("later, a cancelled password and giving up after a failure leave the conflicts open, never forgotten", async () => {
  const reply = { transfer_id: ID, conflicts: CONFLICTS };
  const cases = [
    { name: "later", script: { picks: [null] }, resolves: 0 },
    { name: "no password", script: { picks: [{}], passwords: [null] }, resolves: 0 },
    { name: "gave up", script: { picks: [{}], passwords: ["wrong"], retries: [false] }, resolves: 1 },
    { name: "retried then gave up", script: { picks: [{}], passwords: ["wrong", "still wrong"], retries: [true, false] }, resolves: 2 },
  ];
  for (const c of cases) {
    const net = fakeTransport({ pair_resolve: () => { throw new Error("인증 또는 금고 무결성 검증에 실패했습니다"); } });
    const { ui } = scriptedUi(c.script);
    const open = [];
    await settleTransfer({ reply, call: net.call, ui: { ...ui, leftOpen: (r) => open.push(r) }, alive: () => true });
    assert.equal(net.names().filter((n) => n === "pair_resolve").length, c.resolves, c.name);
    assert.equal(net.names().includes("pair_forget"), false, c.name);
    assert.deepEqual(open, [reply], c.name);
  }
  assert.deepEqual([...openConflictIds(CONFLICTS)], CONFLICTS.map((c) => c.id));
  assert.deepEqual([...openConflictIds([{ kind: "field" }, null])], []);

  // A retry with the right password merges, and nothing is left open.
  const ok = { transfer_id: ID, conflicts: [] };
  let tries = 0;
  const net = fakeTransport({ pair_resolve: () => { tries += 1; if (tries === 1) throw new Error("x"); return ok; } });
  const { ui, seen } = scriptedUi({ picks: [{}], passwords: ["wrong", "right"], retries: [true] });
  const open = [];
  await settleTransfer({ reply, call: net.call, ui: { ...ui, leftOpen: (r) => open.push(r) }, alive: () => true });
  assert.deepEqual(net.names(), ["pair_resolve", "pair_resolve"]);
  assert.deepEqual(seen.outcomes.at(-1), ok);
  assert.deepEqual(open, [null]);
});

test("each side of a conflict says how and when it changed, never a value", () => {
  const when = (ms) => `@${ms}`;
  const cases = [
    [{ id: "a", kind: "field", here: "API 키", there: "API 키", here_change: "edited", here_at: 1000, there_change: "edited", there_at: 2000 },
      "@1000에 고침", "@2000에 고침"],
    [{ id: "b", kind: "folder", here: "업무", there: "회사", here_change: "renamed", here_at: 5, there_change: "renamed", there_at: 6 },
      "@5에 이름을 바꿈", "@6에 이름을 바꿈"],
    [{ id: "c", kind: "record_deleted", here: "", there: "그룹", here_change: "deleted", here_at: 7, there_change: "edited", there_at: 8 },
      "@7에 지움", "@8에 고침"],
    // From an older reply without the sides, and a kind this page does not know.
    [{ id: "d", kind: "field", here: "x", there: "y" }, "고침", "고침"],
    [{ id: "e", kind: "field", here: "x", there: "y", here_change: "moved", here_at: 0, there_change: "deleted", there_at: -1 }, "고침", "지움"],
  ];
  for (const [conflict, here, there] of cases) {
    const view = conflictView(conflict, t, when);
    assert.equal(view.hereChange, here, conflict.id);
    assert.equal(view.thereChange, there, conflict.id);
  }
  // In the page's language, from the shipped catalog.
  const english = (key, values) => lookup(en, key, values);
  const view = conflictView(cases[1][0], english, when);
  assert.equal(view.hereChange, "Renamed @5");
  assert.equal(view.kindText, lookup(en, "양쪽에서 이 폴더 이름을 다르게 고쳤습니다."));
});

test("a failed receive says what failed and keeps of the typing what still counts", () => {
  const notFound = "이 코드로 내보내는 기기를 찾지 못했습니다. 먼저 코드의 숫자와 글자가 상대 기기에 보이는 것과 같은지 확인하세요. 코드가 맞다면 두 기기를 같은 Wi-Fi에 연결하고, 게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 쓰고, 방화벽의 로컬 네트워크 접근을 허용하세요.";
  const password = "마스터 비밀번호가 맞지 않습니다. 보내는 기기에서 새 코드를 받아 그 금고의 마스터 비밀번호와 함께 다시 적으세요.";
  const cases = [
    // A mistyped number reached no offer: the code is not spent; the message asks to check it first.
    [notFound, { code: "71-ABCDEFGH", password: "pw", spent: false }],
    ["불러오기 코드를 확인하세요", { code: "71-ABCDEFGH", password: "pw", spent: false }],
    // Letters that did not match: spent, but the password still counts.
    ["불러오기 코드가 맞지 않습니다", { code: "", password: "pw", spent: true }],
    // The password was the fault: both go.
    [password, { code: "", password: "", spent: true }],
    ["상대 기기에서 내보내기를 멈췄습니다. 이 기기는 금고를 받지 않았습니다.", { code: "", password: "pw", spent: true }],
  ];
  for (const [raw, kept] of cases) {
    assert.deepEqual(receiveRetry({ raw }, "71-ABCDEFGH", "pw"), kept, raw);
  }
  assert.ok(notFound.indexOf("코드") < notFound.indexOf("Wi-Fi"), "the code comes before the network");
  assert.ok(lookup(en, notFound).toLowerCase().indexOf("code") < lookup(en, notFound).indexOf("Wi-Fi"));
  assert.ok(/password/i.test(lookup(en, password)));
  assert.ok(/password/i.test(lookup(en, "상대 기기에서 적은 마스터 비밀번호가 이 금고의 것과 맞지 않습니다")));

  assert.equal(receiveModeText({ initialized: false }, t), "이 기기에는 금고가 없어 받은 금고가 이 기기의 금고가 됩니다.");
  assert.equal(receiveModeText(null, t), "이 기기에는 금고가 없어 받은 금고가 이 기기의 금고가 됩니다.");
  assert.equal(receiveModeText({ initialized: true }, t), "받은 금고를 이 기기의 금고에 합칩니다. 같은 금고여야 하며, 합치기 전에 이 기기의 금고를 백업합니다.");
});

test("an offer shows its progress and, closed while sending, still tells how it ended", async () => {
  const net = fakeTransport({ pair_start_offer: { code: "4821-K7PQ3MXD" } });
  const ended = [];
  const session = new OfferSession({ call: net.call, listen: net.listen, newId: () => ID, onEndedAfterClose: (p) => ended.push(p) });
  await session.start();
  net.emit(OFFER_PROGRESS_EVENT, { transfer_id: "other", stage: "sending", sent: 1, total: 2 });
  assert.equal(session.state.phase, "waiting");
  net.emit(OFFER_PROGRESS_EVENT, { transfer_id: ID, stage: "sending", sent: 1048576, total: 4194304 });
  assert.deepEqual(session.state, { phase: "sending", sent: 1048576, total: 4194304 });
  assert.equal(offerProgressText(session.state, t), "금고를 보내는 중입니다… 25%");
  net.emit(OFFER_PROGRESS_EVENT, { transfer_id: ID, stage: "opening", sent: 4194304, total: 4194304 });
  assert.equal(offerProgressText(session.state, t), "상대 기기가 받은 금고를 여는 중입니다.");

  session.close();
  await tick();
  assert.deepEqual(net.calls.at(-1), ["pair_cancel", { transferId: ID }]);
  assert.equal(net.listening(OFFER_DONE_EVENT), true, "the ending is still heard");
  const cancelled = { ok: false, message: "불러오기를 취소했습니다", transfer_id: ID };
  net.emit(OFFER_DONE_EVENT, cancelled);
  assert.deepEqual(ended, [cancelled]);
  assert.equal(net.listening(OFFER_DONE_EVENT), false);
  assert.deepEqual(offerEndedText(cancelled, t, tn), { kind: "ok", text: "내보내기를 멈췄습니다. 상대 기기는 금고를 받지 않았습니다." });
  assert.deepEqual(offerEndedText({ ok: false, message: "상대 기기가 연결을 닫았습니다", transfer_id: ID }, t, tn),
    { kind: "error", text: "상대 기기가 연결을 닫았습니다" });

  // Closed while only waiting: nothing happened, nothing more is heard.
  const idle = fakeTransport({ pair_start_offer: { code: "1-ABCDEFGH" } });
  const quiet = [];
  const waiting = new OfferSession({ call: idle.call, listen: idle.listen, newId: () => ID, onEndedAfterClose: (p) => quiet.push(p) });
  await waiting.start();
  waiting.close();
  assert.equal(idle.listening(OFFER_DONE_EVENT), false);
  assert.equal(idle.listening(OFFER_PROGRESS_EVENT), false);

  // After a failed ending a new code is made at once, except when the code ran out or this side cancelled.
  const renews = [
    [{ ok: false, message: "상대 기기에서 적은 마스터 비밀번호가 이 금고의 것과 맞지 않습니다" }, true],
    [{ ok: false, message: "불러오기 코드가 맞지 않습니다" }, true],
    [{ ok: false, message: "코드가 만료되었습니다. 다시 시도를 눌러 새 코드를 만드세요." }, false],
    [{ ok: false, message: "불러오기를 취소했습니다" }, false],
    [{ ok: true }, false],
    [null, false],
  ];
  for (const [payload, renew] of renews) assert.equal(offerRenews(payload), renew, JSON.stringify(payload));
});

test("both sides tell one result: the same counts, and no change claimed where none was made", () => {
  const merged = (counts, conflicts) => ({ ok: true, adopted: false, based: true, added: 0, updated: 0, removed: 0, conflicts, ...counts });
  const cases = [
    // receiver reply, offerer payload, receiver text, offerer message, offerer detail
    [{ added: 2, removed: 1 }, 0, "2개 추가, 1개 삭제", "상대 기기가 이 금고의 변경을 가져갔습니다.", "2개 추가, 1개 삭제"],
    [{}, 0, "바뀐 것이 없습니다.", "상대 기기에는 가져갈 변경이 없었습니다.", null],
    [{}, 2, "양쪽에서 바뀐 것 2개를 골라야 합니다.", "상대 기기에는 가져갈 변경이 없었습니다.", "양쪽에서 바뀐 것 2개는 상대 기기에서 고릅니다."],
    [{ updated: 1 }, 1, "1개 갱신", "상대 기기가 이 금고의 변경을 가져갔습니다.", "1개 갱신 · 양쪽에서 바뀐 것 1개는 상대 기기에서 고릅니다."],
  ];
  for (const [counts, open, receiverText, offerMessage, offerDetail] of cases) {
    const reply = { adopted: false, peer_notified: true, added: 0, updated: 0, removed: 0, ...counts, conflicts: CONFLICTS.slice(0, open) };
    assert.equal(pairSummary(reply, t, tn).text, receiverText);
    const view = offerDoneView(merged(counts, open), t, tn);
    assert.equal(view.message, offerMessage);
    assert.equal(view.detail, offerDetail);
  }
  // Not told: no claim that the vault was brought over beside "nothing changed".
  const untold = pairSummary({ adopted: false, peer_notified: false, added: 0, updated: 0, removed: 0, conflicts: [] }, t, tn);
  assert.equal(untold.text, "바뀐 것이 없습니다.");
  assert.equal(untold.warning.includes("불러왔"), false);
});

test("nothing continues once the vault locked", async () => {
  let open = true;
  const net = fakeTransport({ pair_resolve: { transfer_id: ID, conflicts: [] } });
  const { ui, seen } = scriptedUi({ picks: [{}], passwords: ["pw"] });
  const locking = { ...ui, showOutcome: async (reply) => { seen.outcomes.push(reply); open = false; } };
  await settleTransfer({ reply: { transfer_id: ID, conflicts: CONFLICTS }, call: net.call, ui: locking, alive: () => open });
  assert.deepEqual(net.calls, []);
  assert.deepEqual(seen.dialogs, []);
});
