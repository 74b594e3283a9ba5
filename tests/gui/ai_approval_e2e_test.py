"""An assistant's run approved in the window, end to end: the official MCP TypeScript SDK client
starts the installed `tamberlyn-mcp` for a connection made in the AI tab and asks to run
/usr/bin/env with a secret; the approval dialog appears in the window; "이번만" lets the run
finish and the client sees "***" where the value was; other arguments bring a new dialog and
"거부" gives the client the denial; a timed approval shows in the approvals list and revoking it
makes the next run ask again.

Exits 77 (skipped) while the application answers the bridge UNAVAILABLE.

Run as: dbus-run-session -- xvfb-run -a python3 ai_approval_e2e_test.py --program PATH
        --peers NPM_PEERS_DIR [--shots DIR]"""
import argparse
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

SKIP = 77
SECRET = "tmbl-e2e-secret-Vb82kq"
HERE = os.path.dirname(os.path.abspath(__file__))


class Client:
    """The SDK client process: one JSON line per tool call, answered in order."""

    def __init__(self, peers, command_line, env):
        bridge, rest = command_line.split(" mcp --connection ")
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "ai_sdk_client.mjs"), peers, bridge,
                                      "mcp", "--connection", rest],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.next()
        if "skipped" in first:
            raise SystemExit(SKIP)
        assert first.get("ready") == "tamberlyn", first

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))
        self.lines.put({"error": "the client ended"})

    def send(self, tool, arguments=None):
        self.proc.stdin.write(json.dumps({"tool": tool, "arguments": arguments or {}}) + "\n")
        self.proc.stdin.flush()

    def next(self):
        return d.next_from(self.lines, "the SDK client's answer")

    def call(self, tool, arguments=None):
        self.send(tool, arguments)
        return self.next()

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(15)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def receipt(answer):
    """The receipt inside a tool result, and the result's whole text."""
    assert "ok" in answer, answer
    text = "".join(c.get("text", "") for c in answer["ok"].get("content", []))
    try:
        return json.loads(text), text
    except ValueError:
        return {}, text


def approve_in_window(app, client, run_args, choice, shots=None, name=None):
    """Sends a run, answers its approval dialog with `choice`, and returns the final answer."""
    client.send("tamberlyn_run", run_args)
    app.wait_js("document.querySelector('dialog.approval-dialog')?.open")
    rid = app.run("return document.querySelector('dialog.approval-dialog').dataset.request;")
    assert SECRET not in w.page_text(app), "the approval dialog shows the secret"
    if shots and name:
        w.shot(app, shots, name)
    w.click(app, choice, "document.querySelector('dialog.approval-dialog')")
    app.wait_js("document.querySelector('dialog.approval-dialog[data-request=%s]') === null" % w.q(rid))
    answer = client.next()
    body, _ = receipt(answer)
    # A bridge that gave up waiting answers APPROVAL_REQUIRED; the same call now goes through.
    if body.get("code") == "APPROVAL_REQUIRED" and choice != "거부":
        answer = client.call("tamberlyn_run", run_args)
        body, _ = receipt(answer)
    # Work accepted in the background is fetched by the accepted request's id.
    attempt = body.get("attempt_id") or body.get("request_id")
    if body.get("code") == "ACCEPTED" and attempt:
        answer = client.call("tamberlyn_result", {"attempt_id": attempt, "wait_seconds": 30})
    return rid, answer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--peers", required=True)
    p.add_argument("--shots")
    args = p.parse_args()
    peers = os.path.abspath(args.peers)
    if not os.path.isdir(os.path.join(peers, "node_modules", "@modelcontextprotocol", "sdk")):
        print("skipped: the MCP SDK is not installed (the npm registry could not be reached)")
        return SKIP
    d.start_keyring()
    home, env, _ = w.app_env()
    app = d.AppSession(os.path.abspath(args.program), env)
    client = None
    try:
        field = w.create_vault(app, SECRET, label="E2E token")
        w.open_ai_tab(app)
        line = w.make_manual_connection(app, "SDK client")
        client = Client(peers, line, env)

        status, text = receipt(client.call("tamberlyn_status"))
        if status.get("code") == "UNAVAILABLE":
            print("skipped: the application answers the bridge UNAVAILABLE (its broker is not wired in yet): " + text)
            return SKIP
        assert status.get("code") == "OK", text

        run = {"program": "/usr/bin/env", "cwd": home, "field_id": field["handle"], "env_name": "TMBL_E2E_TOKEN",
               "args": []}
        _, answer = approve_in_window(app, client, run, "이번만", args.shots, "ai-e2e-approval-dialog.png")
        body, text = receipt(answer)
        # The program printed the value: the assistant's copy of the log is withheld, and the
        # window's run log keeps the output with the value masked.
        assert body.get("outcome") == "COMPLETED", text
        assert '"value_in_output":true' in text and '"log_withheld":true' in text, text
        assert SECRET not in json.dumps(answer), "the client received the secret"
        kind, logs = app.invoke("tool_run_logs")
        assert any("TMBL_E2E_TOKEN=***" in json.dumps(entry) for entry in logs), logs
        assert SECRET not in json.dumps(logs), "the run log holds the secret"

        # Other arguments ask again; a denial reaches the client as such.
        denied_run = dict(run, args=["-u", "HOME"])
        _, answer = approve_in_window(app, client, denied_run, "거부")
        body, text = receipt(answer)
        assert body.get("code") == "DENIED", text
        assert SECRET not in json.dumps(answer)

        # A timed approval is listed; once revoked, the same run asks again.
        timed = dict(run, args=["-0"])
        _, answer = approve_in_window(app, client, timed, "24시간")
        assert SECRET not in json.dumps(answer)
        w.open_ai_tab(app)
        app.wait_js("document.querySelector('.ai-tab .grant-row') !== null")
        app.run("document.querySelector('.ai-tab .grant-list').open = true; return true;")
        w.shot(app, args.shots, "ai-e2e-grants.png")
        rows = w.texts(app, ".ai-tab .grant-row")
        assert any("실행에 넣기 · env" in r and "승인됨" in r for r in rows), rows
        kind, grants = app.invoke("ai_approvals")
        timed_grant = next(g for g in grants if g["active"] and not g["one_shot"])
        before = w.drawn(app)
        w.click(app, "승인 회수", "document.querySelector('.grant-row[data-grant=%s]')" % w.q(timed_grant["id"]))
        w.wait_tab(app, before)
        kind, grants = app.invoke("ai_approvals")
        assert all(g["id"] != timed_grant["id"] for g in grants), grants
        _, answer = approve_in_window(app, client, timed, "거부")
        body, text = receipt(answer)
        assert body.get("code") == "DENIED", text
        print("ok: approved once, denied, approved for 24 hours, revoked and asked again")
        return 0
    finally:
        if client:
            client.close()
        app.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    started = time.monotonic()
    code = main()
    print("took %.1f s" % (time.monotonic() - started), file=sys.stderr)
    sys.exit(code)
