#!/usr/bin/env python3
"""The bridge's MCP framing over real pipes: frame limits, byte-order marks, line ends, the end
of the input, undecodable and over-long lines, and the opening of a session with and without
initialize.

Each row writes its input to the bridge's standard input, closes it, and checks the replies on
standard output (compact JSON lines and nothing else), standard error and the exit code. A bad
line is answered with an error (-32700 for a line that is not a message, -32600 for one over
the limit) and one line on standard error, and the session goes on. The error's id is null, or
for a line over the limit the line's own id when its first or last bytes hold it.

Usage: mcp_framing_test.py BRIDGE
"""

import json
import os
import subprocess
import sys

BRIDGE = sys.argv[1]
CONNECTION = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e"
LIMIT = 65536
ENDED = "AI 연결이 종료되었습니다\n"
# The bridge's own end-of-session note is in the locale's language: Korean here.
ENV = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES")}
ENV["LANG"] = "ko_KR.UTF-8"
PARSE_ERROR = {"code": -32700, "message": "Parse error: the line is not a JSON-RPC message"}
TOO_LONG = {"code": -32600, "message": "Invalid Request: the line is longer than 65536 bytes"}


def bad(error, size, answered_as=None):
    """A bad line's answer (under `answered_as`, else a null id) and the line on standard error
    that goes with it."""
    if error is PARSE_ERROR:
        note = "MCP 입력 줄을 해석하지 못해 건너뛰었습니다 (%d바이트)\n" % size
    else:
        note = "MCP 입력 줄이 65,536바이트를 넘어 건너뛰었습니다 (%d바이트)\n" % size
    return error, note, answered_as
BOTH = ("request _meta is missing or has malformed required fields: "
        "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities")


def line(obj):
    return json.dumps(obj, separators=(",", ":")).encode()


INIT = line({"jsonrpc": "2.0", "id": "init", "method": "initialize",
             "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                        "clientInfo": {"name": "framing", "version": "1"}}})


def ping(i):
    return line({"jsonrpc": "2.0", "id": i, "method": "ping"})


def padded_ping(i, size):
    """A ping of exactly `size` bytes: white space inside the object fills it up."""
    head = b'{"jsonrpc":"2.0","id":%d,"method":"ping"' % i
    return head + b" " * (size - len(head) - 1) + b"}"


def padded_ping_id_last(i, size):
    """The same with its id written last, as the TypeScript SDK writes it."""
    head = b'{"method":"ping","jsonrpc":"2.0"'
    tail = b',"id":%s}' % json.dumps(i).encode()
    return head + b" " * (size - len(head) - len(tail)) + tail


def tools_list(i, meta=None):
    msg = {"jsonrpc": "2.0", "id": i, "method": "tools/list"}
    if meta is not None:
        msg["params"] = {"_meta": meta}
    return line(msg)


VERSION_KEY = "io.modelcontextprotocol/protocolVersion"
CAPS_KEY = "io.modelcontextprotocol/clientCapabilities"
LF, CRLF, CR, BOM = b"\n", b"\r\n", b"\r", b"\xef\xbb\xbf"

# name, input, the ids answered (in any order), exit code, extra check of the replies, and the
# bad lines answered (in order)
ROWS = [
    ("empty input", b"", [], 69, None),
    ("initialize alone", INIT + LF, ["init"], 0, None),
    ("frame of exactly 65,536 bytes", INIT + LF + padded_ping(1, LIMIT) + LF + ping(2) + LF,
     ["init", 1, 2], 0, None),
    ("frame of 65,537 bytes", INIT + LF + padded_ping(1, LIMIT + 1) + LF + ping(2) + LF,
     ["init", 2], 0, None, [bad(TOO_LONG, LIMIT + 1, 1)]),
    ("65,536 bytes and CRLF", INIT + LF + padded_ping(1, LIMIT) + CRLF + ping(2) + LF,
     ["init", 2], 0, None, [bad(TOO_LONG, LIMIT + 1, 1)]),
    ("the id of a long line at its end", INIT + LF + padded_ping_id_last("late", LIMIT + 9) + LF
     + ping(2) + LF, ["init", 2], 0, None, [bad(TOO_LONG, LIMIT + 9, "late")]),
    ("65,535 bytes and CRLF", INIT + LF + padded_ping(1, LIMIT - 1) + CRLF + ping(2) + LF,
     ["init", 1, 2], 0, None),
    ("a line far over the limit is skipped to its line feed",
     INIT + LF + b"x" * (5 * LIMIT) + LF + ping(1) + LF, ["init", 1], 0, None,
     [bad(TOO_LONG, 5 * LIMIT)]),
    ("an over-long last line without LF", INIT + LF + ping(1) + LF + b"x" * (LIMIT + 10),
     ["init", 1], 0, None, [bad(TOO_LONG, LIMIT + 10)]),
    ("over-long first frame", padded_ping(1, LIMIT + 1) + LF + INIT + LF, ["init"], 0, None,
     [bad(TOO_LONG, LIMIT + 1, 1)]),
    ("byte-order mark", BOM + INIT + LF + BOM + ping(1) + LF, ["init", 1], 0, None),
    ("CRLF", INIT + CRLF + ping(1) + CRLF, ["init", 1], 0, None),
    ("lone CR joins two messages into one bad frame", INIT + LF + ping(1) + CR + ping(2) + LF
     + ping(3) + LF, ["init", 3], 0, None, [bad(PARSE_ERROR, 2 * len(ping(1)) + 1)]),
    ("lone CR at the end", INIT + LF + ping(1) + CR, ["init", 1], 0, None),
    ("last line without LF", INIT + LF + ping(1), ["init", 1], 0, None),
    ("garbage first frame", b"hello\n" + INIT + LF, ["init"], 0, None, [bad(PARSE_ERROR, 5)]),
    ("garbage after initialize", INIT + LF + b"{oops\n" + ping(1) + LF, ["init", 1], 0, None,
     [bad(PARSE_ERROR, 5)]),
    ("empty line after initialize", INIT + LF + LF + ping(1) + LF, ["init", 1], 0, None,
     [bad(PARSE_ERROR, 0)]),
    ("unknown notification skipped", INIT + LF + line({"jsonrpc": "2.0", "method": "x/y"}) + LF
     + ping(1) + LF, ["init", 1], 0, None),
    ("a server's notification is not a client message", INIT + LF
     + line({"jsonrpc": "2.0", "method": "notifications/message"}) + LF + ping(1) + LF,
     ["init", 1], 0, None, [bad(PARSE_ERROR, len(line({"jsonrpc": "2.0",
                                                        "method": "notifications/message"})))]),
    ("ping before initialize", ping(1) + LF + INIT + LF + ping(2) + LF, [1, "init", 2], 0, None),
    ("notification first", line({"jsonrpc": "2.0", "method": "notifications/initialized"}) + LF
     + INIT + LF, [], 69, None),
    ("response first", line({"jsonrpc": "2.0", "id": 1, "result": {}}) + LF + INIT + LF, [], 69,
     None),
    ("request before initialize without _meta", tools_list(1) + LF + INIT + LF, [1], 69,
     lambda r: r[1]["error"] == {"code": -32602, "message": BOTH}),
    ("request before initialize with only the version", tools_list(1, {VERSION_KEY: "2025-06-18"})
     + LF, [1], 69,
     lambda r: r[1]["error"]["message"].endswith("fields: " + CAPS_KEY)),
    ("request before initialize with both _meta keys",
     tools_list(1, {VERSION_KEY: "2025-06-18", CAPS_KEY: {}}) + LF
     + tools_list(2, {VERSION_KEY: "2025-06-18", CAPS_KEY: {}}) + LF + tools_list(3) + LF,
     [1, 2, 3], 0,
     lambda r: len(r[1]["result"]["tools"]) == 11 and "resultType" not in r[1]["result"]
     and r[3]["error"] == {"code": -32602, "message": BOTH}),
    ("opened with 2026-07-28 metadata", tools_list(1, {VERSION_KEY: "2026-07-28", CAPS_KEY: {}})
     + LF, [1], 0, lambda r: r[1]["result"]["resultType"] == "complete"),
    ("tools/list without waiting for notifications/initialized", INIT + LF + tools_list(1) + LF
     + line({"jsonrpc": "2.0", "method": "notifications/initialized"}) + LF, ["init", 1], 0,
     lambda r: len(r[1]["result"]["tools"]) == 11),
]


def run_row(name, data, ids, exit_code, check, bad_lines=()):
    p = subprocess.run([BRIDGE, "mcp", "--connection", CONNECTION], input=data,
                       capture_output=True, timeout=60, env=ENV)
    problems = []
    out = p.stdout.decode("utf-8")
    if out and not out.endswith("\n"):
        problems.append("output does not end with a line feed")
    replies = {}
    errors = []  # the answers to bad lines, id null
    for text in out.splitlines():
        msg = json.loads(text)
        if json.dumps(msg, separators=(",", ":"), ensure_ascii=False) != text:
            problems.append("reply not compact: " + text[:80])
        if msg.get("jsonrpc") != "2.0" or ("result" in msg) == ("error" in msg):
            problems.append("not a JSON-RPC reply: " + text[:80])
        if "id" in msg and msg["id"] is None:
            errors.append(msg.get("error"))
        else:
            replies[msg.get("id")] = msg
    matched = [(error, answered_as) for error, _, answered_as in bad_lines
               if answered_as is not None]
    for error, answered_as in matched:
        if replies.pop(answered_as, {}).get("error") != error:
            problems.append("bad line %r not answered %r under its id" % (answered_as, error))
    if (sorted(map(str, replies)) != sorted(map(str, ids))
            or len(out.splitlines()) != len(ids) + len(errors) + len(matched)):
        problems.append("answered %r, expected %r" % (list(replies), ids))
    unmatched = [error for error, _, answered_as in bad_lines if answered_as is None]
    if errors != unmatched:
        problems.append("bad lines answered %r, expected %r" % (errors, unmatched))
    for i in ids:
        if i != "init" and i in replies and "result" in replies[i] and check is None:
            if replies[i]["result"] != {}:
                problems.append("ping %r answered %r" % (i, replies[i]))
    if p.returncode != exit_code:
        problems.append("exit %d, expected %d" % (p.returncode, exit_code))
    expected_err = "".join(note for _, note, _ in bad_lines) + (ENDED if exit_code == 69 else "")
    if p.stderr.decode("utf-8") != expected_err:
        problems.append("standard error %r, expected %r" % (p.stderr.decode("utf-8"), expected_err))
    if check is not None and not problems and not check(replies):
        problems.append("replies %r" % replies)
    return problems


def main():
    failed = 0
    for row in ROWS:
        problems = run_row(*row)
        print(("ok    " if not problems else "FAIL  ") + row[0])
        for p in problems:
            print("      " + p)
        failed += bool(problems)
    if failed:
        print("%d of %d rows failed" % (failed, len(ROWS)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
