// An MCP client session of the official TypeScript SDK over the bridge, driven line by line:
// each line on stdin is {"tool": name, "arguments": {...}}, each answer one line on stdout,
// {"ok": result} or {"error": message}. It ends when stdin ends.
//
// Usage: node ai_sdk_client.mjs PEERS_DIR BRIDGE ARG...   (exit 77 when the SDK is missing)
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import readline from "node:readline";

const [peers, bridge, ...bridgeArgs] = process.argv.slice(2);
const modules = path.join(path.resolve(peers), "node_modules");
if (!existsSync(path.join(modules, "@modelcontextprotocol/sdk"))) {
  console.log(JSON.stringify({ skipped: "the MCP SDK is not installed" }));
  process.exit(77);
}
const require = createRequire(path.join(modules, "peers.js"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");

// The bridge reads its credential from the session's Secret Service: it needs the whole
// environment, not the SDK's short default list.
const transport = new StdioClientTransport({ command: bridge, args: bridgeArgs, env: { ...process.env }, stderr: "inherit" });
const client = new Client({ name: "tamberlyn-window-test", version: "1.0.0" });
await client.connect(transport);
console.log(JSON.stringify({ ready: client.getServerVersion()?.name ?? null }));

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (line.trim() === "") continue;
  try {
    const { tool, arguments: args } = JSON.parse(line);
    // Approval waits for a person: no request timeout of the SDK's own may end it first.
    const result = await client.callTool({ name: tool, arguments: args ?? {} }, undefined, { timeout: 600_000, resetTimeoutOnProgress: true });
    console.log(JSON.stringify({ ok: result }));
  } catch (error) {
    console.log(JSON.stringify({ error: String(error?.message ?? error) }));
  }
}
await client.close();
