"""Latency of MCP tool calls through the whole local path: a JSON-RPC line written to the
bridge's standard input, the bridge's broker exchanges over broker.sock, the application core
(tests/mcp/host: real vault, broker server, relay) and back. No SDK: the lines are written and
read here. The reference, measured in the same run, is a bare round trip of one line over the
same kind of pipe and socket: a child process that forwards each line from its standard input
to a fresh connection on a Unix socket whose peer echoes it, and the echo back.

Cases: `tamberlyn_status` (one exchange), an already-approved `tamberlyn_run` of /bin/true
without request_id (two exchanges: the application's clock, then the run, which the relay
accepts at once under the user's automatic approval; the call ends at ACCEPTED). The broker limits a
session to 60 requests a minute: the host empties that window between samples, untimed.

Run as (a session bus with an unlocked keyring holds the connection's credential):
  dbus-run-session -- sh -c 'echo -n x | gnome-keyring-daemon --unlock --components=secrets \\
      >/dev/null; taskset -c 0-1 python3 bench/mcp_latency.py build/dev [SAMPLES]'"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/dev")
SAMPLES = int(sys.argv[2]) if len(sys.argv) > 2 else 300
HOST = os.path.join(BUILD, "tests", "mcp_broker_host")
BRIDGE = os.path.join(BUILD, "src", "bin", "tamberlyn-mcp")

FORWARDER = r"""
import socket, sys
path = sys.argv[1]
for line in sys.stdin.buffer:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.sendall(line)
    reply = b""
    while not reply.endswith(b"\n"):
        reply += s.recv(65536)
    s.close()
    sys.stdout.buffer.write(reply)
    sys.stdout.buffer.flush()
"""


def percentiles(samples):
    s = sorted(samples)
    return s[len(s) // 2] * 1e3, s[min(len(s) - 1, int(len(s) * 0.99))] * 1e3


class Lines:
    def __init__(self, args, env):
        self.p = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, obj):
        self.p.stdin.write((json.dumps(obj, separators=(",", ":")) + "\n").encode())
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=30)


def reference(tmp):
    path = os.path.join(tmp, "echo.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(64)

    def serve():
        while True:
            try:
                c, _ = server.accept()
            except OSError:
                return
            data = b""
            while not data.endswith(b"\n"):
                data += c.recv(65536)
            c.sendall(data)
            c.close()

    threading.Thread(target=serve, daemon=True).start()
    child = subprocess.Popen([sys.executable, "-c", FORWARDER, path],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping"}) + "\n").encode()
    times = []
    for i in range(SAMPLES + 20):
        t = time.perf_counter()
        child.stdin.write(line)
        child.stdin.flush()
        child.stdout.readline()
        if i >= 20:
            times.append(time.perf_counter() - t)
    child.stdin.close()
    child.wait()
    server.close()
    return times


def main():
    tmp = tempfile.mkdtemp(prefix="tmbl-bench-mcp-")
    env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=os.path.join(tmp, "data"))
    host = Lines([HOST], env)
    try:
        host.p.stdout.readline()  # ready
        n = iter(range(1, 1 << 30))

        def command(name, args=None):
            r = host.ask({"id": next(n), "command": name, "args": args or {}})
            assert r["ok"], r
            return r["reply"]

        command("initialize_vault", {"password": "Vq7-lattice-ferrous-orbit-bench-91", "displayName": "b"})
        command("add_record", {"label": "Deploy", "fields": [
            {"label": "API key", "value": "bench-secret-value", "aiEnabled": True}]})
        field = [f for r in command("list_records") for f in r["fields"]][0]["handle"]
        connection = command("connect_ai", {"clientName": "bench"})
        # The user's automatic approval: every run gets its grant at once.
        command("set_ai_auto_approve", {"enabled": True})

        bridge = Lines([BRIDGE, "mcp", "--connection", connection], env)
        bridge.ask({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {
            "protocolVersion": "2025-11-25", "capabilities": {},
            "clientInfo": {"name": "bench", "version": "1"}}})
        cases = {
            "tamberlyn_status": {},
            "tamberlyn_run /bin/true": {"field_id": field, "program": "/bin/true", "cwd": "/",
                                        "env_name": "API_KEY"},
        }
        results = {}
        for name, args in cases.items():
            tool = name.split()[0]
            times = []
            for i in range(SAMPLES + 20):
                if i % 10 == 0:
                    host.ask({"id": next(n), "host": "reset_window"})
                t = time.perf_counter()
                r = bridge.ask({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                                "params": {"name": tool, "arguments": args}})
                elapsed = time.perf_counter() - t
                receipt = json.loads(r["result"]["content"][0]["text"])
                assert receipt["code"] in ("OK", "ACCEPTED"), r
                if receipt["code"] == "ACCEPTED":
                    # Untimed: the run ends and gives back its execution slot.
                    bridge.ask({"jsonrpc": "2.0", "id": 100000 + i, "method": "tools/call",
                                "params": {"name": "tamberlyn_result", "arguments": {
                                    "attempt_id": receipt["request_id"], "wait_seconds": 10}}})
                if i >= 20:
                    times.append(elapsed)
            results[name] = times
        bridge.close()
        results["reference: one line over pipe + socket"] = reference(tmp)
    finally:
        host.close()
        shutil.rmtree(tmp, ignore_errors=True)
    ref50, ref99 = percentiles(results["reference: one line over pipe + socket"])
    print(f"{'case':42} {'p50 ms':>8} {'p99 ms':>8} {'p50/ref':>8}")
    for name, times in results.items():
        p50, p99 = percentiles(times)
        print(f"{name:42} {p50:8.3f} {p99:8.3f} {p50 / ref50:8.1f}")


if __name__ == "__main__":
    main()
