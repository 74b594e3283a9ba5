// The MCP tools end to end with the real relay: the application core in a host process (real
// vault, broker runtime, keeper and server, the relay, the Secret Service keychain, the window's
// commands approving and denying), and the built bridge started by the official MCP TypeScript
// SDK's stdio client. Every message the client received and the bridge's standard error are
// searched for the secret value at the end.
//
// Usage: node broker_relay_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, or no session bus for the keychain).
import { rmSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { Host, PASSWORD, SECRET, loadSdk, privateHome, sleep, until } from "./e2e_support.mjs";

const [hostPath, bridge, peers] = process.argv.slice(2).map((p) => path.resolve(p));
const { Client, StdioClientTransport } = loadSdk(peers);
const { home, env } = privateHome();
const host = new Host(hostPath, [], env);
let client;
let bridgeErr = "";
const received = [];
try {
  await host.ready;
  await host.command("initialize_vault", { password: PASSWORD, displayName: "e2e" });
  await host.command("add_record", {
    label: "Deploy", fields: [{ label: "API key", value: SECRET, aiEnabled: true }],
  });
  const records = await host.command("list_records");
  const field = records.flatMap((r) => r.fields).find((f) => f.label === "API key");
  assert.ok(field, JSON.stringify(records));
  const connection = await host.command("connect_ai", { clientName: "e2e" });

  const transport = new StdioClientTransport({
    command: bridge, args: ["mcp", "--connection", connection], env, stderr: "pipe",
  });
  transport.stderr.on("data", (d) => (bridgeErr += d));
  client = new Client({ name: "tamberlyn-e2e", version: "1.0.0" });
  await client.connect(transport);
  const onmessage = transport.onmessage;
  transport.onmessage = (m) => { received.push(JSON.stringify(m)); onmessage(m); };
  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    assert.equal(r.isError, false);
    return JSON.parse(r.content[0].text);
  };
  const runArgs = (cwd, fieldId = field.handle) =>
    ({ field_id: fieldId, program: "/usr/bin/env", cwd, env_name: "API_KEY" });
  // The window's approval card: waits for it, then the user's decision.
  const decide = async (approve) => {
    const card = await until("an approval card", async () => {
      const pending = await host.command("pending_ai_approvals");
      return (Array.isArray(pending) ? pending : pending.approvals ?? pending.requests ?? [])[0];
    });
    await host.command("resolve_ai_approval", { id: card.id, approve });
  };

  const status = await call("tamberlyn_status", {});
  assert.equal(status.code, "OK", JSON.stringify(status));
  assert.deepEqual(status.connection, { registration_id: connection, state: "approved" });

  // /usr/bin/env with the value in API_KEY: approval in the window, then the redacted log.
  const pending = call("tamberlyn_run", runArgs("/tmp"));
  await decide(true);
  const accepted = await pending;
  assert.equal(accepted.code, "ACCEPTED", JSON.stringify(accepted));
  const done = await call("tamberlyn_result", { attempt_id: accepted.request_id });
  assert.ok(["COMPLETED", "FAILED"].includes(done.outcome), JSON.stringify(done));
  const log = JSON.stringify(done.tool_result ?? {});
  assert.ok(log.includes("***") || done.tool_result?.log_withheld, `redacted: ${log}`);

  // A denied approval.
  const denying = call("tamberlyn_run", runArgs("/"));
  await decide(false);
  const denied = await denying;
  assert.equal(denied.code, "DENIED", JSON.stringify(denied));
  assert.equal(denied.approval, "DENIED");
  assert.equal(denied.reason, "access_denied");

  // An unknown field.
  const unknown = await call("tamberlyn_run", runArgs("/tmp", "3f1c2b4a-5d6e-4c6a-9f2d-0190f5f48a8e"));
  assert.equal(unknown.code, "DENIED", JSON.stringify(unknown));
  assert.equal(unknown.reason, "access_denied");

  // A locked vault.
  await host.command("lock_vault");
  const locked = await call("tamberlyn_run", runArgs("/tmp"));
  assert.equal(locked.code, "LOCKED", JSON.stringify(locked));
  assert.equal((await call("tamberlyn_status", {})).code, "LOCKED");

  for (const m of received) assert.ok(!m.includes(SECRET), `the value reached the client: ${m}`);
  assert.ok(!bridgeErr.includes(SECRET), "the value reached the bridge's standard error");
  console.log(`ok: ${received.length} messages, none with the value`);
} catch (e) {
  console.error(e);
  if (bridgeErr) console.error("bridge stderr:\n" + bridgeErr);
  process.exitCode = 1;
} finally {
  await client?.close().catch(() => {});
  await host.close();
  rmSync(home, { recursive: true, force: true });
}
