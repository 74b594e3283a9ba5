// The bridge as the official MCP TypeScript SDK and ajv meet it: the raw tools/list compared
// byte for byte with the golden fixture, every input schema compiled with ajv's draft 2020-12
// build and tried on sample arguments (which the bridge's own readers must judge the same
// way), a session of the SDK's client (initialize, ping, the tool list, tool calls), and a
// session in which bad lines (one not JSON, one over 65,536 bytes) are answered and the next
// tool call still works.
//
// Usage: node mcp_sdk_test.mjs BRIDGE PEERS_DIR GOLDEN_FIXTURE
// Exit status: 0 passed, 1 failed, 77 the npm packages are not installed (skipped).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import assert from "node:assert/strict";

const [bridge, peers, goldenPath] = process.argv.slice(2).map((p) => path.resolve(p));
const modules = path.join(peers, "node_modules");
if (!existsSync(path.join(modules, "@modelcontextprotocol/sdk")) || !existsSync(path.join(modules, "ajv"))) {
  console.log("skipped: the MCP SDK and ajv are not installed (the npm registry could not be reached)");
  process.exit(77);
}
const require = createRequire(path.join(modules, "peers.js"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport, getDefaultEnvironment } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { McpError } = require("@modelcontextprotocol/sdk/types.js");
const Ajv2020 = require("ajv/dist/2020.js");

const CONNECTION = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e";
const V7 = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e";
const FIELD = "11111111-2222-4333-8444-555555555555";

// One raw exchange: the lines written, the bridge's output lines once it exits.
function exchange(lines) {
  return new Promise((resolve, reject) => {
    const child = spawn(bridge, ["mcp", "--connection", CONNECTION], { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (d) => (out += d));
    child.on("error", reject);
    child.on("close", (code) => resolve({ code, lines: out.split("\n").filter((l) => l !== "") }));
    child.stdin.end(lines.map((l) => l + "\n").join(""));
  });
}

async function goldenToolsList() {
  const init = { jsonrpc: "2.0", id: 0, method: "initialize",
                 params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "golden", version: "1" } } };
  const { code, lines } = await exchange([JSON.stringify(init), '{"jsonrpc":"2.0","id":1,"method":"tools/list"}']);
  assert.equal(code, 0);
  const reply = lines.find((l) => l.startsWith('{"jsonrpc":"2.0","id":1,'));
  assert.ok(reply, "tools/list answered");
  const prefix = '{"jsonrpc":"2.0","id":1,"result":';
  assert.ok(reply.startsWith(prefix) && reply.endsWith("}"));
  const result = reply.slice(prefix.length, -1);
  const golden = JSON.stringify(JSON.parse(readFileSync(goldenPath, "utf8")));
  if (result !== golden) {
    let i = 0;
    while (i < result.length && result[i] === golden[i]) i++;
    assert.fail(`tools/list differs from the fixture at byte ${i}:\n  got    ${result.slice(Math.max(0, i - 80), i + 80)}\n  wanted ${golden.slice(Math.max(0, i - 80), i + 80)}`);
  }
  return JSON.parse(result).tools;
}

// Per tool: arguments the schema accepts and arguments it refuses.
const SAMPLES = {
  tamberlyn_fields: { accept: [{}, { request_id: null }, { request_id: "x" }], refuse: [{ request_id: 5 }, { extra: 1 }] },
  tamberlyn_operations: { accept: [{}, { after: FIELD, request_id: null }], refuse: [{ after: 1 }, { cursor: "x" }] },
  tamberlyn_project: {
    accept: [{ project_id: FIELD, operation: { action: "read", path: "README.md" } },
             { project_id: FIELD, operation: { action: "write", path: "a", content: "b" }, request_id: FIELD },
             { project_id: FIELD, operation: { action: "stop", attempt_id: V7, dry_run: true } }],
    refuse: [{ project_id: FIELD }, { project_id: FIELD, operation: { path: "a" } },
             { project_id: FIELD, operation: { action: "delete", path: "a" } },
             { project_id: FIELD, operation: { action: "read" } },
             { project_id: FIELD, operation: '{"action":"read","path":"a"}' }],
  },
  tamberlyn_projects: { accept: [{}, { anything: 1 }], refuse: [] },
  tamberlyn_read_shared_field: { accept: [{ field_id: FIELD, revision: FIELD }, { field_id: FIELD, revision: FIELD, offset: 8192 }],
                                 refuse: [{ field_id: FIELD }, { field_id: FIELD, revision: FIELD, offset: -1 }, { field_id: FIELD, revision: FIELD, offset: 1.5 }] },
  tamberlyn_result: { accept: [{ attempt_id: V7 }, { attempt_id: V7, wait_seconds: 0 }, { attempt_id: V7, wait_seconds: null }],
                      refuse: [{}, { attempt_id: V7, wait_seconds: "5" }, { attempt_id: V7, wait: 5 }] },
  tamberlyn_run: {
    accept: [{ program: "/bin/true", cwd: "/" },
             { field_id: FIELD, env_name: "API_KEY", program: "/usr/bin/env", cwd: "/tmp", args: ["-0"], session: false,
               bindings: [{ field_id: FIELD, env_name: "OTHER", carrier: "proxy", hosts: ["api.github.com"] }], carrier: null, hosts: [] }],
    refuse: [{ program: "/bin/true" }, { program: "/bin/true", cwd: "/", session: "yes" },
             { program: "/bin/true", cwd: "/", bindings: [{ field_id: FIELD }] },
             { program: "/bin/true", cwd: "/", bindings: [{ field_id: FIELD, env_name: "A", via: "env" }] },
             { program: "/bin/true", cwd: "/", env: "A" }],
  },
  tamberlyn_send: {
    accept: [{ field_id: FIELD, method: "GET", url: "https://api.github.com/user", headers: [{ name: "Authorization", value: "Bearer {{tmbl}}" }], wait_seconds: 10 }],
    refuse: [{ field_id: FIELD, method: "GET" }, { field_id: FIELD, method: "GET", url: "u", headers: [{ name: "a" }] },
             { field_id: FIELD, method: "GET", url: "u", wait_seconds: -1 }],
  },
  tamberlyn_shared_fields: { accept: [{}, { after: FIELD }], refuse: [{ after: [] }] },
  tamberlyn_status: { accept: [{}], refuse: [] },
  tamberlyn_stop: { accept: [{ attempt_id: V7 }], refuse: [{}, { attempt_id: 7 }] },
};

function compileSchemas(tools) {
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: true });
  // The schemas' integer formats, checked for what they say.
  ajv.addFormat("uint", { type: "number", validate: (n) => Number.isSafeInteger(n) && n >= 0 });
  ajv.addFormat("uint64", { type: "number", validate: (n) => Number.isInteger(n) && n >= 0 });
  const validators = {};
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object", tool.name);
    validators[tool.name] = ajv.compile(tool.inputSchema);
  }
  assert.deepEqual(Object.keys(validators).sort(), Object.keys(SAMPLES).sort());
  for (const [name, { accept, refuse }] of Object.entries(SAMPLES)) {
    for (const a of accept) assert.ok(validators[name](a), `${name} schema refuses ${JSON.stringify(a)}: ${JSON.stringify(validators[name].errors)}`);
    for (const r of refuse) assert.ok(!validators[name](r), `${name} schema accepts ${JSON.stringify(r)}`);
  }
  // The tools without arguments take any object, and nothing else.
  assert.ok(!validators.tamberlyn_status([]));
}

// The SDK's own environment for a server, with a runtime folder that holds no session bus: the
// keychain cannot be reached, whatever bus this machine has.
const noBus = mkdtempSync(path.join(os.tmpdir(), "tmbl-nobus-"));
const sdkEnvironment = { ...getDefaultEnvironment(), XDG_RUNTIME_DIR: noBus };

async function sdkSession() {
  const transport = new StdioClientTransport({ command: bridge, args: ["mcp", "--connection", CONNECTION],
                                               env: sdkEnvironment, stderr: "inherit" });
  const client = new Client({ name: "tamberlyn-sdk-test", version: "1.0.0" });
  await client.connect(transport);
  try {
    const info = client.getServerVersion();
    assert.equal(info.name, "tamberlyn");
    assert.equal(info.title, "Tamberlyn");
    assert.equal(info.version, "0.1.54");
    assert.equal(info.icons.length, 1);
    assert.equal(info.icons[0].mimeType, "image/png");
    assert.deepEqual(info.icons[0].sizes, ["32x32"]);
    assert.equal(Buffer.from(info.icons[0].src.replace("data:image/png;base64,", ""), "base64").length, 721);
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(client.getInstructions().split("\n").length, 6);

    assert.deepEqual(await client.ping(), {});
    const { tools } = await client.listTools();
    assert.equal(tools.length, 11);
    assert.equal(tools[0].name, "tamberlyn_fields");
    assert.equal(tools[10].name, "tamberlyn_stop");

    // With no keychain to read the credential from: the status check's answer says so, as an
    // ordinary result.
    const status = await client.callTool({ name: "tamberlyn_status" });
    assert.equal(status.isError, false);
    assert.equal(status.content.length, 1);
    const receipt = JSON.parse(status.content[0].text);
    assert.deepEqual(Object.keys(receipt), ["protocol", "request_id", "action", "code", "reason", "detail", "connection"]);
    assert.equal(receipt.protocol, 5);
    assert.equal(receipt.action, "status");
    assert.equal(receipt.code, "UNAVAILABLE");
    assert.equal(receipt.reason, "keychain_unavailable");
    assert.deepEqual(receipt.connection, { registration_id: CONNECTION, state: "unknown" });

    // The bridge's readers judge every sample as the published schema does.
    for (const [name, { accept, refuse }] of Object.entries(SAMPLES)) {
      for (const args of accept) {
        const r = await client.callTool({ name, arguments: args });
        assert.equal(r.isError, false, `${name} ${JSON.stringify(args)}`);
        const code = JSON.parse(r.content[0].text).code;
        assert.ok(["UNAVAILABLE", "INVALID_REQUEST"].includes(code), `${name} answered ${code}`);
      }
      for (const args of refuse) {
        await assert.rejects(client.callTool({ name, arguments: args }), (e) =>
          e instanceof McpError && e.code === -32602 && e.message.includes("failed to deserialize parameters: "),
          `${name} accepted ${JSON.stringify(args)}`);
      }
    }
    await assert.rejects(client.callTool({ name: "tamberlyn_nothing" }),
                         (e) => e instanceof McpError && e.code === -32602 && e.message.includes("tool not found"));
  } finally {
    await client.close();
  }
}

// The bridge over stdio for the SDK's client, with raw bytes written in between and the
// answers with a null id (which no request of the client awaits) kept apart.
class RawStdioTransport {
  constructor(args) {
    this.args = args;
    this.nullAnswers = [];
    this.waiters = [];
    this.stderr = "";
  }
  async start() {
    this.child = spawn(bridge, this.args, { env: sdkEnvironment, stdio: ["pipe", "pipe", "pipe"] });
    this.exited = new Promise((resolve) => this.child.on("close", (code) => resolve(code)));
    this.child.stderr.setEncoding("utf8");
    this.child.stderr.on("data", (d) => (this.stderr += d));
    let buffer = "";
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (d) => {
      buffer += d;
      for (let lf = buffer.indexOf("\n"); lf >= 0; lf = buffer.indexOf("\n")) {
        const message = JSON.parse(buffer.slice(0, lf));
        buffer = buffer.slice(lf + 1);
        if (message.id === null) {
          this.nullAnswers.push(message.error);
          for (const wake of this.waiters.splice(0)) wake();
        } else {
          this.onmessage?.(message);
        }
      }
    });
  }
  async send(message) {
    this.child.stdin.write(JSON.stringify(message) + "\n");
  }
  writeRaw(text) {
    this.child.stdin.write(text);
  }
  async nullAnswer(count) {
    while (this.nullAnswers.length < count) await new Promise((resolve) => this.waiters.push(resolve));
    return this.nullAnswers[count - 1];
  }
  async close() {
    this.child.stdin.end();
    this.exitCode = await this.exited;
    this.onclose?.();
  }
}

async function badLinesSession() {
  const transport = new RawStdioTransport(["mcp", "--connection", CONNECTION]);
  const client = new Client({ name: "tamberlyn-bad-lines", version: "1.0.0" });
  await client.connect(transport);
  const statusAnswered = async () => {
    const r = await client.callTool({ name: "tamberlyn_status" });
    assert.equal(r.isError, false);
    assert.equal(JSON.parse(r.content[0].text).action, "status");
  };

  transport.writeRaw("{this is not json\n");
  assert.deepEqual(await transport.nullAnswer(1),
                   { code: -32700, message: "Parse error: the line is not a JSON-RPC message" });
  await statusAnswered();

  // A project write of a 70 KB file: a line over the limit, its id written after the
  // arguments. The bridge answers it under that id, so the call fails at once with the limit
  // named (an unmatched answer would leave it to the SDK's own time-out, -32001); the session
  // goes on.
  const write = client.callTool({ name: "tamberlyn_project", arguments: {
    project_id: FIELD, operation: { action: "write", path: "notes.txt", content: "x".repeat(70_000) } } });
  await assert.rejects(write, (e) => e instanceof McpError && e.code === -32600 &&
                                     e.message.includes("longer than 65536 bytes"));
  assert.equal(transport.nullAnswers.length, 1);
  await statusAnswered();

  await client.close();
  assert.equal(transport.exitCode, 0);
  const notes = transport.stderr.split("\n").filter((l) => l !== "");
  assert.equal(notes.length, 2, transport.stderr);
  assert.match(notes[0], /^MCP 입력 줄을 해석하지 못해 건너뛰었습니다 \(17바이트\)$/);
  assert.match(notes[1], /^MCP 입력 줄이 65,536바이트를 넘어 건너뛰었습니다 \(\d+바이트\)$/);
}

try {
  const tools = await goldenToolsList();
  compileSchemas(tools);
  await sdkSession();
  await badLinesSession();
  console.log("ok: golden tools/list, ajv 2020-12 schemas and samples, SDK session, bad lines");
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  rmSync(noBus, { recursive: true, force: true });
}
