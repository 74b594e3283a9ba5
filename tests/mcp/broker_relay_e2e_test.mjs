// The MCP tools end to end with the real relay: the application core in a host process (real
// vault, broker runtime, keeper and server, the relay, the Secret Service keychain, the window's
// commands approving and denying), and the built bridge started by the official MCP TypeScript
// SDK's stdio client. Every message the client received and the bridge's standard error are
// searched for the secret value at the end.
//
// Usage: node broker_relay_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, or no session bus for the keychain).
import path from "node:path";
import assert from "node:assert/strict";
import { Session, loadSdk } from "./e2e_support.mjs";

const [hostPath, bridge, peers] = process.argv.slice(2).map((p) => path.resolve(p));
const s = new Session(loadSdk(peers), hostPath, [], bridge);
await s.run(async () => {
  const { host, connection } = s;
  const runArgs = (cwd, fieldId = s.field.handle) =>
    ({ field_id: fieldId, program: "/usr/bin/env", cwd, env_name: "API_KEY" });

  const status = await s.call("tamberlyn_status", {});
  assert.equal(status.code, "OK", JSON.stringify(status));
  assert.deepEqual(status.connection, { registration_id: connection, state: "approved" });

  // /usr/bin/env with the value in API_KEY: approval in the window, then the redacted log.
  const pending = s.call("tamberlyn_run", runArgs("/tmp"));
  await s.decide(true);
  const accepted = await pending;
  assert.equal(accepted.code, "ACCEPTED", JSON.stringify(accepted));
  const done = await s.call("tamberlyn_result", { attempt_id: accepted.request_id });
  assert.ok(["COMPLETED", "FAILED"].includes(done.outcome), JSON.stringify(done));
  const log = JSON.stringify(done.tool_result ?? {});
  assert.ok(log.includes("***") || done.tool_result?.log_withheld, `redacted: ${log}`);

  // A denied approval.
  const denying = s.call("tamberlyn_run", runArgs("/"));
  await s.decide(false);
  const denied = await denying;
  assert.equal(denied.code, "DENIED", JSON.stringify(denied));
  assert.equal(denied.approval, "DENIED");
  assert.equal(denied.reason, "access_denied");

  // An unknown field.
  const unknown = await s.call("tamberlyn_run", runArgs("/tmp", "3f1c2b4a-5d6e-4c6a-9f2d-0190f5f48a8e"));
  assert.equal(unknown.code, "DENIED", JSON.stringify(unknown));
  assert.equal(unknown.reason, "access_denied");

  // Project tools reach the relay's project handling: no folder is granted to this connection.
  const projects = await s.call("tamberlyn_projects", {});
  assert.equal(projects.code, "OK", JSON.stringify(projects));
  assert.deepEqual(projects.project, { platform: "linux", projects: [], shell: "/bin/sh" });
  const ungranted = await s.call("tamberlyn_project", {
    project_id: "3f1c2b4a-5d6e-4c6a-9f2d-0190f5f48a8e", operation: { action: "list" } });
  assert.equal(ungranted.code, "DENIED", JSON.stringify(ungranted));
  assert.match(ungranted.detail, /^Project access is off\./);

  // A locked vault.
  await host.command("lock_vault");
  const locked = await s.call("tamberlyn_run", runArgs("/tmp"));
  assert.equal(locked.code, "LOCKED", JSON.stringify(locked));
  assert.equal((await s.call("tamberlyn_status", {})).code, "LOCKED");
});
