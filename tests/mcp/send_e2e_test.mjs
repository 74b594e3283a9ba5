// tamberlyn_send end to end: the official MCP TypeScript SDK's client drives the built bridge
// against the application core (host process: real vault, broker, relay, Secret Service
// keychain), and the relay sends for real to an HTTPS echo server. The product's send only
// reaches globally routable addresses through the system resolver and trust store, so all of it
// runs in a private network namespace: loopback carries the test address 11.0.0.1, a hosts file
// names it echo.test, the test CA is bind-mounted over the system bundle, and a session bus with
// an unlocked keyring of its own is started inside (the outer bus may not be reachable there).
// That keyring keeps its files in a private home: a second daemon on the outer keyring's files
// would make the other tests' credentials vanish.
//
// Usage: node send_e2e_test.mjs HOST BRIDGE PEERS_DIR PYTHON
// Exit status: 0 passed, 1 failed, 77 skipped (no SDK, no namespace, no bus or keyring tools).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { SECRET, Session, loadSdk } from "./e2e_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const echoServer = path.join(here, "..", "relay", "send", "https_echo_server.py");
const systemBundle = "/etc/ssl/certs/ca-certificates.crt";
const [hostPath, bridge, peers, python] = process.argv.slice(2, 6).map((p) => path.resolve(p));
const inside = process.argv[6] === "--inside" ? process.argv[7] : undefined;

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

// Outside: checks, certificates and hosts file, then this script again inside the namespace.
function enterNamespace() {
  loadSdk(peers, { needBus: false });
  if (spawnSync("unshare", ["--net", "--mount", "/bin/true"]).status !== 0) {
    skip("unshare --net --mount is not permitted here (root or user namespaces needed)");
  }
  for (const tool of ["/usr/sbin/ip", "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon",
                      systemBundle]) {
    if (!existsSync(tool)) skip(`${tool} is missing`);
  }
  const dir = mkdtempSync(path.join(tmpdir(), "tmbl-send-e2e-"));
  try {
    const certs = spawnSync(python, [echoServer, "certs", dir, "echo.test"], { stdio: "inherit" });
    assert.equal(certs.status, 0, "test certificates");
    writeFileSync(path.join(dir, "hosts"), "127.0.0.1 localhost\n11.0.0.1 echo.test\n");
    const q = (s) => `'${s.replaceAll("'", "'\\''")}'`;
    const inner = [process.execPath, fileURLToPath(import.meta.url), hostPath, bridge, peers,
                   python, "--inside", dir].map(q).join(" ");
    const script = `set -e
ip link set lo up
ip addr add 11.0.0.1/32 dev lo
mount --bind ${q(dir + "/hosts")} /etc/hosts
mount --bind ${q(dir + "/ca.pem")} ${systemBundle}
${q(python)} ${q(echoServer)} serve ${q(dir)} 11.0.0.1 443 &
server=$!
while [ ! -f ${q(dir + "/port")} ]; do kill -0 $server; sleep 0.05; done
mkdir -m 700 ${q(dir + "/run")} ${q(dir + "/home")}
set +e
HOME=${q(dir + "/home")} XDG_DATA_HOME=${q(dir + "/home/data")} XDG_RUNTIME_DIR=${q(dir + "/run")} \\
  dbus-run-session -- sh -c \\
  'echo -n ci | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 &&
   gdbus wait --session org.freedesktop.secrets; exec "$@"' \\
  sh ${inner}
status=$?
kill $server
exit $status
`;
    const run = spawnSync("unshare", ["--net", "--mount", "/bin/sh", "-c", script],
                          { stdio: "inherit" });
    process.exitCode = run.status ?? 1;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The members of a receipt in the order its writer puts them.
const receiptOrder = ["protocol", "request_id", "code", "shared_fields", "fields", "project",
  "shared_value", "operations", "next_after", "server_time_ms", "outcome", "approval",
  "tool_result", "send_result", "detail", "reason", "connection"];
const sendResultOrder = ["status", "content_type", "body", "truncated", "duration_ms",
  "value_in_response"];

function checkShape(receipt) {
  const keys = Object.keys(receipt);
  assert.deepEqual(keys, receiptOrder.filter((k) => keys.includes(k)), "receipt member order");
  if (receipt.send_result) assert.deepEqual(Object.keys(receipt.send_result), sendResultOrder);
}

function upstream(dir) {
  return readFileSync(path.join(dir, "requests.jsonl"), "utf8").split("\n").filter(Boolean)
    .map((l) => JSON.parse(l));
}
const header = (request, name) =>
  request.headers.filter(([k]) => k.toLowerCase() === name).map(([, v]) => v);

async function runInside(dir) {
  const s = new Session(loadSdk(peers), hostPath, [], bridge);
  await s.run(async () => {
    const field_id = s.field.handle;

    // A new host: approval in the window, then one call gives the finished, redacted response.
    const pending = s.call("tamberlyn_send", {
      field_id, method: "post", url: "https://echo.test/echo?k={{tmbl}}",
      headers: [{ name: "Authorization", value: "Bearer {{tmbl}}" },
                { name: "X-Type", value: "text/plain; v={{tmbl}}" }],
      body: '{"token":"{{tmbl}}"}',
    });
    await s.decide(true);
    const sent = await pending;
    checkShape(sent);
    assert.equal(sent.code, "OK", JSON.stringify(sent));
    assert.equal(sent.outcome, "COMPLETED", JSON.stringify(sent));
    assert.equal(sent.request_id[14], "7", "named by the send's own version 7 id");
    assert.deepEqual(sent.connection, { registration_id: s.connection, state: "approved" });
    const result = sent.send_result;
    assert.equal(result.status, 200);
    assert.equal(result.content_type, "text/plain; v=***");
    assert.equal(result.truncated, false);
    assert.equal(result.value_in_response, true);
    assert.ok(Number.isInteger(result.duration_ms));
    const echoed = JSON.parse(result.body);
    assert.equal(echoed.method, "POST");
    assert.equal(echoed.target, "/echo?k=***");
    assert.deepEqual(header(echoed, "authorization"), ["Bearer ***"]);
    assert.deepEqual(header(echoed, "user-agent"), ["Tamberlyn"]);
    assert.equal(echoed.body, '{"token":"***"}');

    // What arrived upstream: the value itself wherever the placeholder stood.
    const [first] = upstream(dir);
    assert.equal(first.target, `/echo?k=${SECRET}`);
    assert.deepEqual(header(first, "authorization"), [`Bearer ${SECRET}`]);
    assert.equal(first.body, `{"token":"${SECRET}"}`);

    // The grant covers the host: another path and method need no new approval; a 404 is a
    // completed send.
    const notFound = await s.call("tamberlyn_send", {
      field_id, method: "GET", url: "https://echo.test/status/404",
      headers: [{ name: "Authorization", value: "Bearer {{tmbl}}" }],
    });
    checkShape(notFound);
    assert.equal(notFound.outcome, "COMPLETED", JSON.stringify(notFound));
    assert.equal(notFound.send_result.status, 404);
    assert.equal(notFound.send_result.body, "status body");
    assert.equal(notFound.send_result.value_in_response, false);

    // wait_seconds 0 hands back the pending send; tamberlyn_result then waits for its response.
    const early = await s.call("tamberlyn_send", {
      field_id, method: "GET", url: "https://echo.test/sleep/1500",
      headers: [{ name: "Authorization", value: "Bearer {{tmbl}}" }], wait_seconds: 0,
    });
    assert.equal(early.code, "OK", JSON.stringify(early));
    assert.equal(early.outcome, "PENDING", JSON.stringify(early));
    assert.equal(early.send_result, undefined);
    assert.equal(early.request_id[14], "7", "named by the send's id, not the query's");
    const late = await s.call("tamberlyn_result", { attempt_id: early.request_id, wait_seconds: 20 });
    checkShape(late);
    assert.equal(late.outcome, "COMPLETED", JSON.stringify(late));
    assert.equal(late.request_id[14], "4", "tamberlyn_result gives its own query's receipt as is");
    assert.equal(late.send_result.body, "late");

    assert.equal(upstream(dir).length, 3);
    for (const r of upstream(dir)) assert.deepEqual(header(r, "authorization"), [`Bearer ${SECRET}`]);
    assert.ok(!s.received.some((m) => m.includes('\\"ACCEPTED\\"')), "an ACCEPTED reply was returned");
  });
}

if (inside) await runInside(inside);
else enterNamespace();
