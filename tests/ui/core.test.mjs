import { test } from "node:test";
import assert from "node:assert/strict";

// The page's channel, as the host provides it.
const replies = new Map();
globalThis.webkit = {
  messageHandlers: {
    tamberlyn: {
      postMessage: async (text) => {
        const { cmd } = JSON.parse(text);
        const [kind, value] = replies.get(cmd) ?? ["error", "unknown"];
        if (kind === "error") throw new Error(value);
        return value;
      },
    },
  },
};
const { CommandError, call, guard, localizer, setStatus, state } = await import("../../ui/assets/lib/core.js");

test("call resolves with the reply and turns a rejection into the shown sentence", async () => {
  await localizer.setLanguage("en", null);
  replies.set("vault_status", ["ok", '{"initialized":true,"locked":false}']);
  replies.set("unlock_vault", ["error", '{"code":"authentication-failed","message":"인증 또는 금고 무결성 검증에 실패했습니다"}']);
  assert.deepEqual(await call("vault_status"), { initialized: true, locked: false });
  await assert.rejects(call("unlock_vault", { password: "x" }), (e) =>
    e instanceof CommandError
      && e.message === "Authentication or the vault integrity check failed"
      && e.raw.startsWith('{"code":"authentication-failed"'));
});

test("a guard goes stale on a lock, a cleared UI or a newer render", () => {
  setStatus({ initialized: true, locked: false });
  const g = guard();
  assert.equal(g.ui(), true);
  state.renderGen += 1;
  assert.equal(g.ui(), true, "a newer render does not void a UI-generation guard");
  assert.equal(g.render(), false);
  const h = guard();
  setStatus({ initialized: true, locked: true });
  assert.equal(h.ui(), false, "a locked vault voids every reply");
  setStatus({ initialized: true, locked: false });
  assert.equal(h.ui(), true);
  state.uiGen += 1;
  assert.equal(h.ui(), false);
  assert.equal(h.render(), false);
});
