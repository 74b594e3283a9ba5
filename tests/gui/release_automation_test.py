"""The program as a release builds it accepts no WebDriver session: WebKitWebDriver starts it
with --automation as for the other window tests, the program takes the argument like any other
word and opens its ordinary window, and the driver never gets a session. The test build's own
program, started the same way, does get one (so the refusal is the build's, not the harness's).
Nor does the release program open WebKit's remote inspector, through which whoever starts it
with the inspector's variables could read and drive the page.

Run as: dbus-run-session -- xvfb-run -a python3 release_automation_test.py \\
            --program TEST_BUILD_PROGRAM --release-program PROGRAM_WITHOUT_AUTOMATION"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402

PROGRAM = None
RELEASE_PROGRAM = None


class Driver:
    """WebKitWebDriver alone, for a session request whose outcome is the point."""

    def __init__(self, env):
        self.port = d.free_port()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                        stdout=self.log, stderr=self.log)
        self.base = "http://127.0.0.1:%d" % self.port
        d.wait_for(self.ready, 15, "WebKitWebDriver", alive=d.running(self.process))

    def ready(self):
        try:
            with urllib.request.urlopen(self.base + "/status") as r:
                return json.loads(r.read())["value"]["ready"]
        except OSError:
            return False

    def new_session(self, program):
        """The session id, or the driver's error text."""
        body = json.dumps({"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--automation"]}}}}).encode()
        request = urllib.request.Request(self.base + "/session", data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request) as r:
                return True, json.loads(r.read())["value"]["sessionId"]
        except urllib.error.HTTPError as e:
            return False, e.read().decode(errors="replace")

    def programs(self):
        return d.child_pids(self.process.pid)

    def close(self):
        d.stop_driver(self.process, self.programs())
        self.log.seek(0)
        text = self.log.read().decode(errors="replace")
        self.log.close()
        return text


def inspector_address(pid):
    """The WEBKIT_INSPECTOR_SERVER the driver gave the program: where it would reach it."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        for entry in f.read().split(b"\0"):
            if entry.startswith(b"WEBKIT_INSPECTOR_SERVER="):
                host, port = entry.split(b"=", 1)[1].decode().rsplit(":", 1)
                return host, int(port)
    return None


class ReleaseAutomation(unittest.TestCase):
    def start_driver(self):
        home, env = d.private_home()
        self.addCleanup(shutil.rmtree, home, True)
        d.without_logind(env)
        driver = Driver(env)
        self.addCleanup(lambda: self.assertNotIn("runtime error:", driver.close()))
        return driver

    def test_release_build_refuses_a_session(self):
        driver = self.start_driver()
        answers = []
        asking = threading.Thread(target=lambda: answers.append(driver.new_session(RELEASE_PROGRAM)),
                                  daemon=True)
        asking.start()
        # The driver started the program, which took --automation like any other word and opened
        # its ordinary window.
        program = d.wait_for(lambda: driver.programs(), 30, "the program started by the driver",
                             alive=d.running(driver.process))[0]
        d.wait_for(lambda: d.visible_windows(), 30, "the program's window", alive=d.running(program))
        # The driver reaches a program only through the inspector address it gave it: nothing of
        # the program listens there, so no session can ever start.
        address = inspector_address(program)
        self.assertIsNotNone(address, "the driver gave the program no inspector address")
        with socket.socket() as s:
            self.assertNotEqual(s.connect_ex(address), 0, "the program listens at %s:%d" % address)
        self.assertFalse(answers and answers[0][0], "the release program accepted a WebDriver session")

    def test_test_build_accepts_one(self):
        driver = self.start_driver()
        accepted, answer = driver.new_session(PROGRAM)
        self.assertTrue(accepted, answer)
        program = driver.programs()[0]
        self.assertIsNotNone(inspector_address(program))

    def test_release_build_opens_no_remote_inspector(self):
        home, env = d.private_home()
        self.addCleanup(shutil.rmtree, home, True)
        d.without_logind(env)
        ports = [d.free_port(), d.free_port()]
        env.update(WEBKIT_INSPECTOR_SERVER="127.0.0.1:%d" % ports[0],
                   WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:%d" % ports[1])
        program = subprocess.Popen([RELEASE_PROGRAM], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            # The inspector would listen from the moment WebKit starts, before the window shows.
            d.wait_for(lambda: d.visible_windows(), 30, "the program's window", alive=d.running(program))
            for port in ports:
                with socket.socket() as s:
                    self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0,
                                        "something listens on the inspector's port %d" % port)
        finally:
            d.stop_pid(program.pid)
            program.wait()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--release-program", required=True)
    args, rest = p.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    RELEASE_PROGRAM = os.path.abspath(args.release_program)
    d.start_keyring()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
