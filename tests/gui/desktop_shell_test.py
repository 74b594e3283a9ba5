"""The window on a desktop as python3-dbusmock plays it on private buses: closing the window hides
it while a status-bar host shows the tray's item, and locks and quits without one; Ctrl+W closes
and Ctrl+Q quits; an approval that waits while the window is not focused posts a desktop
notification whose action opens the approval and which goes once the request is answered; and a
screen lock or the page's lock button locks the vault while four commands wait for their dialogs.

Run as: dbus-run-session -- xvfb-run -a python3 desktop_shell_test.py --program PATH"""
import ctypes
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

import dbus  # noqa: E402

PROGRAM = None
MOCK = "org.freedesktop.DBus.Mock"
WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
SECRET = "tmbl-shell-secret-Qw71"


class Mock:
    """One python3-dbusmock server on `bus` (the session bus unless given), ended with the test."""

    def __init__(self, args, name, path, bus=None, env=None):
        self.bus = bus or dbus.SessionBus()
        self.proc = subprocess.Popen([sys.executable, "-m", "dbusmock", *args], env=env or os.environ,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d.wait_for(lambda: self.bus.name_has_owner(name), 30, "dbusmock as " + name)
        self.mock = dbus.Interface(self.bus.get_object(name, path), MOCK)

    def calls(self, method):
        return [list(args) for _, args in self.mock.GetMethodCalls(method)]

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def status_watcher(host, log=None):
    """A StatusNotifierWatcher; `host` says whether a panel that shows the items is registered.
    With `log`, dbusmock writes there every call it answers, property reads included."""
    args = ["-l", log] if log else []
    m = Mock([*args, WATCHER, "/StatusNotifierWatcher", WATCHER], WATCHER, "/StatusNotifierWatcher")
    m.mock.AddProperties(WATCHER, {"IsStatusNotifierHostRegistered": dbus.Boolean(host),
                                   "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
                                   "ProtocolVersion": dbus.Int32(0)})
    m.mock.AddMethod(WATCHER, "RegisterStatusNotifierItem", "s", "", "")
    m.mock.AddMethod(WATCHER, "RegisterStatusNotifierHost", "s", "", "")
    return m


def notification_daemon():
    m = Mock(["--template", "notification_daemon"], NOTIFICATIONS, "/org/freedesktop/Notifications")
    # The id is unsigned, as the notification protocol has it (the template takes an int).
    m.mock.AddMethod(NOTIFICATIONS, "CloseNotification", "u", "",
                     'self.EmitSignal("", "NotificationClosed", "uu", [args[0], 3])')
    return m


# --- The close button as a window manager presses it: WM_DELETE_WINDOW to the window.

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def press_close_button(window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main_window():
    return d.wait_for(d.visible_windows, 30, "the window")[0]


def press_keys(keys):
    window = main_window()
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


class Session:
    """The program for one case: a private home and a WebDriver session with an unlocked vault."""

    def __init__(self, env=None):
        self.home, self.env, _ = w.app_env()
        if env:
            self.env.update(env)
        self.app = d.AppSession(PROGRAM, self.env)
        self.app.wait_js("document.querySelector('#app')?.children.length > 0")
        self.pid = d.child_pids(self.app.driver.pid)[0]

    def close(self):
        self.app.close()
        shutil.rmtree(self.home, ignore_errors=True)


class CloseAndQuitTest(unittest.TestCase):
    def start(self, watcher=None):
        self.watcher = watcher
        self.session = Session()
        kind, status = self.session.app.invoke("initialize_vault", {"password": w.PASSWORD, "displayName": "Tamberlyn"})
        self.assertEqual(kind, "ok", status)
        self.assertFalse(status["locked"])

    def tearDown(self):
        self.session.close()
        if self.watcher:
            self.watcher.close()

    def assert_quits(self):
        d.wait_for(lambda: d.pid_gone(self.session.pid), 30, "the program to lock and quit")

    def test_without_a_status_bar_closing_the_window_quits(self):
        self.start()
        press_close_button(main_window())
        self.assert_quits()

    def test_a_watcher_without_a_host_counts_as_none_and_ctrl_w_closes(self):
        self.start(status_watcher(False))
        press_keys("ctrl+w")
        self.assert_quits()

    def test_with_a_status_bar_closing_only_hides(self):
        log = os.path.join(tempfile.mkdtemp(prefix="tmbl-watcher-"), "calls.log")
        self.start(status_watcher(True, log))

        def asked():
            with open(log) as f:
                return f.read().count("IsStatusNotifierHostRegistered")

        before = asked()
        press_close_button(main_window())
        d.wait_for(lambda: not d.visible_windows(), 15, "the window to hide")
        # The close asks the watcher; told that a host shows the item, the program stays open.
        d.wait_for(lambda: asked() > before, 30, "the close to ask for a status-bar host")
        kind, status = self.session.app.invoke("vault_status")
        self.assertEqual((kind, status["locked"]), ("ok", False))
        self.assertFalse(d.pid_gone(self.session.pid))
        shutil.rmtree(os.path.dirname(log), ignore_errors=True)

    def test_ctrl_q_quits_even_with_a_status_bar(self):
        self.start(status_watcher(True))
        press_keys("ctrl+q")
        self.assert_quits()


class McpClient:
    """The installed bridge spoken to over its standard streams, one JSON-RPC line at a time."""

    def __init__(self, command_line, env):
        bridge, rest = command_line.split(" mcp --connection ")
        self.proc = subprocess.Popen([bridge, "mcp", "--connection", rest], env=env, text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                   "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                              "clientInfo": {"name": "shell-test", "version": "1"}}})
        assert "result" in d.next_from(self.answers, "the bridge's answer to initialize")
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        self.next_id = 1

    def _read(self):
        for line in self.proc.stdout:
            self.answers.put(json.loads(line))
        self.answers.put({"error": "the bridge ended"})

    def send(self, message):
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def run(self, arguments):
        """Sends a tamberlyn_run; its answer comes once the window has decided."""
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                   "params": {"name": "tamberlyn_run", "arguments": arguments}})
        self.next_id += 1

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class ApprovalNotificationTest(unittest.TestCase):
    def setUp(self):
        self.watcher = status_watcher(True)
        self.daemon = notification_daemon()
        self.session = Session()
        self.client = None

    def tearDown(self):
        if self.client:
            self.client.close()
        self.session.close()
        self.daemon.close()
        self.watcher.close()

    def notified(self, count):
        return d.wait_for(lambda: len(self.daemon.calls("Notify")) >= count and self.daemon.calls("Notify"),
                          60, "notification %d" % count)[count - 1]

    def test_a_waiting_approval_reaches_the_user_and_goes_when_answered(self):
        app = self.session.app
        field = w.create_vault(app, SECRET, label="Deploy token")
        w.open_ai_tab(app)
        self.client = McpClient(w.make_manual_connection(app, "Shell client"), self.session.env)
        run = {"program": "/usr/bin/env", "cwd": self.session.home, "field_id": field["handle"],
               "env_name": "TMBL_SHELL_TOKEN", "args": []}

        # The window is closed to the tray, so it has no focus when the assistant asks.
        press_close_button(main_window())
        d.wait_for(lambda: not d.visible_windows(), 15, "the window to hide")
        self.client.run(run)
        app_name, replaces, icon, title, body, actions, hints, timeout = self.notified(1)
        self.assertEqual((str(app_name), int(replaces), str(title)), ("Tamberlyn", 0, "AI 사용 승인"))
        self.assertEqual(str(body), "Shell client이(가) “Deploy token / Deploy token” 데이터를 env에 쓰려고 합니다.")
        self.assertEqual([str(a) for a in actions], ["default", "승인 카드 열기"])
        self.assertEqual(str(hints["desktop-entry"]), "com.wendrop.tamberlyn")
        self.assertNotIn(SECRET, json.dumps([str(body), str(title)]))
        app.wait_js("document.querySelector('dialog.approval-dialog')?.open")
        rid = app.run("return document.querySelector('dialog.approval-dialog').dataset.request;")
        # Closed without an answer, the approval waits; the notification's action opens it again.
        app.run("document.querySelector('dialog.approval-dialog').dispatchEvent(new Event('cancel')); return true;")
        app.wait_js("document.querySelector('dialog.approval-dialog') === null")
        first = dbus.UInt32(1)
        self.daemon.mock.EmitSignal(NOTIFICATIONS, "ActivationToken", "us", [first, "tmbl-shell_TIME0"])
        self.daemon.mock.EmitSignal(NOTIFICATIONS, "ActionInvoked", "us", [first, "default"])
        app.wait_js("document.querySelector('dialog.approval-dialog[data-request=%s]')?.open" % w.q(rid))
        self.assertTrue(d.visible_windows())
        w.click(app, "거부", "document.querySelector('dialog.approval-dialog')")
        app.wait_js("document.querySelector('dialog.approval-dialog') === null")

        # Answered in the window while its notification shows: the notification is withdrawn.
        press_close_button(main_window())
        d.wait_for(lambda: not d.visible_windows(), 15, "the window to hide")
        self.client.run(dict(run, args=["-0"]))
        second = self.notified(2)
        self.assertEqual(int(second[1]), 0)
        app.wait_js("document.querySelector('dialog.approval-dialog')?.open")
        self.assertNotIn([2], [[int(a[0])] for a in self.daemon.calls("CloseNotification")])
        w.click(app, "거부", "document.querySelector('dialog.approval-dialog')")
        d.wait_for(lambda: [2] in [[int(a[0])] for a in self.daemon.calls("CloseNotification")], 30,
                   "the answered approval's notification to be withdrawn")


def private_system_bus():
    """A bus of its own standing in for the system bus, with logind played by dbusmock and one
    active session of ours; the bus's address."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    address = daemon.stdout.readline().strip()
    bus = dbus.bus.BusConnection(address)
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    logind = Mock(["--system", "--template", "logind"], "org.freedesktop.login1", "/org/freedesktop/login1",
                  bus=bus, env=env)
    logind.mock.AddSession("4", "seat0", dbus.UInt32(os.getuid()), "tester", True)
    logind.mock.AddMethod("org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                          "ret = dbus.ObjectPath('/org/freedesktop/login1/session/4')")
    return daemon, bus, logind, address


class LockLaneTest(unittest.TestCase):
    """Four commands wait for their file dialogs, as many as the command pool has threads; a
    lock the user asks for locks the vault all the same, while the four are still held."""

    HOLD = """window.__locked = 0;
        window.__held = 0;
        window.addEventListener('tamberlyn-native-event', (e) => {
          if (e.detail.event === 'tamberlyn://vault-locked') window.__locked += 1; });
        for (let i = 0; i < 4; i++) {
          window.webkit.messageHandlers.tamberlyn.postMessage(JSON.stringify(
            {cmd: 'pick_backup_source', args: {title: 'tmbl-hold-' + i, filterName: 'x'}}))
            .finally(() => { window.__held += 1; });
        }
        return true;"""

    def hold_four_commands(self, app):
        app.run(self.HOLD)
        d.wait_for(lambda: len(d.visible_windows("^tmbl-hold-")) == 4, 60, "four open dialogs")

    def assert_locked_while_held(self, app, started, how):
        app.wait_js("window.__locked >= 1")
        print("locked %.2f s after the %s" % (time.monotonic() - started, how), file=sys.stderr)
        # The lock came while the pool's four threads still waited for their dialogs: it did not
        # wait for one of them to finish.
        self.assertEqual(app.run("return window.__held;"), 0)
        self.assertEqual(len(d.visible_windows("^tmbl-hold-")), 4)

    def test_a_screen_lock_locks_while_four_commands_wait_for_dialogs(self):
        daemon, bus, logind, address = private_system_bus()
        session = Session({"DBUS_SYSTEM_BUS_ADDRESS": address})
        try:
            app = session.app
            # The command's frame asks logind over the connection that the session watch
            # subscribed on at start: answered, the bus holds the watch's match rules.
            kind, status = app.invoke("initialize_vault", {"password": w.PASSWORD, "displayName": "Tamberlyn"})
            self.assertEqual(kind, "ok", status)
            self.assertFalse(status["locked"])
            self.hold_four_commands(app)
            started = time.monotonic()
            bus.call_blocking("org.freedesktop.login1", "/org/freedesktop/login1/session/4",
                              "org.freedesktop.login1.Session", "Lock", "", [])
            self.assert_locked_while_held(app, started, "screen lock")
        finally:
            session.close()
            logind.close()
            daemon.terminate()
            daemon.wait()

    def test_the_lock_button_locks_while_four_commands_wait_for_dialogs(self):
        session = Session()
        try:
            app = session.app
            w.create_vault(app, SECRET)
            self.hold_four_commands(app)
            started = time.monotonic()
            app.run("document.querySelector('.lock-btn').click(); return true;")
            self.assert_locked_while_held(app, started, "lock button")
            # The page has its answer too: it shows the unlock screen.
            app.wait_js("document.querySelector('.shell') === null")
        finally:
            session.close()


if __name__ == "__main__":
    d.run_tests(globals())
