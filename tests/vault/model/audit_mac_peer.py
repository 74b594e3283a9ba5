"""Independent audit MAC computation: reads a JSON job file, prints the MACs as hex.

Job: {"key": hex, "events": [{"sequence", "timestamp_ms", "actor", "action" (number),
"target_handle", "result", "previous_mac" (hex)}], "checkpoints": [{"sequence", "head" (hex)}]}
Output: {"events": [hex, ...], "checkpoints": [hex, ...]}
"""
import hashlib
import hmac
import json
import struct
import sys


def event_mac(key, e):
    data = b"".join([
        struct.pack("<Q", e["sequence"]),
        struct.pack("<Q", e["timestamp_ms"]),
        e["actor"].encode("utf-8"),
        bytes([e["action"]]),
        e["target_handle"].encode("utf-8"),
        e["result"].encode("utf-8"),
        bytes.fromhex(e["previous_mac"]),
    ])
    return hmac.new(key, data, hashlib.sha256).hexdigest()


def checkpoint_mac(key, c):
    data = b"tamberlyn/audit-checkpoint/v1" + struct.pack("<Q", c["sequence"]) + bytes.fromhex(c["head"])
    assert len(data) == 69
    return hmac.new(key, data, hashlib.sha256).hexdigest()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    key = bytes.fromhex(job["key"])
    out = {
        "events": [event_mac(key, e) for e in job["events"]],
        "checkpoints": [checkpoint_mac(key, c) for c in job["checkpoints"]],
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
