// The bridge on a plain Linux session, as an MCP client starts it: the official SDK's stdio
// transport passes only HOME, LOGNAME, PATH, SHELL, TERM and USER, so the bridge must find the
// session bus (and the Secret Service holding the connection's credential) at
// /run/user/<uid>/bus by itself. The test runs in a mount namespace of its own with a private
// /run/user, a session bus listening there and an unlocked gnome-keyring on it; the application
// core (host process) reaches the same bus through DBUS_SESSION_BUS_ADDRESS.
//
// Usage: node session_bus_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, no mount namespace, no bus or keyring).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { Host, PASSWORD, loadSdk } from "./e2e_support.mjs";

const [hostPath, bridge, peers] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const inside = process.argv[5] === "--inside";

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

// Outside: the checks, then this script again inside the namespace with its bus and keyring.
function enterNamespace() {
  loadSdk(peers, { needBus: false });
  if (spawnSync("unshare", ["--mount", "/bin/true"]).status !== 0) {
    skip("unshare --mount is not permitted here (root or user namespaces needed)");
  }
  for (const tool of ["/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/run/user"]) {
    if (!existsSync(tool)) skip(`${tool} is missing`);
  }
  const dir = mkdtempSync(path.join(tmpdir(), "tmbl-session-bus-"));
  try {
    const q = (s) => `'${s.replaceAll("'", "'\\''")}'`;
    const inner = [process.execPath, fileURLToPath(import.meta.url), hostPath, bridge, peers,
                   "--inside"].map(q).join(" ");
    // The bus daemon is stopped on the way out; the keyring daemon leaves with its bus.
    const script = `set -e
mount -t tmpfs -o mode=0755 tmpfs /run/user
uid=$(id -u)
mkdir -m 700 /run/user/$uid ${q(dir + "/home")}
bus=/run/user/$uid/bus
dbus-daemon --session --address=unix:path=$bus --fork --print-pid=1 >${q(dir + "/bus.pid")}
trap 'kill $(cat ${q(dir + "/bus.pid")})' EXIT
export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus HOME=${q(dir + "/home")}
unset XDG_RUNTIME_DIR XDG_DATA_HOME
echo -n ci | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
set +e
${inner}
`;
    const run = spawnSync("unshare", ["--mount", "--propagation", "private", "/bin/sh", "-c", script],
                          { stdio: "inherit" });
    process.exitCode = run.status ?? 1;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function insideNamespace() {
  const { Client, StdioClientTransport } = loadSdk(peers);
  const host = new Host(hostPath, [], { ...process.env });
  let client;
  try {
    await host.ready;
    await host.command("initialize_vault", { password: PASSWORD, displayName: "bus" });
    const connection = await host.command("connect_ai", { clientName: "bus" });

    // No env given: the SDK's default environment, without DBUS_SESSION_BUS_ADDRESS or
    // XDG_RUNTIME_DIR.
    const transport = new StdioClientTransport({ command: bridge,
                                                 args: ["mcp", "--connection", connection],
                                                 stderr: "inherit" });
    client = new Client({ name: "tamberlyn-session-bus", version: "1.0.0" });
    await client.connect(transport);
    const status = await client.callTool({ name: "tamberlyn_status" });
    assert.equal(status.isError, false);
    const receipt = JSON.parse(status.content[0].text);
    assert.equal(receipt.code, "OK", status.content[0].text);
    assert.deepEqual(receipt.connection, { registration_id: connection, state: "approved" });
    console.log("ok: the bridge found the session bus with the SDK's default environment");
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    await client?.close().catch(() => {});
    await host.close();
  }
}

if (inside) await insideNamespace();
else enterNamespace();
