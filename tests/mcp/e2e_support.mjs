// What the end-to-end tests of the MCP tools share: the skip checks, the SDK loaded from the
// test peers, a private home, and the host process that plays the application (one request
// line, one reply line).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import assert from "node:assert/strict";

export function loadSdk(peers) {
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

