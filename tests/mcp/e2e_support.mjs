// What the end-to-end tests of the MCP tools share: the skip checks, the SDK loaded from the
// test peers, a private home, the host process that plays the application (one request line,
// one reply line), and a session of a vault, a connection and the bridge under the SDK's client.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import assert from "node:assert/strict";

// Without `needBus` the caller starts a session bus of its own later.
export function loadSdk(peers, { needBus = true } = {}) {
  const modules = path.join(peers, "node_modules");
  if (!existsSync(path.join(modules, "@modelcontextprotocol/sdk"))) {
    console.log("skipped: the MCP SDK is not installed (the npm registry could not be reached)");
    process.exit(77);
  }
  if (needBus && !process.env.DBUS_SESSION_BUS_ADDRESS) {
    console.log("skipped: no session bus, so no keychain for the connection's credential");
    process.exit(77);
  }
  const require = createRequire(path.join(modules, "peers.js"));
  const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
  const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
  return { Client, StdioClientTransport };
}

export const SECRET = "tmbl-e2e-" + Math.random().toString(36).slice(2) + "-Zq9";
export const PASSWORD = "Vq7-lattice-ferrous-orbit-e2e-91";
export function privateHome() {
  const home = mkdtempSync(path.join(tmpdir(), "tmbl-mcp-e2e-"));
  return { home, env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data") } };
}
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The application.
export class Host {
  constructor(hostPath, args, env) {
    this.child = spawn(hostPath, args, { env, stdio: ["pipe", "pipe", "inherit"] });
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

export async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}


// One vault holding SECRET in an AI-enabled field, a connection for it, and the bridge started
// for that connection by the SDK's stdio client. Every message the client receives and the
// bridge's standard error are kept, to be searched for the value.
export class Session {
  // `moreEnv` (home) gives variables to add to the private home's environment.
  constructor(sdk, hostPath, hostArgs, bridge, moreEnv = () => ({})) {
    this.sdk = sdk;
    this.bridge = bridge;
    ({ home: this.home, env: this.env } = privateHome());
    Object.assign(this.env, moreEnv(this.home));
    this.host = new Host(hostPath, hostArgs, this.env);
    this.received = [];
    this.bridgeErr = "";
  }
  async open() {
    const host = this.host;
    await host.ready;
    await host.command("initialize_vault", { password: PASSWORD, displayName: "e2e" });
    await host.command("add_record", {
      label: "Deploy", fields: [{ label: "API key", value: SECRET, aiEnabled: true }],
    });
    const records = await host.command("list_records");
    this.field = records.flatMap((r) => r.fields).find((f) => f.label === "API key");
    assert.ok(this.field, JSON.stringify(records));
    this.connection = await host.command("connect_ai", { clientName: "e2e" });

    const transport = new this.sdk.StdioClientTransport({
      command: this.bridge, args: ["mcp", "--connection", this.connection], env: this.env,
      stderr: "pipe",
    });
    transport.stderr.on("data", (d) => (this.bridgeErr += d));
    this.client = new this.sdk.Client({ name: "tamberlyn-e2e", version: "1.0.0" });
    await this.client.connect(transport);
    const onmessage = transport.onmessage;
    transport.onmessage = (m) => { this.received.push(JSON.stringify(m)); onmessage(m); };
  }
  // A tool call answered with text; gives that text read as JSON.
  async call(name, args, options) {
    const r = await this.client.callTool({ name, arguments: args }, undefined, options);
    assert.equal(r.isError, false);
    return JSON.parse(r.content[0].text);
  }
  // The window's approval card (real relay): waits for it, then the user's decision.
  async decide(approve) {
    const card = await until("an approval card", async () => {
      const pending = await this.host.command("pending_ai_approvals");
      return (Array.isArray(pending) ? pending : pending.approvals ?? pending.requests ?? [])[0];
    });
    await this.host.command("resolve_ai_approval", { id: card.id, approve });
  }
  assertValueHidden() {
    for (const m of this.received) assert.ok(!m.includes(SECRET), `the value reached the client: ${m}`);
    assert.ok(!this.bridgeErr.includes(SECRET), "the value reached the bridge's standard error");
  }
  report(error) {
    console.error(error);
    if (this.bridgeErr) console.error("bridge stderr:\n" + this.bridgeErr);
  }
  // Opens the session, runs the test's body, and checks that no message held the value; a
  // failure is reported with the bridge's standard error and fails the process. The session is
  // closed either way.
  async run(body) {
    try {
      await this.open();
      await body();
      this.assertValueHidden();
      console.log(`ok: ${this.received.length} messages, none with the value`);
    } catch (e) {
      this.report(e);
      process.exitCode = 1;
    } finally {
      await this.close();
    }
  }
  async close() {
    await this.client?.close().catch(() => {});
    await this.host.close();
    rmSync(this.home, { recursive: true, force: true });
  }
}
