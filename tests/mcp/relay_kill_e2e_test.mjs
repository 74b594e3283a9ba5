// The application killed (SIGKILL) while three approved runs go, through the real relay and the
// bridge under the SDK's client: one plain program, one with its value in a file carrier, and
// one whose program started a program of its own. Right after the kill no run's program lives;
// the next start of the application ends what they started and removes the carrier folder.
//
// Usage: node relay_kill_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, or no session bus for the keychain).
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { Host, Session, loadSdk, until } from "./e2e_support.mjs";

const [hostPath, bridge, peers] = process.argv.slice(2).map((p) => path.resolve(p));
// Carrier folders go to a private runtime folder of the test's own.
let runtimeDir;
const s = new Session(loadSdk(peers), hostPath, [], bridge, (home) => {
  runtimeDir = path.join(home, "run");
  mkdirSync(runtimeDir, { mode: 0o700 });
  return { XDG_RUNTIME_DIR: runtimeDir };
});

// A process that has not exited (a zombie has).
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !["Z", "X"].includes(stat.slice(stat.lastIndexOf(")") + 2)[0]);
  } catch {
    return false;
  }
}
const readPid = (file) => until(`${file}`, () => {
  try {
    const text = readFileSync(file, "utf8").trim();
    return text ? Number(text) : undefined;
  } catch {
    return undefined;
  }
});

await s.run(async () => {
  const dir = path.join(s.home, "runs");
  mkdirSync(dir);
  const runs = [
    { name: "plain", carrier: "env", script: `echo $$ > ${dir}/plain; exec sleep 300` },
    { name: "file", carrier: "file",
      script: `dirname "$API_KEY_FILE" > ${dir}/folder; echo $$ > ${dir}/file; exec sleep 300` },
    { name: "parent", carrier: "env",
      script: `sleep 300 & echo $! > ${dir}/child; echo $$ > ${dir}/parent; wait` },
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
  const programs = [];
  for (const run of runs) programs.push(await readPid(path.join(dir, run.name)));
  const child = await readPid(path.join(dir, "child"));
  const folder = await until("the carrier folder", () => {
    try {
      return readFileSync(path.join(dir, "folder"), "utf8").trim() || undefined;
    } catch {
      return undefined;
    }
  });
  assert.ok(folder.startsWith(runtimeDir + "/tmbl-"), folder);
  assert.ok(existsSync(folder));

  const killed = new Promise((r) => s.host.child.on("close", r));
  s.host.child.kill("SIGKILL");
  await killed;
  for (const pid of programs) await until(`run program ${pid} to end with the application`, () => !alive(pid));
  assert.ok(alive(child), "what a program started lives on until the next start");
  assert.ok(existsSync(folder), "the folder stays until the next start");

  s.host = new Host(hostPath, [], s.env);
  await s.host.ready;
  await until("what the killed start left to end", () => !alive(child));
  assert.ok(!existsSync(folder), `the carrier folder ${folder} was left behind`);
});
