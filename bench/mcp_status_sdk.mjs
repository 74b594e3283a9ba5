// tools/call tamberlyn_status through the bridge, as the official MCP TypeScript SDK's client
// makes it, against the same client calling a trivial tool of a minimal stdio MCP server written
// with the same SDK. The bridge talks to the application core of tests/mcp/host (real vault,
// broker server and relay; the credential in the session's keyring). For 1 and for 32 clients
// at once: each round, every client makes one call to its bridge, then one to its reference
// server (the order alternating between rounds); the broker's per-session window (60 requests a
// minute) is emptied between rounds, untimed. Each run reports the p50 of both and their ratio.
//
// Run as (a session bus with an unlocked keyring holds the connection's credential):
//   dbus-run-session -- sh -c 'echo -n x | gnome-keyring-daemon --unlock --components=secrets \
//       >/dev/null; node bench/mcp_status_sdk.mjs build/dev [RUNS] [ROUNDS]'
// With --reference-server PEERS the script is the reference server itself.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Host } from "../tests/mcp/e2e_support.mjs";

const self = fileURLToPath(import.meta.url);

function sdk(peers) {
  const require = createRequire(path.join(peers, "node_modules", "peers.js"));
  return {
    Client: require("@modelcontextprotocol/sdk/client/index.js").Client,
    StdioClientTransport: require("@modelcontextprotocol/sdk/client/stdio.js").StdioClientTransport,
    McpServer: require("@modelcontextprotocol/sdk/server/mcp.js").McpServer,
    StdioServerTransport: require("@modelcontextprotocol/sdk/server/stdio.js").StdioServerTransport,
  };
}

async function referenceServer(peers) {
  const { McpServer, StdioServerTransport } = sdk(peers);
  const server = new McpServer({ name: "reference", version: "1.0.0" });
  server.tool("trivial", "Answers at once.", async () => ({ content: [{ type: "text", text: "{}" }] }));
  await server.connect(new StdioServerTransport());
}

const p50 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const build = path.resolve(process.argv[2] ?? "build/dev");
  const runs = Number(process.argv[3] ?? 5);
  const rounds = Number(process.argv[4] ?? 60);
  const peers = path.join(build, "test-peers");
  const { Client, StdioClientTransport } = sdk(peers);
  const home = mkdtempSync(path.join(tmpdir(), "tmbl-bench-status-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data") };
  const host = new Host(path.join(build, "tests", "mcp_broker_host"), [], env);
  const clients = [];
  try {
    await host.ready;
    await host.command("initialize_vault", { password: "Vq7-lattice-ferrous-orbit-bench-91", displayName: "b" });
    const connection = await host.command("connect_ai", { clientName: "bench" });
    const open = async (command, args) => {
      const client = new Client({ name: "bench", version: "1.0.0" });
      await client.connect(new StdioClientTransport({ command, args, env, stderr: "inherit" }));
      clients.push(client);
      return client;
    };
    const bridge = path.join(build, "src", "bin", "tamberlyn-mcp");
    const results = [];
    for (const count of [1, 32]) {
      const pairs = [];
      for (let i = 0; i < count; i++) {
        pairs.push({ bridge: await open(bridge, ["mcp", "--connection", connection]),
                     reference: await open(process.execPath, [self, "--reference-server", peers]) });
      }
      const timed = async (call) => {
        const t = process.hrtime.bigint();
        await call();
        return Number(process.hrtime.bigint() - t) / 1e6;
      };
      const status = (c) => timed(async () => {
        const r = await c.callTool({ name: "tamberlyn_status" });
        const code = JSON.parse(r.content[0].text).code;
        if (code !== "OK") throw new Error(`status answered ${r.content[0].text}`);
      });
      const trivial = (c) => timed(() => c.callTool({ name: "trivial" }));
      const runStatus = () => Promise.all(pairs.map((p) => status(p.bridge)));
      const runTrivial = () => Promise.all(pairs.map((p) => trivial(p.reference)));
      for (let run = 0; run < runs; run++) {
        const ours = [], theirs = [];
        for (let round = 0; round < rounds + 5; round++) {
          await host.send({ host: "reset_window" });
          const statusFirst = round % 2 === 0;
          const a = await (statusFirst ? runStatus() : runTrivial());
          const b = await (statusFirst ? runTrivial() : runStatus());
          if (round < 5) continue;  // warm-up
          ours.push(...(statusFirst ? a : b));
          theirs.push(...(statusFirst ? b : a));
        }
        results.push({ clients: count, run: run + 1, status_p50_ms: p50(ours),
                       reference_p50_ms: p50(theirs), ratio: p50(ours) / p50(theirs) });
        const r = results.at(-1);
        console.log(`${String(count).padStart(2)} clients, run ${r.run}: status p50 ` +
                    `${r.status_p50_ms.toFixed(3)} ms, reference p50 ${r.reference_p50_ms.toFixed(3)} ms, ` +
                    `ratio ${r.ratio.toFixed(2)}`);
      }
      for (const p of pairs) await Promise.all([p.bridge.close(), p.reference.close()]);
      clients.length = 0;
    }
  } finally {
    await Promise.all(clients.map((c) => c.close().catch(() => {})));
    await host.close();
    rmSync(home, { recursive: true, force: true });
  }
}

if (process.argv[2] === "--reference-server") await referenceServer(process.argv[3]);
else await main();
