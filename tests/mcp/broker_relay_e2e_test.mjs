// The MCP tools end to end with the real relay: the application core in a host process (real
// vault, broker runtime, keeper and server, the relay, the Secret Service keychain, the window's
// commands approving and denying), and the built bridge started by the official MCP TypeScript
// SDK's stdio client. Every message the client received and the bridge's standard error are
// searched for the secret value at the end.
//
// Usage: node broker_relay_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, or no session bus for the keychain).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import assert from "node:assert/strict";

const [hostPath, bridge, peers] = process.argv.slice(2).map((p) => path.resolve(p));
const modules = path.join(peers, "node_modules");
if (!existsSync(path.join(modules, "@modelcontextprotocol/sdk"))) {
  console.log("skipped: the MCP SDK is not installed (the npm registry could not be reached)");
  process.exit(77);
}
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log("skipped: no session bus, so no keychain for the connection's credential");
  process.exit(77);
}
const require = createRequire(path.join(modules, "peers.js"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");

const SECRET = "tmbl-e2e-" + Math.random().toString(36).slice(2) + "-Zq9";
const PASSWORD = "Vq7-lattice-ferrous-orbit-e2e-91";
const home = mkdtempSync(path.join(tmpdir(), "tmbl-mcp-e2e-"));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data") };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The application: one request line, one reply line.
class Host {
  constructor() {
    this.child = spawn(hostPath, [], { env, stdio: ["pipe", "pipe", "inherit"] });
    this.waiting = new Map();
    this.next = 1;
    this.ready = new Promise((resolve, reject) => {
      this.child.on("error", reject);
      readline.createInterface({ input: this.child.stdout }).on("line", (line) => {
        const m = JSON.parse(line);
        if (m.ready) return resolve(m);
        this.waiting.get(m.id)?.(m);
        this.waiting.delete(m.id);
      });
    });
  }
  send(message) {
    const id = this.next++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.child.stdin.write(JSON.stringify({ id, ...message }) + "\n");
    });
  }
  async command(name, args = {}) {
    const r = await this.send({ command: name, args });
    assert.ok(r.ok, `${name}: ${JSON.stringify(r.reply)}`);
    return r.reply;
  }
  async seen(action) {
    return (await this.send({ host: "requests" })).reply.filter(([a]) => a === action);
  }
  // Waits for a run under an id not seen before; gives that id.
  async newRun() {
    this.known ??= new Set();
    const id = await until("a new run at the application", async () =>
      (await this.seen("run")).map(([, i]) => i).find((i) => !this.known.has(i)));
    this.known.add(id);
    return id;
  }
  close() {
    this.child.stdin.end();
    return new Promise((r) => this.child.on("close", r));
  }
}

async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const host = new Host();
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
