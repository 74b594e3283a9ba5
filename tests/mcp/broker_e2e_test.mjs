// The MCP tools end to end: the application core in a host process (real vault, broker
// runtime, keeper and server, the Secret Service keychain, the window's commands), the built
// bridge started by the official MCP TypeScript SDK's stdio client, and a scripted relay behind
// the broker (the approval resends, stop, results and cancellation, timed by the test). Every
// message the client received and the bridge's standard error are searched for the secret value
// at the end.
//
// Usage: node broker_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, or no session bus for the keychain).
import path from "node:path";
import assert from "node:assert/strict";
import { Session, loadSdk, sleep } from "./e2e_support.mjs";

const [hostPath, bridge, peers] = process.argv.slice(2).map((p) => path.resolve(p));
const s = new Session(loadSdk(peers), hostPath, ["--scripted"], bridge);
await s.run(async () => {
  const { host, connection } = s;
  const runArgs = (cwd) =>
    ({ field_id: s.field.handle, program: "/usr/bin/env", cwd, env_name: "API_KEY" });

  // The connection check.
  const status = await s.call("tamberlyn_status", {});
  assert.equal(status.code, "OK", JSON.stringify(status));
  assert.deepEqual(status.connection, { registration_id: connection, state: "approved" });

  // A run that needs approval: the call waits, resending, until the user approves in the window.
  const pending = s.call("tamberlyn_run", runArgs("/tmp"));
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
  const done = await s.call("tamberlyn_result", { attempt_id: accepted.request_id });
  assert.equal(done.outcome, "COMPLETED", JSON.stringify(done));
  assert.ok(done.tool_result.log.includes("API_KEY=***"));

  // Stop during a run, then its result.
  const long = s.call("tamberlyn_run", runArgs("/var/tmp"));
  await host.newRun();
  await host.send({ host: "decide", approve: true });
  const running = await long;
  assert.equal(running.code, "ACCEPTED");
  const stopped = await s.call("tamberlyn_stop", { attempt_id: running.request_id });
  assert.equal(stopped.code, "OK", JSON.stringify(stopped));
  const after = await s.call("tamberlyn_result", { attempt_id: running.request_id, wait_seconds: 5 });
  assert.equal(after.outcome, "FAILED", JSON.stringify(after));
  assert.ok(after.tool_result.log.includes("stopped"));

  // A denied approval.
  const denying = s.call("tamberlyn_run", runArgs("/"));
  await host.newRun();
  await host.send({ host: "decide", approve: false });
  const denied = await denying;
  assert.equal(denied.code, "DENIED", JSON.stringify(denied));
  assert.equal(denied.reason, "access_denied");

  // Cancelling a call ends its task: no resend after the cancellation.
  const controller = new AbortController();
  const cancelled = s.call("tamberlyn_run", runArgs("/usr"), { signal: controller.signal })
    .then((r) => r, (e) => e);
  await host.newRun();
  controller.abort();
  const before = (await host.seen("run")).length;
  assert.ok((await cancelled) instanceof Error, "the cancelled call was answered");
  await sleep(3500);
  assert.equal((await host.seen("run")).length, before, "resent after the cancellation");

  // A locked vault: the status check and the run's clock query answer LOCKED.
  await host.command("lock_vault");
  const lockedStatus = await s.call("tamberlyn_status", {});
  assert.equal(lockedStatus.code, "LOCKED", JSON.stringify(lockedStatus));
  const lockedRun = await s.call("tamberlyn_run", runArgs("/tmp"));
  assert.equal(lockedRun.code, "LOCKED", JSON.stringify(lockedRun));
  assert.equal(lockedRun.request_id[14], "4");
});
