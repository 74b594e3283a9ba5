"""The real program in a real X session: the page over its scheme and channel, the navigation
guard, single instance, the tray driven through its dbusmenu interface on a fake
StatusNotifierWatcher, start-up without logind or with a system bus that never answers, and the
first screen as the X screen shows it.

Run as: dbus-run-session -- xvfb-run -a python3 desktop_test.py --program PATH [--shots DIR]"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402

import dbus  # noqa: E402

PROGRAM = None
SHOTS = None
LOCKED_TEXT = "운영체제가 잠겨 금고를 잠갔습니다"


def no_logind(env):
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/tamberlyn-test-bus"
    return env


class Tray:
    """The fake watcher and the item the program registered with it."""

    def __init__(self, env):
        self.watcher = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "fake_watcher.py")],
                                        env=env, stdout=subprocess.PIPE, text=True)
        assert self.watcher.stdout.readline().strip() == "READY"
        self.bus = dbus.SessionBus()

    def wait_item(self, program):
        """The item `program` registers; it may take long on a loaded machine, so there is no
        deadline while the program runs."""
        os.set_blocking(self.watcher.stdout.fileno(), False)
        line = d.wait_while_running(program, self.watcher.stdout.readline, "the status item")
        assert line.startswith("ITEM "), line
        _, name, path = line.split()
        item = self.bus.get_object(name, path)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE).GetAll("org.kde.StatusNotifierItem")
        self.name = name
        self.menu = self.bus.get_object(name, props["Menu"])
        return props

    def labels(self):
        _, (_, _, children) = dbus.Interface(self.menu, "com.canonical.dbusmenu").GetLayout(0, -1, [])
        out = {}
        for child in children:
            cid, cprops, _ = child
            if "label" in cprops:
                out[str(cprops["label"])] = int(cid)
        return out

    def click(self, label):
        ids = self.labels()
        assert label in ids, "%r not in %r" % (label, ids)
        dbus.Interface(self.menu, "com.canonical.dbusmenu").Event(
            ids[label], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))

    def close(self):
        self.watcher.terminate()
        self.watcher.wait()


def comm(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def core_limit(pid):
    """Soft and hard limit of the core file size of `pid`, as /proc shows them."""
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max core file size"):
                return line.split()[4:6]
    return None


def launch(env, *args):
    return subprocess.Popen([PROGRAM, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home, env = d.private_home()
        cls.app = d.AppSession(PROGRAM, no_logind(env))
        cls.app.wait_js("document.querySelector('#app')?.children.length > 0")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_the_window_and_its_web_processes_leave_no_core_file(self):
        # The desktop start runs in the process every role runs in, which closes itself first
        # thing; the web view's processes inherit the limit of no core file.
        programs = d.child_pids(self.app.driver.pid)
        self.assertEqual(len(programs), 1, programs)
        web = [pid for pid in d.child_pids(programs[0]) if comm(pid).startswith("WebKit")]
        self.assertTrue(web, "no web view process under the program")
        for pid in programs + web:
            with self.subTest(process=comm(pid)):
                self.assertEqual(core_limit(pid), ["0", "0"])

    def test_served_over_the_scheme_with_the_page_rendered(self):
        self.assertEqual(self.app.run("return location.href"), "tamberlyn://app/index.html")
        self.assertTrue(self.app.run("return window.isSecureContext"))
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.app.screenshot(os.path.join(SHOTS, "window.png"))

    def test_inline_script_is_blocked(self):
        result = self.app.run("""
            return new Promise((resolve) => {
              window.__inlineRan = false;
              document.addEventListener('securitypolicyviolation',
                  (e) => resolve(['blocked', e.violatedDirective]), {once: true});
              const s = document.createElement('script');
              s.textContent = 'window.__inlineRan = true;';
              document.body.appendChild(s);
              setTimeout(() => resolve(['ran', window.__inlineRan]), 2000);
            });""")
        self.assertEqual(result[0], "blocked")
        self.assertTrue(result[1].startswith("script-src"), result)
        self.assertFalse(self.app.run("return window.__inlineRan"))

    def test_command_round_trip_and_raw_error(self):
        kind, status = self.app.invoke("vault_status")
        self.assertEqual(kind, "ok")
        self.assertFalse(status["initialized"])
        self.assertIn("lock_epoch", status)
        # A vault error reaches the page as the dispatcher's raw text: here its JSON form.
        self.assertEqual(self.app.invoke("unlock_vault", {"password": "x"}),
                         ["error", '{"code":"invalid-request","message":"지원하지 않거나 손상된 금고 형식입니다"}'])
        kind, text = self.app.invoke("set_auto_lock", {"seconds": "soon"})
        self.assertEqual(kind, "error")
        self.assertIn("seconds", text)
        self.assertEqual(self.app.invoke("no_such_command"), ["error", "unknown command `no_such_command`"])

    def test_an_event_reaches_the_page(self):
        result = self.app.run("""
            return new Promise((resolve) => {
              window.addEventListener('tamberlyn-native-event', (e) => resolve(e.detail), {once: true});
              window.webkit.messageHandlers.tamberlyn.postMessage(JSON.stringify({cmd: 'lock_vault', args: {}}));
              setTimeout(() => resolve(null), 5000);
            });""")
        self.assertEqual(result, {"event": "tamberlyn://vault-locked", "payload": None})

    def test_navigation_and_new_windows_are_refused(self):
        self.assertIsNone(self.app.run("return window.open('https://example.invalid/', '_blank')"))
        self.app.run("location.href = 'https://example.invalid/'; return null;")
        time.sleep(1.0)
        self.assertEqual(self.app.run("return location.href"), "tamberlyn://app/index.html")
        self.assertEqual(self.app.invoke("vault_status")[0], "ok")


class InstanceAndTrayTest(unittest.TestCase):
    def setUp(self):
        self.home, env = d.private_home()
        self.env = no_logind(env)
        self.tray = Tray(self.env)

    def tearDown(self):
        self.tray.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def test_second_launch_focuses_the_first_and_tray_opens_and_quits(self):
        first = launch(self.env, "--autostart")
        try:
            props = self.tray.wait_item(first)
            self.assertEqual(str(props["Title"]), "Tamberlyn")
            self.assertEqual(set(self.tray.labels()), {"열기", "금고 잠그기", "종료"})
            # At login the window shows as well: the vault is still locked and waits there.
            d.wait_for(d.visible_windows, 10, "the window at login")

            self.tray.click("열기")
            d.wait_for(d.visible_windows, 10, "the window after the tray's open")

            second = launch(self.env)
            self.assertEqual(second.wait(), 0)
            self.assertIsNone(first.poll())
            self.assertEqual(len(d.visible_windows()), 1)

            self.tray.click("종료")
            self.assertEqual(first.wait(), 0)
            # The vault directory and its lock stay; nothing of the page's data does.
            self.assertTrue(os.path.isdir(os.path.join(self.home, "data", "com.wendrop.tamberlyn", "vault")))
        finally:
            stop(first)

    def test_tray_lock_runs_the_lock_path(self):
        app = d.AppSession(PROGRAM, self.env)
        try:
            self.tray.wait_item(app)
            app.wait_js("document.querySelector('#app')?.children.length > 0")
            app.run("""window.__locked = 0;
                window.addEventListener('tamberlyn-native-event', (e) => {
                  if (e.detail.event === 'tamberlyn://vault-locked') window.__locked += 1; });
                return null;""")
            self.tray.click("금고 잠그기")
            app.wait_js("window.__locked === 1")
            self.assertEqual(app.invoke("vault_status")[0], "ok")
        finally:
            app.close()


    def test_tray_words_follow_the_vault_language(self):
        # The session is Korean; a vault that chose Japanese turns the tray Japanese while it is
        # open, and the locale's words come back with the lock.
        korean = {"열기", "금고 잠그기", "종료"}
        japanese = {"開く", "保管庫をロック", "終了"}
        app = d.AppSession(PROGRAM, self.env)
        try:
            self.tray.wait_item(app)
            self.assertEqual(set(self.tray.labels()), korean)
            password = "juniper harbor 7731 over quiet dunes"
            for cmd, args in (("initialize_vault", {"password": password, "displayName": "t"}),
                              ("set_ui_language", {"value": "ja"})):
                self.assertEqual(app.invoke(cmd, args)[0], "ok", cmd)
            d.wait_for(lambda: set(self.tray.labels()) == japanese, 10, "Japanese tray words",
                       describe=self.tray.labels)
            self.assertEqual(app.invoke("lock_vault")[0], "ok")
            d.wait_for(lambda: set(self.tray.labels()) == korean, 10, "the locale's tray words",
                       describe=self.tray.labels)
            self.assertEqual(app.invoke("unlock_vault", {"password": password})[0], "ok")
            d.wait_for(lambda: set(self.tray.labels()) == japanese, 10, "Japanese again",
                       describe=self.tray.labels)
        finally:
            app.close()


def time_to_window(env):
    # A window of an earlier program still closing would be taken for this one's.
    d.wait_for(lambda: not d.visible_windows(), 15, "earlier windows to close")
    started = time.monotonic()
    app = launch(env)
    try:
        # A sanitizer build on a busy machine can take well over half a minute to map itself.
        d.wait_while_running(app, d.visible_windows, "the window")
        return time.monotonic() - started
    finally:
        stop(app)


def accent_pixels():
    """How many pixels of the X screen, as a person would see it, have the page's accent colour
    (the create screen's button): no WebDriver screenshot, which makes the view paint."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return shot.count(bytes((0x2F, 0x5D, 0x50)))


class FirstPaintTest(unittest.TestCase):
    """Started as a person starts it, without compositing (the usual way round a GPU driver
    that draws wrongly) and no input method set up: the screen shows the create screen, in
    Korean (whose locale GTK gives the X input method) as in English."""

    def test_the_create_screen_reaches_the_screen(self):
        for lang in ("ko_KR.UTF-8", "en_US.UTF-8"):
            with self.subTest(lang=lang):
                home, env = d.private_home()
                env.update(LANG=lang, WEBKIT_DISABLE_COMPOSITING_MODE="1")
                for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "GTK_IM_MODULE", "XMODIFIERS"):
                    env.pop(name, None)
                app = launch(no_logind(env))
                try:
                    d.wait_while_running(app, d.visible_windows, "the window")
                    d.wait_while_running(app, lambda: accent_pixels() > 5000,
                                         "the create screen on the X screen")
                finally:
                    stop(app)
                    shutil.rmtree(home, ignore_errors=True)


class StartWithoutLogindTest(unittest.TestCase):
    def test_a_silent_system_bus_does_not_hold_up_start(self):
        home, env = d.private_home()
        folder = tempfile.mkdtemp(prefix="tmbl-bus-")
        path = os.path.join(folder, "bus")
        silent = socket.socket(socket.AF_UNIX)
        silent.bind(path)
        silent.listen(16)
        silent_env = dict(env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + path)
        try:
            # Starts in turn, the quickest of each kind: one start slowed by a busy moment of
            # the machine says nothing of what the bus costs.
            pairs = [(time_to_window(no_logind(dict(env))), time_to_window(silent_env))
                     for _ in range(3)]
            baseline = min(b for b, _ in pairs)
            took = min(t for _, t in pairs)
            print("start without logind %.2f s, with a silent system bus %.2f s" % (baseline, took),
                  file=sys.stderr)
            # The bus costs its 1 s bound; the margin is for a loaded machine (or a sanitizer
            # build) where start-up itself takes many seconds.
            self.assertLess(took, baseline + max(3.0, baseline / 2))
        finally:
            silent.close()
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    d.run_tests(globals())
