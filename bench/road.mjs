// The assistant's whole road, timed against references in the same run: the MCP TypeScript SDK's
// stdio client talking to the built bridge (tamberlyn-mcp), which reaches the application core of
// tests/mcp/host (real vault, broker runtime and server, the real relay) over broker.sock, with
// the user's automatic approval on.
//
//   status, 1 client    tools/call tamberlyn_status, against the same SDK client calling the one
//                        tool of a minimal stdio MCP server made with the same SDK
//                        (road_reference_server.mjs): p50 of each and the ratio of the p50s
//   status, 32 clients  the same with 32 bridges (and 32 reference servers) called at once, each
//                        client on a thread of its own (as each assistant host is a process of its
//                        own), so that no client waits for another's turn on one event loop; the
//                        threads live in a child process, so that this one stays small and its
//                        spawn of /bin/true costs what a spawn costs
//   run                 a granted tamberlyn_run of /bin/true from tools/call until tamberlyn_result
//                        answers COMPLETED, against a direct spawn of /bin/true until it has exited;
//                        the overhead is the difference of each pair
//
// Every figure alternates its two sides sample by sample (which goes first alternates too), and
// the whole set is repeated for each round; each round prints its own line, the summary gives min
// and median over the rounds. The broker allows a session 60 requests a minute: the host empties
// that window between samples, untimed.
//
// Usage (bench/road wraps it in a session bus with an unlocked keyring):
//   node bench/road.mjs BUILD_DIR [--rounds N] [--status N] [--batches N] [--runs N]
import { fork, spawn } from "node:child_process";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { performance } from "node:perf_hooks";
import { Host, PASSWORD, loadSdk, privateHome } from "../tests/mcp/e2e_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const build = path.resolve(argv[0] ?? "build/dev");
const option = (name, fallback) => {
  const at = argv.indexOf(`--${name}`);
  return at >= 0 ? Number(argv[at + 1]) : fallback;
};
const ROUNDS = option("rounds", 5);
const STATUS_SAMPLES = option("status", 200);
const BATCHES = option("batches", 30);
const RUNS = option("runs", 10);
const CLIENTS = option("clients", 32);

const peers = path.join(build, "test-peers");
const sdk = loadSdk(peers);
const hostPath = path.join(build, "tests", "mcp_broker_host");
const bridge = path.join(build, "src", "bin", "tamberlyn-mcp");

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const quantile = (xs, q) => {
  const s = sorted(xs);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1)))];
};
const median = (xs) => quantile(xs, 0.5);
const fmt = (ms) => (ms >= 100 ? ms.toFixed(0) : ms >= 10 ? ms.toFixed(1) : ms.toFixed(2));

async function connect(command, args, env) {
  const transport = new sdk.StdioClientTransport({ command, args, env, stderr: "inherit" });
  const client = new sdk.Client({ name: "tamberlyn-road-bench", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  return JSON.parse(r.content[0].text);
}

// Milliseconds of one call; the answer must say OK.
async function timed(client, name) {
  const t = performance.now();
  const receipt = await call(client, name);
  const took = performance.now() - t;
  assert.equal(receipt.code, "OK", JSON.stringify(receipt));
  return took;
}

function spawnTrue() {
  return new Promise((resolve, reject) => {
    const t = performance.now();
    const child = spawn("/bin/true", [], { stdio: "ignore" });
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve(performance.now() - t) : reject(new Error(`exit ${code}`))));
  });
}

// A client on a worker thread: each message {calls: N} makes N calls in turn and answers their
// milliseconds.
async function clientThread() {
  const { command, args, env, tool } = workerData;
  const client = await connect(command, args, env);
  parentPort.on("message", async (message) => {
    if (message.close) {
      await client.close().catch(() => {});
      parentPort.close();
      return;
    }
    const times = [];
    for (let i = 0; i < message.calls; ++i) times.push(await timed(client, tool));
    parentPort.postMessage(times);
  });
  parentPort.postMessage("ready");
}

class ClientThreads {
  constructor(spec) {
    // Each worker's messages wait in its queue until they are asked for.
    this.workers = Array.from({ length: CLIENTS }, () => {
      const worker = new Worker(fileURLToPath(import.meta.url), { argv: process.argv.slice(2), workerData: spec });
      const queue = { messages: [], waiting: [] };
      const deliver = (item) => (queue.waiting.length ? queue.waiting.shift()(item) : queue.messages.push(item));
      worker.on("message", (message) => deliver({ message }));
      worker.on("error", (error) => deliver({ error }));
      return { worker, queue };
    });
  }
  async next({ queue }) {
    const item = queue.messages.length ? queue.messages.shift() : await new Promise((r) => queue.waiting.push(r));
    if (item.error) throw item.error;
    return item.message;
  }
  ready() { return Promise.all(this.workers.map((w) => this.next(w))); }
  // Every client makes `calls` calls at the same time as the others; all their times.
  async calls(calls) {
    for (const { worker } of this.workers) worker.postMessage({ calls });
    return (await Promise.all(this.workers.map((w) => this.next(w)))).flat();
  }
  close() {
    return Promise.all(this.workers.map(({ worker }) => new Promise((resolve) => {
      worker.once("exit", resolve);
      worker.postMessage({ close: true });
    })));
  }
}

// The child process that holds both sides' client threads: {specs} starts them, {side, calls}
// makes every client of that side call, {close} ends them.
async function crowd() {
  let sides;
  process.on("message", async (message) => {
    if (message.specs) {
      sides = { road: new ClientThreads(message.specs.road), reference: new ClientThreads(message.specs.reference) };
      await sides.road.ready();
      await sides.reference.ready();
      process.send({ ready: true });
    } else if (message.side) {
      process.send({ times: await sides[message.side].calls(message.calls) });
    } else if (message.close) {
      await sides?.road.close();
      await sides?.reference.close();
      process.disconnect();
    }
  });
}

class Crowd {
  constructor(specs) {
    this.child = fork(fileURLToPath(import.meta.url), [...process.argv.slice(2), "--crowd"], { stdio: "inherit" });
    this.waiting = [];
    this.child.on("message", (message) => this.waiting.shift()?.resolve(message));
    this.child.on("exit", (code) => {
      for (const w of this.waiting.splice(0)) w.reject(new Error(`the client process ended with ${code}`));
    });
    this.started = this.next().then(() => {});
    this.child.send({ specs });
  }
  next() {
    return new Promise((resolve, reject) => this.waiting.push({ resolve, reject }));
  }
  async calls(side, calls) {
    const answer = this.next();
    this.child.send({ side, calls });
    return (await answer).times;
  }
  close() {
    return new Promise((resolve) => {
      this.child.once("exit", resolve);
      this.child.send({ close: true });
    });
  }
}

async function main() {
  const { home, env } = privateHome();
  const host = new Host(hostPath, [], env);
  const closing = [];
  try {
    await host.ready;
    await host.command("initialize_vault", { password: PASSWORD, displayName: "road" });
    await host.command("add_record", {
      label: "Deploy", fields: [{ label: "API key", value: "road-bench-secret-Zq9", aiEnabled: true }],
    });
    const field = (await host.command("list_records")).flatMap((r) => r.fields)[0].handle;
    const connection = await host.command("connect_ai", { clientName: "road" });
    await host.command("set_ai_auto_approve", { enabled: true });
    const resetWindow = () => host.send({ host: "reset_window" });

    // The bridge reads its credential from the session's keychain: the whole environment.
    const roadSpec = { command: bridge, args: ["mcp", "--connection", connection], env, tool: "tamberlyn_status" };
    const referenceSpec = {
      command: process.execPath, args: [path.join(here, "road_reference_server.mjs"), peers], env, tool: "ping" };
    const road = await connect(roadSpec.command, roadSpec.args, env);
    const reference = await connect(referenceSpec.command, referenceSpec.args, env);
    closing.push(() => road.close(), () => reference.close());
    const crowdClients = new Crowd({ road: roadSpec, reference: referenceSpec });
    closing.push(() => crowdClients.close());
    await crowdClients.started;
    console.error(`${CLIENTS} clients of each side started`);

    const runArgs = { field_id: field, program: "/bin/true", cwd: "/", env_name: "API_KEY" };
    async function granted_run() {
      const t = performance.now();
      const accepted = await call(road, "tamberlyn_run", runArgs);
      assert.equal(accepted.code, "ACCEPTED", JSON.stringify(accepted));
      let done;
      do {
        done = await call(road, "tamberlyn_result", { attempt_id: accepted.request_id, wait_seconds: 15 });
      } while (done.code === "OK" && done.outcome === "PENDING");
      assert.equal(done.outcome, "COMPLETED", JSON.stringify(done));
      return performance.now() - t;
    }

    // Warm-up: every client has called once, and the run's grant exists.
    await resetWindow();
    await crowdClients.calls("road", 1);
    await crowdClients.calls("reference", 1);
    await resetWindow();
    await timed(road, "tamberlyn_status");
    await timed(reference, "ping");
    await granted_run();
    await spawnTrue();

    const rounds = [];
    const overheads = [];
    for (let round = 1; round <= ROUNDS; ++round) {
      const one = { road: [], ref: [] };
      for (let i = 0; i < STATUS_SAMPLES; ++i) {
        if (i % 25 === 0) await resetWindow();
        const order = i % 2 === 0 ? ["road", "ref"] : ["ref", "road"];
        for (const side of order) {
          one[side].push(await (side === "road" ? timed(road, "tamberlyn_status") : timed(reference, "ping")));
        }
      }
      const many = { road: [], ref: [] };
      for (let b = 0; b < BATCHES; ++b) {
        await resetWindow();
        const order = b % 2 === 0 ? ["road", "ref"] : ["ref", "road"];
        for (const side of order) {
          many[side].push(...await crowdClients.calls(side === "road" ? "road" : "reference", 1));
        }
      }
      const run = { road: [], ref: [], overhead: [] };
      for (let k = 0; k < RUNS; ++k) {
        await resetWindow();
        let roadMs, directMs;
        if (k % 2 === 0) {
          roadMs = await granted_run();
          directMs = await spawnTrue();
        } else {
          directMs = await spawnTrue();
          roadMs = await granted_run();
        }
        run.road.push(roadMs);
        run.ref.push(directMs);
        run.overhead.push(roadMs - directMs);
        overheads.push(roadMs - directMs);
      }
      const figures = {
        status1: { p50: median(one.road), ref: median(one.ref) },
        status32: { p50: median(many.road), ref: median(many.ref) },
        run: { p50: median(run.road), ref: median(run.ref), overhead: median(run.overhead), min: Math.min(...run.overhead) },
      };
      rounds.push(figures);
      console.log(
        `round ${round}: status 1 client ${fmt(figures.status1.p50)} ms vs ${fmt(figures.status1.ref)} ms ` +
        `(${(figures.status1.p50 / figures.status1.ref).toFixed(2)}x); ` +
        `${CLIENTS} clients ${fmt(figures.status32.p50)} vs ${fmt(figures.status32.ref)} ms ` +
        `(${(figures.status32.p50 / figures.status32.ref).toFixed(2)}x); ` +
        `run ${fmt(figures.run.p50)} vs spawn ${fmt(figures.run.ref)} ms ` +
        `(+${fmt(figures.run.min)} / +${fmt(figures.run.overhead)} ms)`);
    }

    const pair = (xs) => `${fmt(Math.min(...xs))} / ${fmt(median(xs))}`;
    const ratio = (xs) => `${Math.min(...xs).toFixed(2)} / ${median(xs).toFixed(2)}`;
    console.log(`\nSummary over ${ROUNDS} rounds (min / median of the rounds' figures):`);
    console.log("| figure | road | reference | ratio or overhead |");
    console.log("|---|---|---|---|");
    for (const [name, key] of [["`tamberlyn_status`, 1 client, p50", "status1"], [`\`tamberlyn_status\`, ${CLIENTS} clients, p50`, "status32"]]) {
      console.log(`| ${name} | ${pair(rounds.map((r) => r[key].p50))} ms | ${pair(rounds.map((r) => r[key].ref))} ms | ` +
                  `${ratio(rounds.map((r) => r[key].p50 / r[key].ref))} x |`);
    }
    console.log(`| granted run of /bin/true to COMPLETED, p50 | ${pair(rounds.map((r) => r.run.p50))} ms | ` +
                `${pair(rounds.map((r) => r.run.ref))} ms (spawn) | +${pair(overheads)} ms (all ${overheads.length} pairs) |`);
  } finally {
    await Promise.all(closing.map((close) => close().catch(() => {})));
    await host.close();
    (await import("node:fs")).rmSync(home, { recursive: true, force: true });
  }
}

if (!isMainThread) await clientThread();
else if (argv.includes("--crowd")) await crowd();
else await main();
