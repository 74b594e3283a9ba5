"""Drives the real `tamberlyn` program under Xvfb: a private home, the program started for a
WebDriver session (WebKitWebDriver launching it with --automation), and scripts run in its page.
Reusable by the page's own WebDriver tests.

The caller runs inside a private D-Bus session (dbus-run-session) and an X display (xvfb-run);
start_keyring() unlocks a gnome-keyring there for the vault's Secret Service items."""
import argparse
import atexit
import base64
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import sys
import unittest
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_tests(names):
    """A window test script's entry: --program (and --shots, --peers) into the script's
    PROGRAM, SHOTS and PEERS, a keyring of its own, then its unittest cases; the arguments
    left over go to unittest."""
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--shots")
    p.add_argument("--peers")
    args, rest = p.parse_known_args()
    names["PROGRAM"], names["SHOTS"] = os.path.abspath(args.program), args.shots
    names["PEERS"] = os.path.abspath(args.peers) if args.peers else None
    start_keyring()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


def start_keyring():
    """A keyring daemon of this test's own, its files in a private folder: a daemon started with
    the real home would share that home's keyring files with every other test run. The bus also
    starts its other services with a runtime folder of this test's own: the accessibility bus
    keeps its socket there, and one at the real home's path would be taken over or removed by
    the window test running beside this one."""
    folder = tempfile.mkdtemp(prefix="tmbl-keyring-")
    atexit.register(shutil.rmtree, folder, True)
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    subprocess.run(["dbus-update-activation-environment", "XDG_RUNTIME_DIR=" + runtime], check=True)
    env = dict(os.environ, HOME=folder, XDG_DATA_HOME=os.path.join(folder, "data"))
    subprocess.run("echo -n ci | gnome-keyring-daemon --unlock --components=secrets",
                   shell=True, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # It can return before it owns the Secret Service name; a program asking in between would
    # have the bus start a second daemon, whose keyring is locked.
    subprocess.run(["gdbus", "wait", "--session", "org.freedesktop.secrets"], check=True, env=env)


def private_home():
    """A fresh HOME with its XDG folders; the environment for the program."""
    home = tempfile.mkdtemp(prefix="tmbl-gui-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               WEBKIT_DISABLE_COMPOSITING_MODE="1", LANG="ko_KR.UTF-8")
    env.pop("XDG_SESSION_ID", None)
    return home, env


def without_logind(env):
    """`env` with a system bus that is not there: the session counts as unlocked."""
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/tamberlyn-test-bus"
    return env


def wait_for(condition, note_after=15.0, what="condition", step=0.05, alive=None, describe=None):
    """The first true value of `condition()`. No deadline of its own: a loaded machine may take
    any time to get there, and ctest's time-out ends a test that truly hangs. After `note_after`
    seconds, and at each doubling, it says on stderr what it still waits for (with `describe()`,
    what it sees instead); `alive`, when given, is asked each turn, and its turning false (the
    program ended) fails at once."""
    started = time.monotonic()
    note = note_after
    while True:
        value = condition()
        if value:
            return value
        if alive is not None and not alive():
            raise AssertionError("waiting for %s: the program ended first" % what)
        waited = time.monotonic() - started
        if waited > note:
            seen = ""
            if describe is not None:
                try:
                    seen = "; seen: %r" % (describe(),)
                except Exception as e:  # noqa: BLE001 -- a note must not end the wait
                    seen = "; seen: %s" % e
            print("still waiting for %s after %.0f s%s" % (what, waited, seen), file=sys.stderr, flush=True)
            note *= 2
        time.sleep(step)


def next_from(lines, what, note_after=15.0):
    """The next item of the queue `lines`, however long it takes (its reader puts an end mark
    when its process ends); says on stderr what it still waits for, as wait_for does."""
    started = time.monotonic()
    while True:
        try:
            return lines.get(timeout=note_after)
        except queue.Empty:
            print("still waiting for %s after %.0f s" % (what, time.monotonic() - started),
                  file=sys.stderr, flush=True)
            note_after *= 2


def running(process):
    """For wait_for's `alive`: while `process` (a Popen, an AppSession or a pid) runs."""
    if isinstance(process, int):
        return lambda: not pid_gone(process)
    return lambda: process.poll() is None


def wait_while_running(process, condition, what):
    """Until `condition()`, for as long as `process` (a Popen or an AppSession) runs: one that
    ended first fails at once, with its exit code."""
    def alive():
        code = process.poll()
        if code is not None:
            raise AssertionError("%s: the program ended first (%d)" % (what, code))
        return True

    return wait_for(condition, 15.0, what, alive=alive)


def visible_windows(name="^Tamberlyn$"):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                       capture_output=True, text=True)
    return [w for w in r.stdout.split() if w]


def paste_into_open_dialog(window, path, tries=4):
    """Pastes a whole path into a GTK open dialog's location box and presses Return; again while
    the dialog stays open, since on a loaded machine a dialog that has just appeared may not take
    its first keys yet (or its completion takes the Return). The path goes through the clipboard
    in one piece: typed key by key on a loaded machine it once arrived changed (the box
    completes names as keys come), and the dialog hands back a typed file that does not exist.
    Keys go out only while the dialog is there: sent after it closed they would reach the main
    window, where Ctrl+L locks the vault."""
    def dialog_open():
        return window in visible_windows(".*")

    for attempt in range(tries):
        time.sleep(0.5 + attempt)
        if not dialog_open():
            return
        # xclip keeps the clipboard in a process of its own until the display ends or another
        # program takes it; set again on every try, since the program may take it meanwhile.
        subprocess.run(["xclip", "-selection", "clipboard"], input=path.encode(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], check=True)
        time.sleep(0.3 + attempt)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"], check=True)
        time.sleep(0.3 + attempt)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        # The next try's turn, not a deadline: the dialog may still close later.
        end = time.monotonic() + 5 + 5 * attempt
        while dialog_open() and time.monotonic() < end:
            time.sleep(0.05)
    wait_for(lambda: not dialog_open(), 15.0, "the open dialog to take " + path)


class WebDriverError(Exception):
    pass


class AppSession:
    """The program in a WebDriver session, its page drawn: script runs in its page, and its
    process."""

    def __init__(self, program, env, extra_args=()):
        self.port = free_port()
        # The driver's output and the program's (which it inherits): shown when the session is
        # lost, where a crash or a sanitizer report would be.
        fd, self.log_path = tempfile.mkstemp(prefix="tmbl-webdriver-", suffix=".log")
        self.driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                       stdout=fd, stderr=fd)
        os.close(fd)
        self.base = "http://127.0.0.1:%d" % self.port
        # The start has no deadline of its own: on a loaded machine the driver, the program and
        # WebKit's processes take long to come, and each step ends in an answer or an exit.
        while not self._driver_ready():
            if self.driver.poll() is not None:
                raise WebDriverError("WebKitWebDriver ended\n--- its output ---\n" + self.log_tail())
            time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--automation", *extra_args]}}}}
        try:
            self.session = self._request("POST", "/session", caps, timeout=None)["sessionId"]
        except WebDriverError as e:
            raise WebDriverError("%s\n--- WebDriver and program output ---\n%s" % (e, self.log_tail()))
        self._wait_drawn()

    def _wait_drawn(self):
        """Until the page has drawn its first screen; a lost session (the program ended) fails
        at once."""
        while True:
            try:
                if self.run("return document.querySelector('#app')?.children.length > 0;", timeout=None):
                    return
            except WebDriverError as e:
                # While the first page is still loading, a script run can fail outright.
                if "invalid session id" in str(e):
                    raise
            time.sleep(0.1)

    def _driver_ready(self):
        try:
            return self._request("GET", "/status")["ready"]
        except (OSError, WebDriverError):
            return False

    def _request(self, method, path, body=None, timeout=None):
        """The answer's value. No time-out by default: the driver answers, or the program ends and
        the driver says so; a slow answer on a loaded machine is not a failure."""
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        # A request unanswered for a minute is most likely a program that hangs: say where it
        # stands while ctest still lets it run.
        watch = threading.Timer(60.0, self._report_stuck, ("%s %s" % (method, path),))
        watch.daemon = True
        watch.start()
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            if "invalid session id" in text:
                text += "\n--- WebDriver and program output ---\n" + self.log_tail()
            raise WebDriverError(text)
        finally:
            watch.cancel()

    def _report_stuck(self, request):
        print("still waiting for the driver's answer to %s after 60 s\n--- WebDriver and program "
              "output ---\n%s" % (request, self.log_tail()), file=sys.stderr, flush=True)
        for pid in child_pids(self.driver.pid):
            print_stacks(pid)

    def log_tail(self, size=6000):
        with open(self.log_path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - size))
            return f.read().decode(errors="replace")

    def run(self, script, *args, timeout=None):
        """The value of `script` (a function body; a returned promise is awaited)."""
        return self._request("POST", "/session/%s/execute/sync" % self.session,
                             {"script": script, "args": list(args)}, timeout=timeout)

    def invoke(self, cmd, args=None):
        """One page command through the page's own channel: ["ok", value] or ["error", text]."""
        return self.run("""
            const [cmd, args] = arguments;
            return window.webkit.messageHandlers.tamberlyn.postMessage(JSON.stringify({cmd, args}))
              .then((reply) => ["ok", JSON.parse(reply)], (e) => ["error", e instanceof Error ? e.message : e]);
        """, cmd, args or {})

    def wait_js(self, expression, note_after=30.0, describe=None):
        """Until `expression` is true in the page, for as long as the program runs."""
        # While the first page is still loading, a script run can fail outright; that is "not yet".
        errors = []

        def check():
            try:
                return self.run("return !!(%s);" % expression)
            except WebDriverError as e:
                if "invalid session id" in str(e):
                    raise
                errors[:] = [str(e)]
                return False

        try:
            return wait_for(check, note_after, expression, 0.1, alive=running(self),
                            describe=describe or (lambda: errors or "false"))
        except AssertionError as e:
            raise AssertionError("%s (%s)\n--- WebDriver and program output ---\n%s"
                                 % (e, errors or "false", self.log_tail()))

    def paint_png(self):
        """The view as WebDriver paints it, PNG bytes. WebKit answers a screenshot after the
        view's next paint, and a page with nothing left to draw (no caret, no transition) is not
        painted again: while the answer is out, a one-pixel mark that stays transparent changes
        colour in the page, so that a paint comes."""
        box = {}

        def take():
            try:
                box["png"] = self._request("GET", "/session/%s/screenshot" % self.session)
            except BaseException as e:  # handed to the caller below
                box["error"] = e

        asking = threading.Thread(target=take, daemon=True)
        asking.start()
        asking.join(0.2)
        while asking.is_alive():
            self.run(PAINT_NUDGE)
            asking.join(0.2)
        self.run("document.getElementById('tamberlyn-test-paint')?.remove(); return null;")
        if "error" in box:
            raise box["error"]
        return base64.b64decode(box["png"])

    def screenshot(self, path):
        """The whole X screen, as a person would see it (ImageMagick import)."""
        subprocess.run(["import", "-window", "root", path], check=True)

    def poll(self):
        """None while the driver and the program it started run, as Popen.poll."""
        if self.driver.poll() is not None:
            return self.driver.returncode
        return None if child_pids(self.driver.pid) else 0

    def close(self):
        programs = child_pids(self.driver.pid)
        try:
            self._request("DELETE", "/session/%s" % self.session, timeout=10)
        except (OSError, WebDriverError):
            pass
        stop_driver(self.driver, programs)
        with open(self.log_path, "rb") as f:
            log = f.read().decode(errors="replace")
        os.unlink(self.log_path)
        if "Sanitizer" in log or "runtime error:" in log:
            raise AssertionError("the program reported:\n" + log[-20000:])


PAINT_NUDGE = """
  let mark = document.getElementById('tamberlyn-test-paint');
  if (!mark) {
    mark = document.createElement('div');
    mark.id = 'tamberlyn-test-paint';
    Object.assign(mark.style, { position: 'fixed', left: '0', top: '0', width: '1px', height: '1px',
                                pointerEvents: 'none', zIndex: '2147483647' });
    document.documentElement.append(mark);
  }
  mark.style.backgroundColor =
      mark.style.backgroundColor === 'rgba(0, 0, 0, 0)' ? 'rgba(255, 255, 255, 0)' : 'rgba(0, 0, 0, 0)';
  return null;
"""


def print_stacks(pid):
    """Every thread's stack of `pid` on stderr, where gdb is there to take them."""
    if shutil.which("gdb") is None:
        return
    trace = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 30"],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
    print("--- threads of %d ---\n%s" % (pid, trace.stdout[-30000:]), file=sys.stderr, flush=True)


def child_pids(pid):
    """The processes `pid` started (the driver's: the program)."""
    pids = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                pids += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return pids


def stop_driver(driver, programs):
    """Ends the WebKitWebDriver process and the programs it started. The program lives on in
    its tray when a session ends: it is stopped as the desktop would stop it, and killed if it
    does not go."""
    driver.terminate()
    try:
        driver.wait(10)
    except subprocess.TimeoutExpired:
        driver.kill()
    for pid in programs:
        stop_pid(pid)


def pid_gone(pid):
    """Whether `pid` has ended (or is a zombie waiting for its parent)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1].startswith("Z")
    except OSError:
        return True


def stop_pid(pid, grace=15.0):
    """Ends `pid` as the desktop would (SIGTERM) and kills it if it has not gone after `grace`
    seconds; returns once it has ended."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    end = time.monotonic() + grace
    while not pid_gone(pid):
        if time.monotonic() > end:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                return
            end = float("inf")
        time.sleep(0.05)
