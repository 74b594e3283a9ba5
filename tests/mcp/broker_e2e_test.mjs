// The MCP tools end to end: the application core in a host process (real vault, broker
// runtime, keeper and server, the Secret Service keychain, the window's commands), the built
// bridge started by the official MCP TypeScript SDK's stdio client, and a scripted relay behind
// the broker (the approval resends, stop, results and cancellation, timed by the test). Every message the client received and the bridge's standard error are searched for
// the secret value at the end.
//
// Usage: node broker_e2e_test.mjs HOST BRIDGE PEERS_DIR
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
    this.child = spawn(hostPath, ["--scripted"], { env, stdio: ["pipe", "pipe", "inherit"] });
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
  const call = async (name, args, options) => {
    const r = await client.callTool({ name, arguments: args }, undefined, options);
    assert.equal(r.isError, false);
    return JSON.parse(r.content[0].text);
  };
  const runArgs = (cwd) => ({ field_id: field.handle, program: "/usr/bin/env", cwd, env_name: "API_KEY" });

  // The connection check.
  const status = await call("tamberlyn_status", {});
  assert.equal(status.code, "OK", JSON.stringify(status));
  assert.deepEqual(status.connection, { registration_id: connection, state: "approved" });

  // A run that needs approval: the call waits, resending, until the user approves in the window.
  const pending = call("tamberlyn_run", runArgs("/tmp"));
  const firstId = await host.newRun();
  await sleep(3500);  // at least one resend
  await host.send({ host: "decide", approve: true });
  const accepted = await pending;
  assert.equal(accepted.code, "ACCEPTED", JSON.stringify(accepted));
  const sent = (await host.seen("run")).filter(([, id]) => id === firstId);
  assert.ok(sent.length >= 2, "resent while pending");
  assert.equal(accepted.request_id, firstId, "every resend under one id");
  // Time-ordered by the application's clock: a version 7 id.
  assert.equal(accepted.request_id[14], "7");

  // The outcome: the redacted log.
  await host.send({ host: "finish", log: "API_KEY=***\n" });
  const done = await call("tamberlyn_result", { attempt_id: accepted.request_id });
  assert.equal(done.outcome, "COMPLETED", JSON.stringify(done));
  assert.ok(done.tool_result.log.includes("API_KEY=***"));

  // Stop during a run, then its result.
  const long = call("tamberlyn_run", runArgs("/var/tmp"));
  await host.newRun();
  await host.send({ host: "decide", approve: true });
  const running = await long;
  assert.equal(running.code, "ACCEPTED");
  const stopped = await call("tamberlyn_stop", { attempt_id: running.request_id });
  assert.equal(stopped.code, "OK", JSON.stringify(stopped));
  const after = await call("tamberlyn_result", { attempt_id: running.request_id, wait_seconds: 5 });
  assert.equal(after.outcome, "FAILED", JSON.stringify(after));
  assert.ok(after.tool_result.log.includes("stopped"));

  // A denied approval.
  const denying = call("tamberlyn_run", runArgs("/"));
  await host.newRun();
  await host.send({ host: "decide", approve: false });
  const denied = await denying;
  assert.equal(denied.code, "DENIED", JSON.stringify(denied));
  assert.equal(denied.reason, "access_denied");

  // Cancelling a call ends its task: no resend after the cancellation.
  const controller = new AbortController();
  const cancelled = call("tamberlyn_run", runArgs("/usr"), { signal: controller.signal })
    .then((r) => r, (e) => e);
  await host.newRun();
  controller.abort();
  const before = (await host.seen("run")).length;
  assert.ok((await cancelled) instanceof Error, "the cancelled call was answered");
  await sleep(3500);
  assert.equal((await host.seen("run")).length, before, "resent after the cancellation");

  // A locked vault: the status check and the run's clock query answer LOCKED.
  await host.command("lock_vault");
  const lockedStatus = await call("tamberlyn_status", {});
  assert.equal(lockedStatus.code, "LOCKED", JSON.stringify(lockedStatus));
  const lockedRun = await call("tamberlyn_run", runArgs("/tmp"));
  assert.equal(lockedRun.code, "LOCKED", JSON.stringify(lockedRun));
  assert.equal(lockedRun.request_id[14], "4");

  // The value never reached the client or the bridge's output.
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
