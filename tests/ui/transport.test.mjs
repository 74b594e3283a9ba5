import { test } from "node:test";
import assert from "node:assert/strict";
import { CHANNEL_MISSING, NATIVE_EVENT, makeEvents, makeInvoke } from "../../ui/assets/lib/transport.js";

function scopeWith(handler) {
  const target = new EventTarget();
  target.webkit = { messageHandlers: { tamberlyn: { postMessage: handler } } };
  return target;
}

test("a command is one JSON message; the reply is JSON text", async () => {
  const sent = [];
  const invoke = makeInvoke(scopeWith(async (message) => {
    sent.push(message);
    return '{"initialized":false,"locked":true}';
  }));
  assert.deepEqual(await invoke("vault_status"), { initialized: false, locked: true });
  await invoke("unlock_vault", { password: "pw" });
  assert.deepEqual(sent.map((m) => JSON.parse(m)), [
    { cmd: "vault_status", args: {} },
    { cmd: "unlock_vault", args: { password: "pw" } },
  ]);
});

test("replies of every JSON kind, an id string included, decode", async () => {
  const replies = ['"0190a0e0-0000-7000-8000-000000000000"', "null", "3", "[]", ""];
  const invoke = makeInvoke(scopeWith(async () => replies.shift()));
  assert.equal(await invoke("add_record"), "0190a0e0-0000-7000-8000-000000000000");
  assert.equal(await invoke("lock_vault"), null);
  assert.equal(await invoke("set_all_fields_ai_access"), 3);
  assert.deepEqual(await invoke("list_folders"), []);
  assert.equal(await invoke("cancel_search"), null);
});

test("a rejection hands back the raw error string", async () => {
  const raw = '{"code":"unlock-throttled","message":"입력 시도가 반복되어 잠시 대기해야 합니다","retry_after_seconds":30}';
  const fromError = makeInvoke(scopeWith(async () => { throw new Error(raw); }));
  await assert.rejects(fromError("unlock_vault", { password: "x" }), (e) => e === raw);
  const fromString = makeInvoke(scopeWith(async () => { throw "앱을 종료하고 있습니다"; }));
  await assert.rejects(fromString("vault_status"), (e) => e === "앱을 종료하고 있습니다");
  await assert.rejects(makeInvoke(new EventTarget())("vault_status"), (e) => e === CHANNEL_MISSING);
});

test("events reach their listeners by name; a throwing listener does not stop the others", () => {
  const scope = new EventTarget();
  const events = makeEvents(scope);
  const got = [];
  events.listen("tamberlyn://vault-locked", () => { throw new Error("boom"); });
  const off = events.listen("tamberlyn://vault-locked", (p) => got.push(["locked", p]));
  events.listen("tamberlyn://pair-offer-done", (p) => got.push(["pair", p]));
  const original = console.error;
  console.error = () => {};
  try {
    scope.dispatchEvent(new CustomEvent(NATIVE_EVENT, { detail: { event: "tamberlyn://vault-locked", payload: null } }));
    scope.dispatchEvent(new CustomEvent(NATIVE_EVENT, { detail: { event: "tamberlyn://pair-offer-done", payload: { ok: true } } }));
    scope.dispatchEvent(new CustomEvent(NATIVE_EVENT, { detail: { payload: 1 } }));
    off();
    scope.dispatchEvent(new CustomEvent(NATIVE_EVENT, { detail: { event: "tamberlyn://vault-locked" } }));
  } finally {
    console.error = original;
  }
  assert.deepEqual(got, [["locked", null], ["pair", { ok: true }]]);
});
