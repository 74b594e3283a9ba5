#!/usr/bin/env python3
"""What an assistant reads from the bridge, byte for byte against the golden files: the
tools/list result (every tool's description, input schema and annotations) and the
instructions of the initialize result. Only Python and the bridge: no npm package, so it runs
when the registry cannot be reached.

Usage: mcp_golden_test.py BRIDGE TOOLS_LIST_JSON INSTRUCTIONS_JSON
"""

import json
import subprocess
import sys

BRIDGE, TOOLS_LIST, INSTRUCTIONS = sys.argv[1:4]
CONNECTION = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e"


def compact(value):
    # The bridge's own form: no white space, UTF-8 as it is (checked by the framing test).
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def first_difference(got, wanted):
    i = 0
    while i < min(len(got), len(wanted)) and got[i] == wanted[i]:
        i += 1
    return ("differs at byte %d:\n  got    %r\n  wanted %r"
            % (i, got[max(0, i - 80):i + 80], wanted[max(0, i - 80):i + 80]))


def main():
    with open(TOOLS_LIST, encoding="utf-8") as f:
        tools_list = compact(json.load(f))
    with open(INSTRUCTIONS, encoding="utf-8") as f:
        instructions = compact(json.load(f)["instructions"])

    init = compact({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                    "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "golden", "version": "1"}}})
    listing = compact({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    p = subprocess.run([BRIDGE, "mcp", "--connection", CONNECTION],
                       input=init + b"\n" + listing + b"\n", capture_output=True, timeout=120)
    if p.returncode != 0:
        print("FAIL  the bridge exited with %d: %r" % (p.returncode, p.stderr))
        return 1
    replies = {json.loads(line)["id"]: line for line in p.stdout.splitlines()}

    # The instructions are the last member of the initialize result.
    init_reply = replies.get(0, b"")
    member = b',"instructions":'
    got_instructions = init_reply[init_reply.rfind(member) + len(member):-2]
    prefix = b'{"jsonrpc":"2.0","id":1,"result":'
    list_reply = replies.get(1, b"")
    got_list = list_reply[len(prefix):-1] if list_reply.startswith(prefix) else list_reply

    failed = 0
    for name, got, wanted in [("the server's instructions", got_instructions, instructions),
                              ("tools/list", got_list, tools_list)]:
        print(("ok    " if got == wanted else "FAIL  ") + name)
        if got != wanted:
            print("      " + first_difference(got, wanted))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
