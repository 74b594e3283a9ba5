// The bridge on a desktop whose keyring stayed locked (automatic login): a lookup in a locked
// collection finds nothing, which must not read as a credential that is gone. The test runs in
// a private session bus with a gnome-keyring of its own (locking the suite's shared keyring
// would disturb the tests beside it): the application core makes a connection, the login
// collection is locked through the Secret Service's Lock method, and the bridge, started by the
// SDK's client, answers UNAVAILABLE keychain_locked for the connection, while a connection that
// has no credential at all is still DENIED credential_unavailable.
//
// Usage: node locked_keyring_e2e_test.mjs HOST BRIDGE PEERS_DIR
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, no bus daemon or keyring).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { Host, PASSWORD, loadSdk, privateHome } from "./e2e_support.mjs";

const [hostPath, bridge, peers] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const inside = process.argv[5] === "--inside";

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

function enterSession() {
  loadSdk(peers, { needBus: false });
  for (const tool of ["/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon",
                      "/usr/bin/gdbus"]) {
    if (!existsSync(tool)) skip(`${tool} is missing`);
  }
  const dir = mkdtempSync(path.join(tmpdir(), "tmbl-locked-keyring-"));
  try {
    const q = (s) => `'${s.replaceAll("'", "'\\''")}'`;
    const inner = [process.execPath, fileURLToPath(import.meta.url), hostPath, bridge, peers,
                   "--inside"].map(q).join(" ");
    // The daemon can return before it owns the service's name (see scripts/ctest-env).
    const script = `
echo -n ci | XDG_DATA_HOME=${q(dir)} gnome-keyring-daemon --unlock --components=secrets \
  >/dev/null 2>&1 && gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 77
exec ${inner}
`;
    const run = spawnSync("/usr/bin/dbus-run-session", ["--", "/bin/sh", "-c", script],
                          { stdio: "inherit" });
    process.exitCode = run.status ?? 1;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function secretService(method, ...args) {
  const r = spawnSync("/usr/bin/gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets",
                                         "--object-path", "/org/freedesktop/secrets", "--method",
                                         `org.freedesktop.Secret.Service.${method}`, ...args],
                      { encoding: "utf8" });
  assert.equal(r.status, 0, `${method}: ${r.stderr}`);
  return r.stdout;
}

// The bridge for `connection` under the SDK's client: every tool's receipt, then closed.
async function receipts(sdk, env, connection) {
  const transport = new sdk.StdioClientTransport({
    command: bridge, args: ["mcp", "--connection", connection], env, stderr: "inherit",
  });
  const client = new sdk.Client({ name: "tamberlyn-locked-keyring", version: "1.0.0" });
  await client.connect(transport);
  try {
    const out = {};
    for (const name of ["tamberlyn_status", "tamberlyn_projects"]) {
      const r = await client.callTool({ name, arguments: {} });
      assert.equal(r.isError, false);
      out[name] = JSON.parse(r.content[0].text);
    }
    return out;
  } finally {
    await client.close().catch(() => {});
  }
}

async function insideSession() {
  const sdk = loadSdk(peers);
  const { home, env } = privateHome();
  const host = new Host(hostPath, [], env);
  try {
    await host.ready;
    await host.command("initialize_vault", { password: PASSWORD, displayName: "locked" });
    const connection = await host.command("connect_ai", { clientName: "locked" });

    const open = await receipts(sdk, env, connection);
    assert.equal(open.tamberlyn_status.code, "OK", JSON.stringify(open.tamberlyn_status));

    const collections = secretService("Lock", "['/org/freedesktop/secrets/collection/login']");
    assert.match(collections, /collection\/login/);

    const locked = await receipts(sdk, env, connection);
    for (const [name, receipt] of Object.entries(locked)) {
      const text = JSON.stringify(receipt);
      assert.equal(receipt.code, "UNAVAILABLE", `${name}: ${text}`);
      assert.equal(receipt.reason, "keychain_locked", `${name}: ${text}`);
      assert.match(receipt.detail, /locked/, text);
      assert.match(receipt.detail, /unlock the keyring/, text);
      assert.doesNotMatch(receipt.detail, /create a new connection/, text);
      assert.deepEqual(receipt.connection, { registration_id: connection, state: "unknown" });
    }
    assert.equal(locked.tamberlyn_status.protocol, 5);
    assert.equal(locked.tamberlyn_projects.protocol, 6);

    // No item at all under the locked collection: still the credential that is missing.
    const stranger = randomUUID();
    const missing = await receipts(sdk, env, stranger);
    for (const [name, receipt] of Object.entries(missing)) {
      assert.equal(receipt.code, "DENIED", `${name}: ${JSON.stringify(receipt)}`);
      assert.equal(receipt.reason, "credential_unavailable");
    }
    console.log("ok: a locked keyring is told apart from a missing credential");
  } catch (e) {
    console.error(e);
    process.exitCode = 1;
  } finally {
    await host.close();
    rmSync(home, { recursive: true, force: true });
  }
}

if (inside) await insideSession();
else enterSession();
