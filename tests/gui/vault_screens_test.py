"""The vault screens in the real program, driven through WebDriver like a person would: create a
vault, lock it, wrong passwords until the unlock throttle's countdown, unlock, add a record, see
it listed, lock and find no value left in the page; then the same in English after the language
setting, and every other language of the language card from the program's own catalogs. Screenshots of every screen go to --shots; no content security rule may be broken.

Also the broker the program publishes: its runtime folder while it runs, and nothing left of it
after a clean stop.

Run as: dbus-run-session -- xvfb-run -a python3 vault_screens_test.py --program PATH --shots DIR"""
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402

PROGRAM = None
SHOTS = None
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
MASTER = "quiet lantern 9731 over amber fields"
# Typed through WebDriver, which under Xvfb drops the shift key: lower case, no shifted signs.
VALUES = ["ghp-vault-screens-secret-1", "sk-live-vault-screens-secret-2"]
DRAFT = "draft-value-never-saved-3"

# Kept in the page for the whole session: every toast shown, and every content security
# violation reported. Each screen is built after this runs, so its violations are seen.
WATCH = """
  if (window.__watch) return true;
  window.__watch = { toasts: [], violations: [], events: [] };
  window.addEventListener('tamberlyn-native-event', (e) => window.__watch.events.push(
      [Math.round(performance.now()), e.detail?.event]));
  document.addEventListener('visibilitychange', () => window.__watch.events.push(
      [Math.round(performance.now()), document.visibilityState]));
  document.addEventListener('securitypolicyviolation', (e) => window.__watch.violations.push(
      [e.violatedDirective, e.blockedURI, e.sourceFile, e.lineNumber].join(' ')));
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.classList.contains('toast')) window.__watch.toasts.push(n.textContent);
    }
  }).observe(document.body, { childList: true, subtree: true });
  return true;
"""

# The page's own markup and what it loaded: no inline script or style, the module script and the
# style sheet from the page's origin, and both in effect.
INLINE = """
  const scripts = [...document.scripts].map((s) => [s.src, s.type, s.textContent.trim().length]);
  return {
    scripts,
    styleElements: document.querySelectorAll('style').length,
    styleAttributes: document.querySelectorAll('[style]').length,
    handlers: [...document.querySelectorAll('*')].filter((e) =>
        [...e.attributes].some((a) => a.name.startsWith('on'))).length,
    sheets: [...document.styleSheets].map((s) => [s.href, s.cssRules.length]),
    rendered: document.getElementById('app').children.length,
  };
"""

# Everything of the page a value could hide in: the markup and the live values of its inputs.
EVERYTHING = """
  const values = [...document.querySelectorAll('input, textarea')].map((e) => e.value);
  return document.documentElement.outerHTML + '\\n' + values.join('\\n');
"""


class Page:
    """The program's window through WebDriver: elements found by CSS and by their text, real
    clicks and typing, screenshots of the view."""

    def __init__(self, app, language):
        self.app = app
        self.language = language
        self.count = 0

    def js(self, body, *args):
        return self.app.run(body, *args)

    def find(self, css, text=None, index=-1):
        """The visible element matching `css` (and whose trimmed text is `text`) at `index`."""
        def look():
            return self.js("""
                const [css, text, index] = arguments;
                const all = [...document.querySelectorAll(css)].filter((e) =>
                    e.getClientRects().length && !e.closest('[hidden]') &&
                    (text === null || e.textContent.trim() === text));
                return all.at(index) ?? null;""", css, text, index)
        found = d.wait_for(look, 15.0, "%s %r" % (css, text), 0.1, alive=d.running(self.app),
                           describe=self.seen)
        return found[ELEMENT]

    def seen(self):
        """What the page shows and has been told, and whether the vault is open."""
        page = self.js("return [performance.now(), document.querySelector('#app h1')?.textContent, "
                       "window.__watch?.events, window.__watch?.toasts]")
        return page, self.app.invoke("vault_status")

    def _element(self, eid, action, body=None):
        return self.app._request("POST", "/session/%s/element/%s/%s" % (self.app.session, eid, action),
                                 body if body is not None else {})

    def click(self, css, text=None):
        self._element(self.find(css, text), "click")

    def click_row_button(self, name, css):
        """A real click on the button `css` of the field row labelled `name`."""
        eid = d.wait_for(lambda: self.js("""
            const [name, css] = arguments;
            const row = [...document.querySelectorAll('.field-row')].find((r) =>
                r.querySelector('.field-name')?.textContent === name);
            return row?.querySelector(css) ?? null;""", name, css), 15, "%s in %s" % (css, name), 0.1)
        self._element(eid[ELEMENT], "click")

    def type(self, css, text, index=-1):
        eid = self.find(css, index=index)
        self._element(eid, "clear")
        self._element(eid, "value", {"text": text})

    def wait(self, expression):
        self.app.wait_js(expression, describe=self.seen)

    def heading(self, text):
        self.wait("document.querySelector('#app h1')?.textContent === %s && "
                  "!document.getElementById('app').hidden" % json.dumps(text))

    def toasts(self):
        return self.js("return window.__watch.toasts.slice()")

    def wait_toast(self, text, after):
        """Waits for `text` among the toasts shown since `after` of them had been."""
        d.wait_for(lambda: text in self.toasts()[after:], 20.0, "toast %r" % text, 0.1,
                   alive=d.running(self.app), describe=self.toasts)

    def shot(self, name):
        self.count += 1
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, "vault-%s-%02d-%s.png" % (self.language, self.count, name))
        # The view as WebDriver paints it: with compositing off under Xvfb the X screen stays
        # blank. A driver that cannot paint it leaves the screen's picture instead.
        try:
            png = self.app.paint_png()
        except (OSError, d.WebDriverError):
            self.app.screenshot(path)
            return
        with open(path, "wb") as f:
            f.write(png)

    def no_values_left(self, secrets):
        page = self.js(EVERYTHING)
        for secret in secrets:
            assert secret not in page, "%r is still in the page after locking" % secret


class VaultScreensTest(unittest.TestCase):
    """One vault through both languages: the screens follow each other as a user meets them."""

    @classmethod
    def setUpClass(cls):
        cls.home, env = d.private_home()
        cls.env = d.without_logind(env)
        cls.app = d.AppSession(PROGRAM, cls.env)
        cls.app.wait_js("document.querySelector('#app')?.children.length > 0")
        cls.app.run(WATCH)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def unlock_attempt(self, page, password, expect_toast):
        before = len(page.toasts())
        page.type(".entry-form input[type=password]", password)
        page.click(".entry-form button[type=submit]")
        page.wait_toast(expect_toast, before)
        # The form is back (or held by the countdown) once the reply is in.
        page.wait("document.querySelector('.entry-form input').disabled === false && "
                  "document.querySelector('.entry-form input').value === ''")

    def unlock_attempt_ok(self, page, t):
        page.type(".entry-form input[type=password]", MASTER)
        page.click(".entry-form button[type=submit]")
        page.heading(t["all"])

    def wrong_passwords_until_countdown(self, page, t):
        for attempt in range(4):
            self.unlock_attempt(page, "wrong password %d" % attempt, t["failed"])
        self.assertFalse(self.app.run("return document.querySelector('[role=timer]').hidden === false"))
        # The fifth failure in a row starts the throttle's first delay, shown as a countdown.
        self.unlock_attempt(page, "wrong password 4", t["throttled"])
        timer = self.app.run("return document.querySelector('[role=timer]').textContent")
        seconds = re.search(t["countdown"], timer)
        self.assertIsNotNone(seconds, timer)
        self.assertTrue(25 <= int(seconds.group(1)) <= 30, timer)
        self.assertTrue(self.app.run("return document.querySelector('.entry-form button[type=submit]').disabled"))
        kind, status = self.app.invoke("vault_status")
        self.assertEqual(kind, "ok")
        self.assertTrue(status["locked"])
        self.assertGreater(status["unlock_retry_after_seconds"], 0)
        page.shot("countdown")
        # The countdown ends when the throttle's delay does; the program's own figure is waited on.
        page.wait("document.querySelector('[role=timer]').hidden && "
                  "!document.querySelector('.entry-form button[type=submit]').disabled")
        self.assertEqual(self.app.invoke("vault_status")[1]["unlock_retry_after_seconds"], 0)

    def open_editor(self, page, t, name, value):
        page.click("button", t["add"])
        page.type("dialog[open] #field-editor input", name, 0)
        page.type("dialog[open] #field-editor textarea", value)

    def add_record(self, page, t, name, value):
        self.open_editor(page, t, name, value)
        page.click("dialog[open] button[type=submit]", t["save"])
        page.wait("!document.querySelector('dialog[open]') && [...document.querySelectorAll('.field-name')]"
                  ".some((e) => e.textContent === %s)" % json.dumps(name))
        # Listed, masked.
        self.assertNotIn(value, self.app.run("return document.body.innerText"))
        self.assertTrue(self.app.run("return document.body.innerText").count("••••••••") >= 1)

    def lock(self, page, t, names):
        page.click("button", t["lock"])
        page.heading(t["locked"])
        page.no_values_left([MASTER, *VALUES])
        # (A toast naming a saved record may still be on its way out.)
        for name in names:
            self.assertNotIn(name, self.app.run("return document.getElementById('app').innerText"))

    def check_no_csp_violation(self):
        self.assertEqual(self.app.run("return window.__watch.violations"), [])

    def test_1_korean(self):
        t = KOREAN
        page = Page(self.app, "ko")
        page.heading("Tamberlyn 시작하기")
        self.assertEqual(self.app.run("return document.documentElement.lang"), "ko-KR")
        inline = self.app.run(INLINE)
        self.assertEqual(inline["styleElements"], 0)
        self.assertEqual(inline["styleAttributes"], 0)
        self.assertEqual(inline["handlers"], 0)
        self.assertEqual([s[1:] for s in inline["scripts"]], [["module", 0]])
        self.assertTrue(inline["scripts"][0][0].startswith("tamberlyn://app/assets/"), inline)
        self.assertTrue(inline["sheets"] and all(href.startswith("tamberlyn://app/assets/") and rules > 0
                                                 for href, rules in inline["sheets"]), inline)
        page.shot("create")

        # Two different entries never reach the command.
        page.type(".entry-form input[type=password]", MASTER, 0)
        page.type(".entry-form input[type=password]", MASTER + "!", 1)
        before = len(page.toasts())
        page.click(".entry-form button[type=submit]")
        page.wait_toast("비밀번호가 일치하지 않습니다.", before)
        self.assertFalse(self.app.invoke("vault_status")[1]["initialized"])
        page.type(".entry-form input[type=password]", MASTER, 1)
        page.click(".entry-form button[type=submit]")
        page.heading(t["all"])
        page.shot("empty")

        self.lock(page, t, [])
        page.shot("unlock")
        self.wrong_passwords_until_countdown(page, t)
        self.unlock_attempt_ok(page, t)
        self.add_record(page, t, "github token", VALUES[0])
        page.shot("records")
        # A lock from outside the page (the tray, the auto-lock, the session watch) while an
        # editor holds a typed value: the dialog goes, and the value with it.
        self.open_editor(page, t, "draft", DRAFT)
        self.assertIn(DRAFT, self.app.run(EVERYTHING))
        self.assertEqual(self.app.invoke("lock_vault")[0], "ok")
        page.heading(t["locked"])
        self.assertFalse(self.app.run("return !!document.querySelector('dialog')"))
        page.no_values_left([MASTER, DRAFT, *VALUES])
        self.assertNotIn("github token", self.app.run("return document.getElementById('app').innerText"))
        page.shot("locked")
        self.check_no_csp_violation()

    def test_2_english(self):
        t = ENGLISH
        page = Page(self.app, "en")
        page.heading(KOREAN["locked"])
        self.unlock_attempt_ok(page, KOREAN)
        page.click("button", "설정")
        page.click("#settings-menu button", "일반")
        page.heading("설정")
        self.app.run("""const s = document.querySelector('.settings-card select');
            s.value = 'en'; s.dispatchEvent(new Event('change')); return null;""")
        page.heading("Settings")
        self.assertEqual(self.app.run("return document.documentElement.lang"), "en-US")
        self.assertEqual(self.app.invoke("vault_status")[1]["ui_language"], "en")
        page.shot("settings")

        page.click("button", t["all"])
        page.heading(t["all"])
        self.lock(page, t, ["github token"])
        page.shot("unlock")
        self.wrong_passwords_until_countdown(page, t)
        self.unlock_attempt_ok(page, t)
        self.assertTrue(self.app.run("return [...document.querySelectorAll('.field-name')].some((e) => e.textContent === 'github token')"))
        self.add_record(page, t, "stripe key", VALUES[1])
        page.shot("records")
        self.lock(page, t, ["github token", "stripe key"])
        page.shot("locked")
        self.check_no_csp_violation()

    def test_3_a_broken_rule_is_seen(self):
        # The check above would see a violation: an inline style is refused and reported.
        self.app.run("const s = document.createElement('style'); s.textContent = 'body { color: red }';"
                     "document.head.append(s); return null;")
        d.wait_for(lambda: self.app.run("return window.__watch.violations"), 5, "the violation")
        self.assertTrue(self.app.run("return window.__watch.violations")[0].startswith("style-src"))

    def test_4_every_language(self):
        # Each choice of the language card loads that catalog from the program's own resources:
        # the settings heading becomes the catalog's word for it, and the choice is stored.
        page = Page(self.app, "all")
        page.heading(ENGLISH["locked"])
        self.unlock_attempt_ok(page, ENGLISH)
        page.click("button", "Settings")
        page.click("#settings-menu button", "General")
        page.heading("Settings")
        # The language card's select is the one that offers Korean; other cards have selects too.
        pick = "document.querySelector('.settings-card option[value=\"ko\"]').parentElement"
        codes = self.app.run("return [...%s.options].map((o) => o.value)" % pick)
        self.assertEqual(len(codes), 15, codes)
        for code in codes:
            want = "설정" if code == "ko" else source_catalog(code)["설정"]
            self.app.run("""const s = %s;
                s.value = arguments[0]; s.dispatchEvent(new Event('change')); return null;""" % pick, code)
            page.wait("document.documentElement.dataset.locale === %s" % json.dumps(code))
            page.heading(want)
            self.assertEqual(self.app.invoke("vault_status")[1]["ui_language"], code)
        page.shot("languages")


def source_catalog(code):
    """The catalog as the source tree has it: one `"key": "value",` entry a line."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "assets", "locales",
                        code + ".js")
    entry = re.compile(r'^\s*("(?:[^"\\]|\\.)*"): ("(?:[^"\\]|\\.)*"),$')
    with open(path, encoding="utf-8") as f:
        return dict((json.loads(m.group(1)), json.loads(m.group(2)))
                    for m in map(entry.match, f.read().splitlines()) if m)


KOREAN = {
    "all": "전체 보기", "locked": "금고가 잠겨 있어요", "lock": "금고 잠그기", "add": "데이터 추가",
    "save": "저장", "failed": "인증 또는 금고 무결성 검증에 실패했습니다",
    "throttled": "입력 시도가 반복되어 잠시 대기해야 합니다", "countdown": r"(\d+)초 후 다시 시도하세요",
}
ENGLISH = {
    "all": "All items", "locked": "The vault is locked", "lock": "Lock vault", "add": "Add data",
    "save": "Save", "failed": "Authentication or the vault integrity check failed",
    "throttled": "Too many attempts. Please wait a moment", "countdown": r"Try again in (\d+) seconds",
}


def runtime_dir(home):
    return os.path.join(home, "data", "com.wendrop.tamberlyn", "runtime")


def broker_line(runtime, line):
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(10)
        s.connect(os.path.join(runtime, "broker.sock"))
        s.sendall(line.encode() + b"\n")
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return json.loads(reply)


class BrokerTest(unittest.TestCase):
    def test_published_while_running_and_removed_on_stop(self):
        home, env = d.private_home()
        self.addCleanup(shutil.rmtree, home, True)
        runtime = runtime_dir(home)
        app = subprocess.Popen([PROGRAM], env=d.without_logind(env), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        try:
            d.wait_while_running(app, lambda: os.path.exists(os.path.join(runtime, "broker.json")), "broker.json")
            self.assertEqual(stat.S_IMODE(os.stat(runtime).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(runtime, "broker.json")).st_mode), 0o600)
            self.assertTrue(stat.S_ISSOCK(os.stat(os.path.join(runtime, "broker.sock")).st_mode))
            with open(os.path.join(runtime, "broker.json"), encoding="utf-8") as f:
                descriptor = json.load(f)
            # The relay answers: with no vault there is nothing unlocked to act on.
            request = {"diagnostics": True, "protocol": 6, "request_id": "018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071",
                       "connection_id": "0b6a1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3",
                       "session_token": descriptor["session_token"], "connection_token": list(range(32)),
                       "lock_epoch": descriptor["lock_epoch"], "command": {"action": "projects"}}
            reply = broker_line(runtime, json.dumps(request))
            self.assertEqual(reply.get("code"), "LOCKED", reply)
        finally:
            app.terminate()
            code = app.wait()
        errors = app.stderr.read().decode(errors="replace")
        app.stderr.close()
        self.assertEqual(code, 0, errors)
        self.assertEqual(sorted(os.listdir(runtime)), ["tamberlyn-tray.png"])


if __name__ == "__main__":
    d.run_tests(globals())
