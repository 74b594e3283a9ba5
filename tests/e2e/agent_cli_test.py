"""The `agent` role against the running application's broker: the real broker of the
application core answering `status` and `list`, and a stand-in broker in Python that answers
each receipt code, so that every exit code comes from a receipt that crossed a real socket."""

import json
import os
import re
import socket
import sys
import threading
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_peers  # noqa: E402

PROGRAM = HOST = None
PASSWORD = "Vq7-lattice-ferrous-orbit-e2e-91"
SECRET = "tmbl-agent-secret-Zq9-" + os.urandom(6).hex()
DENIED_DETAIL = ("This action is not allowed. Check this registration and the requested "
                 "permission in Tamberlyn Settings > AI. Do not retry unchanged requests.")
V4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def agent(home, action):
    code, out, err = cli_peers.run_plain(PROGRAM, ["agent", action], home.env)
    assert out.endswith("\n") and out.count("\n") == 1, out
    return code, json.loads(out), err


def broker_request(home, action):
    """One request as the role writes it, over the socket that broker.json names."""
    with open(os.path.join(home.runtime_dir, "broker.json")) as f:
        descriptor = json.load(f)
    request = {"diagnostics": True, "protocol": 5, "request_id": str(uuid.uuid4()),
               "action": action, "session_token": descriptor["session_token"],
               "lock_epoch": descriptor["lock_epoch"]}
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.settimeout(30)
        conn.connect(descriptor["endpoint"])
        conn.sendall(json.dumps(request, separators=(",", ":")).encode() + b"\n")
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    return json.loads(data)


class StandInBroker:
    """Publishes broker.json as the application does and answers every request with the
    receipt `answer(request)` gives, without a trailing newline, then closes."""

    TOKEN = "t" * 43

    def __init__(self, home, answer):
        os.makedirs(home.runtime_dir, mode=0o700, exist_ok=True)
        os.chmod(home.runtime_dir, 0o700)
        self.path = os.path.join(home.runtime_dir, "broker.sock")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        descriptor = {"protocol": 5, "endpoint": self.path, "endpoint_kind": "filesystem",
                      "session_token": self.TOKEN,
                      "expires_at_ms": int(time.time() * 1000) + 600_000, "lock_epoch": 7}
        target = os.path.join(home.runtime_dir, "broker.json")
        fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(descriptor, f)
        self.answer = answer
        self.requests = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                data = b""
                while not data.endswith(b"\n"):
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                request = json.loads(data)
                self.requests.append((data, request))
                conn.sendall(json.dumps(self.answer(request), separators=(",", ":")).encode())

    def close(self):
        self.server.close()


class AgentRole(unittest.TestCase):
    def setUp(self):
        self.home = cli_peers.PrivateHome()

    def tearDown(self):
        self.home.close()

    def test_every_receipt_code_decides_the_exit(self):
        table = [("OK", 0), ("LOCKED", 75), ("UNAVAILABLE", 69), ("EXPIRED", 69), ("DENIED", 77),
                 ("RATE_LIMITED", 77), ("INVALID_REQUEST", 64), ("APPROVAL_REQUIRED", 75)]
        current = {}

        def answer(request):
            receipt = {"protocol": 5, "request_id": request["request_id"],
                       "action": request["action"], "code": current["code"]}
            if current["code"] == "DENIED":
                receipt.update(reason="access_denied", detail=DENIED_DETAIL)
            if current["code"] == "OK" and request["action"] == "list":
                receipt["fields"] = [{"id": "0190f5f4-8a8e-4c6a-9f2d-3f1c2b4a5d6e",
                                      "name": "API key", "description": "deploy key",
                                      "kind": "text", "record": "Deploy",
                                      "record_id": "0190f5f4-8a8e-4c6a-9f2d-3f1c2b4a5d6f"}]
            return receipt

        broker = StandInBroker(self.home, answer)
        try:
            for code, exit_code in table:
                for action in ("status", "list"):
                    with self.subTest(code=code, action=action):
                        current["code"] = code
                        got, receipt, err = agent(self.home, action)
                        self.assertEqual((got, err), (exit_code, ""))
                        self.assertEqual(receipt, answer(broker.requests[-1][1]))
        finally:
            broker.close()
        # What the role sent: one line in the writer's order, the descriptor's token and epoch,
        # a fresh version 4 id each time.
        ids = set()
        for line, request in broker.requests:
            self.assertEqual(list(request), ["diagnostics", "protocol", "request_id", "action",
                                             "session_token", "lock_epoch"])
            self.assertEqual((request["diagnostics"], request["protocol"],
                              request["session_token"], request["lock_epoch"]),
                             (True, 5, StandInBroker.TOKEN, 7))
            self.assertRegex(request["request_id"], V4)
            self.assertEqual(line.count(b"\n"), 1)
            ids.add(request["request_id"])
        self.assertEqual(len(ids), len(broker.requests))

    def test_unusable_descriptor_or_silent_broker_is_unavailable(self):
        broker = StandInBroker(self.home, lambda request: {"not": "a receipt"})
        try:
            code, receipt, _ = agent(self.home, "list")
            self.assertEqual((code, receipt["code"], receipt["action"]), (69, "UNAVAILABLE", "list"))
            # A descriptor others may read is not trusted: nothing is sent.
            sent = len(broker.requests)
            os.chmod(os.path.join(self.home.runtime_dir, "broker.json"), 0o644)
            code, receipt, _ = agent(self.home, "status")
            self.assertEqual((code, receipt["code"]), (69, "UNAVAILABLE"))
            self.assertEqual(len(broker.requests), sent)
        finally:
            broker.close()

    def test_the_application_answers_status_and_list(self):
        host = cli_peers.Host(HOST, self.home)
        try:
            host.command("initialize_vault", {"password": PASSWORD, "displayName": "agent"})
            host.command("add_record", {"label": "Deploy", "fields": [
                {"label": "API key", "value": SECRET, "aiEnabled": True},
                {"label": "Hidden", "value": "not-for-ai"}]})
            api_key = next(f for r in host.command("list_records") for f in r["fields"]
                           if f["label"] == "API key")

            code, receipt, err = agent(self.home, "status")
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(list(receipt), ["protocol", "request_id", "action", "code"])
            self.assertEqual((receipt["action"], receipt["code"]), ("status", "OK"))
            self.assertRegex(receipt["request_id"], V4)

            code, receipt, err = agent(self.home, "list")
            self.assertEqual((code, receipt["code"]), (0, "OK"))
            self.assertEqual([(f["name"], f["record"]) for f in receipt["fields"]],
                             [("API key", "Deploy")])
            self.assertEqual(receipt["fields"][0]["id"], api_key["handle"])
            self.assertNotIn(SECRET, json.dumps(receipt))

            # Locked: both actions are a temporary failure.
            host.command("lock_vault")
            for action in ("status", "list"):
                code, receipt, _ = agent(self.home, action)
                self.assertEqual((code, receipt["code"], receipt["action"]), (75, "LOCKED", action))
                self.assertNotIn("reason", receipt)

            # The per-session window: 60 lists a minute, the next one refused. Sixty runs of the
            # role can take longer than the minute on a loaded machine, so the first 59 are sent
            # straight to the socket as the role sends them.
            host.command("unlock_vault", {"password": PASSWORD})
            host.host_line("reset_window")
            codes = [broker_request(self.home, "list")["code"] for _ in range(59)]
            self.assertEqual(set(codes), {"OK"})
            self.assertEqual(agent(self.home, "list")[0], 0)
            code, receipt, _ = agent(self.home, "list")
            self.assertEqual((code, receipt["code"]), (77, "RATE_LIMITED"))

            # A token the application did not issue is denied with its reason.
            path = os.path.join(self.home.runtime_dir, "broker.json")
            with open(path) as f:
                descriptor = json.load(f)
            descriptor["session_token"] = "x" * len(descriptor["session_token"])
            with open(path, "w") as f:
                json.dump(descriptor, f)
            code, receipt, _ = agent(self.home, "status")
            self.assertEqual((code, receipt["code"]), (77, "DENIED"))
            self.assertEqual((receipt["reason"], receipt["detail"]),
                             ("access_denied", DENIED_DETAIL))
        finally:
            host.close()
        # The application removed broker.json on its way out.
        code, receipt, _ = agent(self.home, "status")
        self.assertEqual((code, receipt["code"]), (69, "UNAVAILABLE"))


if __name__ == "__main__":
    PROGRAM, HOST = sys.argv[1], sys.argv[2]
    cli_peers.need_session_bus()
    unittest.main(argv=sys.argv[:1], verbosity=2)
