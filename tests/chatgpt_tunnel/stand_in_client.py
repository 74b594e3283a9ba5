#!/usr/bin/python3
"""Stands in for the tunnel client in the tests: run --config FILE.

It records what it was given (arguments, working directory, environment, configuration) in
$HOME/client-<run directory's name>.json, starts a child of its own (`sleep`), serves /readyz and /metrics on
127.0.0.1 and writes its address to the configuration's health.url_file, as the real client does.
Knobs in $HOME: client-exit (exit at once with status 3), metrics.txt (the metrics page, "NOW"
replaced by the current Unix time), readyz-status (the readiness status), health-url-mode (the
health-url file's mode, octal), health-url-text (its text, "PORT" replaced by the port).
"""

import http.server
import json
import os
import subprocess
import sys
import time

home = os.environ.get("HOME", "/nonexistent")


def knob(name):
    try:
        with open(os.path.join(home, name)) as f:
            return f.read()
    except OSError:
        return None


config_path = sys.argv[3] if len(sys.argv) > 3 else ""
with open(config_path) as f:
    config = json.load(f)
# Named after the run directory: inside a PID namespace every client is pid 2.
run_name = os.path.basename(os.path.dirname(os.path.abspath(config_path)))
seen = {"argv": sys.argv[1:], "cwd": os.getcwd(), "env": dict(os.environ), "config": config,
        "pgid": os.getpgid(0), "pid": os.getpid(), "pidns": os.readlink("/proc/self/ns/pid")}
with open(os.path.join(home, "client-%s.json" % run_name), "w") as f:
    json.dump(seen, f)
if knob("client-exit") is not None:
    sys.exit(3)

grandchild = subprocess.Popen(["sleep", "600"])
with open(os.path.join(home, "grandchild-%s" % run_name), "w") as f:
    f.write(str(grandchild.pid))


class Health(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/readyz":
            status = int((knob("readyz-status") or "200").strip())
            body = b"ok"
        elif self.path == "/metrics":
            status = 200
            body = (knob("metrics.txt") or "").replace("NOW", str(int(time.time()))).encode()
        else:
            status, body = 404, b""
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Health)
url_file = config["health"]["url_file"]
mode = int((knob("health-url-mode") or "600").strip(), 8)
text = (knob("health-url-text") or "http://127.0.0.1:PORT/").replace("PORT", str(server.server_address[1]))
with open(url_file + ".tmp", "w") as f:
    f.write(text + "\n")
os.chmod(url_file + ".tmp", mode)
os.rename(url_file + ".tmp", url_file)
server.serve_forever()
