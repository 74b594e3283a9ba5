// The application killed (SIGKILL) while approved runs go, through the real relay and the bridge
// under the SDK's client. Each run's program forks: a shell waiting on its child, a child that
// left the session with `setsid`, a child in a session of its own that dropped TMBL_RUN but kept
// the value, and a file carrier's program whose `setsid` child holds the file's path. Within a
// second of the kill no process holds the value or the carrier folder's path (in its environment
// or its command line); the next start of the application removes the carrier folder.
//
// Usage: node relay_kill_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, no session bus for the keychain, or no
// PID namespace can be made here).
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { spawnSync } from "node:child_process";
import path from "node:path";
import assert from "node:assert/strict";
import { Host, SECRET, Session, loadSdk, until } from "./e2e_support.mjs";

const bwrap = ["/usr/bin/bwrap", "/bin/bwrap"].find((p) => existsSync(p));
const probe = bwrap &&
  spawnSync(bwrap, ["--unshare-pid", "--die-with-parent", "--dev-bind", "/", "/", "--proc", "/proc",
                    "--", "/bin/true"]);
if (!probe || probe.status !== 0) {
  console.log("skipped: no PID namespace can be made here (bubblewrap, user namespaces)");
  process.exit(77);
}

const [hostPath, bridge, peers] = process.argv.slice(2).map((p) => path.resolve(p));
// Carrier folders go to a private runtime folder of the test's own.
let runtimeDir;
const s = new Session(loadSdk(peers), hostPath, [], bridge, (home) => {
  runtimeDir = path.join(home, "run");
  mkdirSync(runtimeDir, { mode: 0o700 });
  return { XDG_RUNTIME_DIR: runtimeDir };
});

const read = (file) => {
  try {
    return readFileSync(file);
  } catch {
    return Buffer.alloc(0);
  }
};
// Every live process (zombies have exited) whose environment or command line holds one of
// `needles`, with its command line.
function holders(needles) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`).toString();
    if (!stat || ["Z", "X"].includes(stat.slice(stat.lastIndexOf(")") + 2)[0])) continue;
    const environ = read(`/proc/${name}/environ`);
    const cmdline = read(`/proc/${name}/cmdline`);
    if (needles.some((n) => environ.includes(n) || cmdline.includes(n))) {
      out.push(`${name}: ${cmdline.toString().replaceAll("\0", " ")}`);
    }
  }
  return out;
}

await s.run(async () => {
  const dir = path.join(s.home, "runs");
  mkdirSync(dir);
  const runs = [
    { name: "shell", carrier: "env", script: "sleep 301 & wait" },
    { name: "setsid", carrier: "env", script: "setsid sleep 302 & wait" },
    { name: "dropped", carrier: "env",
      script: "setsid env -u TMBL_RUN sleep 303 & sleep 0.2; exec sleep 313" },
    { name: "file", carrier: "file",
      script: `dirname "$API_KEY_FILE" > ${dir}/folder; setsid sleep 304 & wait` },
  ];
  for (const run of runs) {
    const pending = s.call("tamberlyn_run", {
      field_id: s.field.handle, program: "/bin/sh", args: ["-c", run.script], cwd: dir,
      env_name: run.carrier === "file" ? "API_KEY_FILE" : `API_KEY_${run.name.toUpperCase()}`,
      carrier: run.carrier, session: true,
    });
    await s.decide(true);
    const accepted = await pending;
    assert.equal(accepted.code, "ACCEPTED", JSON.stringify(accepted));
  }
  const folder = await until("the carrier folder", () =>
    read(path.join(dir, "folder")).toString().trim() || undefined);
  assert.ok(folder.startsWith(runtimeDir + "/"), folder);
  assert.match(path.basename(folder), /^tmbl-[0-9a-f]{16}$/);
  assert.ok(existsSync(folder));
  // Every program and what it started are there, holding the value or the folder's path.
  const needles = [Buffer.from(SECRET), Buffer.from(folder)];
  await until("every run's processes", () => {
    const seen = holders(needles).join("\n");
    return ["sleep 301", "sleep 302", "sleep 303", "sleep 304"].every((c) => seen.includes(c));
  });

  const killed = new Promise((r) => s.host.child.on("close", r));
  s.host.child.kill("SIGKILL");
  await killed;
  const left = await until("every process holding the value to end with the application",
                           () => holders(needles).length === 0, 1000).catch(() => false);
  assert.ok(left, `still running after a second:\n${holders(needles).join("\n")}`);
  assert.ok(existsSync(folder), "the folder stays until the next start");

  s.host = new Host(hostPath, [], s.env);
  await s.host.ready;
  assert.ok(!existsSync(folder), `the carrier folder ${folder} was left behind`);
  const carriers = path.dirname(folder);
  const leftovers = existsSync(carriers) ? readdirSync(carriers) : [];
  assert.deepEqual(leftovers, [], `carrier folders left: ${leftovers}`);
});
