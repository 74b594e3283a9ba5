#!/usr/bin/env python3
"""Hand-written request lines to the broker, one connection each, through Python's own socket
and json modules. Reads the endpoint and the token from broker.json in the directory given.

Prints one line per case: its name, a space, and the reply as a JSON string ("" for none)."""

import json
import socket
import sys

runtime = sys.argv[1]
with open(runtime + "/broker.json", encoding="utf-8") as f:
    d = json.load(f)
token, epoch = d["session_token"], d["lock_epoch"]
rid = "018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071"


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def agent(**changes):
    base = {"protocol": 5, "request_id": rid, "action": "status", "session_token": token,
            "lock_epoch": epoch}
    base.update(changes)
    return compact(base)


def execution(**changes):
    base = {"diagnostics": True, "protocol": 6, "request_id": rid,
            "connection_id": "0b6a1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3", "session_token": token,
            "connection_token": list(range(32)), "lock_epoch": epoch,
            "command": {"action": "projects"}}
    base.update(changes)
    return compact(base)


status = agent()
rows = {
    "status": status,
    "status_diagnostics": agent(diagnostics=True),
    "list": agent(action="list"),
    "agent_protocol_6": agent(protocol=6),
    "extra_key": agent(extra=1),
    "duplicate_key": status[:-1] + ',"action":"status"}',
    "unknown_action": agent(action="Status"),
    "stale_token": agent(session_token="A" * 43, diagnostics=True),
    "stale_token_plain": agent(session_token="A" * 43),
    "stale_epoch": agent(lock_epoch=epoch + 1),
    "line_65536": status + " " * (65535 - len(status)),
    "line_65537": status + " " * (65536 - len(status)),
    "execution": execution(),
    "execution_plain": execution(diagnostics=False),
    "execution_protocol_5": execution(protocol=5),
    "execution_stale_token": execution(session_token="B" * 43),
}
only = set(sys.argv[2:])
for name, line in rows.items():
    if only and name not in only:
        continue
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(d["endpoint"])
    data = b""
    try:
        s.sendall(line.encode() + b"\n")
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    s.close()
    print(name, json.dumps(data.decode()))
