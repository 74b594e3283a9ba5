"""The settings screens in the real program, driven through WebDriver: the program is laid out as
an installed copy (bin/tamberlyn beside share/applications) with a private XDG config folder, so
launch at login writes a real autostart entry. One vault goes through the general tab (update
status, launch at login, auto-lock), the security tab (a refused and a real password change),
the backup tab (an internal backup made, a record added, the backup restored over it, a backup
deleted), the access-record tab, an external backup through the real GTK save dialog, and a
lock and an unlock with the new password. No content security rule may be broken.

Run as: dbus-run-session -- xvfb-run -a python3 settings_screens_test.py --program PATH --shots DIR"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import vault_screens_test as vs  # noqa: E402

PROGRAM = None
SHOTS = None
# Typed through WebDriver, which under Xvfb drops the shift key: lower case, no shifted signs.
MASTER = "tidal orchard 4417 under slate roofs"
NEW_MASTER = "copper lantern 2093 beside quiet rivers"
ENTRY = "com.wendrop.tamberlyn.desktop"
UNAVAILABLE = "서명된 업데이트는 아직 준비 중입니다. 공식 다운로드에서 배포 상태를 확인하세요."


class SettingsPage(vs.Page):
    def shot(self, name):
        self.count += 1
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        try:
            png = self.app.paint_png()
        except (OSError, d.WebDriverError):
            return
        with open(os.path.join(SHOTS, "settings-%02d-%s.png" % (self.count, name)), "wb") as f:
            f.write(png)

    def tab(self, label):
        self.click("button.side-btn", "설정")
        self.click("#settings-menu button", label)
        self.wait("document.querySelector('.tab.active')?.textContent === %s" % json.dumps(label))

    def card(self, title):
        """A JS expression for the settings card titled `title`."""
        return ("[...document.querySelectorAll('.settings-card')].find((c) => "
                "c.querySelector('h2')?.textContent === %s)" % json.dumps(title))

    def toast_after(self, before, text):
        self.wait_toast(text, before)


def installed_copy(program):
    """A prefix laid out as the installed program: bin/tamberlyn and its desktop entry."""
    prefix = tempfile.mkdtemp(prefix="tmbl-installed-")
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(prefix, "share", "applications"))
    target = os.path.join(prefix, "bin", "tamberlyn")
    try:
        os.link(program, target)
    except OSError:
        shutil.copy2(program, target)
    with open(os.path.join(prefix, "share", "applications", ENTRY), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Tamberlyn\nExec=%s\n" % target)
    return prefix, target


class SettingsScreensTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix, program = installed_copy(PROGRAM)
        cls.home, env = d.private_home()
        cls.env = d.without_logind(env)
        # The GTK dialogs stay in the program's own window, where xdotool reaches them.
        cls.env["GTK_USE_PORTAL"] = "0"
        cls.autostart = os.path.join(cls.env["XDG_CONFIG_HOME"], "autostart", ENTRY)
        cls.vault_dir = os.path.join(cls.home, "data", "com.wendrop.tamberlyn", "vault")
        cls.app = d.AppSession(program, cls.env)
        cls.app.wait_js("document.querySelector('#app')?.children.length > 0")
        cls.app.run(vs.WATCH)
        cls.page = SettingsPage(cls.app, "ko")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def invoke_ok(self, cmd, args=None):
        kind, value = self.app.invoke(cmd, args)
        self.assertEqual(kind, "ok", value)
        return value

    def test_1_general_tab(self):
        page = self.page
        page.heading("Tamberlyn 시작하기")
        page.type(".entry-form input[type=password]", MASTER, 0)
        page.type(".entry-form input[type=password]", MASTER, 1)
        page.click(".entry-form button[type=submit]")
        page.heading("전체 보기")
        page.tab("일반")

        # Updates: this build carries no trust anchor, so the card says so and offers nothing.
        page.wait("%s?.textContent.includes(%s)" % (page.card("앱 업데이트"), json.dumps(UNAVAILABLE)))
        self.assertFalse(self.app.run("return !!%s.querySelector('button, input')" % page.card("앱 업데이트")))

        # Launch at login, in the installed copy: the switch writes and removes the entry.
        switch = "%s?.querySelectorAll('input[role=switch]')[0]" % page.card("자동 시작과 잠금 해제")
        page.wait("%s && !%s.disabled" % (switch, switch))
        self.assertFalse(os.path.exists(self.autostart))
        page._element(page.find("input[role=switch]", index=0), "click")
        d.wait_for(lambda: os.path.exists(self.autostart), 20, "the autostart entry")
        with open(self.autostart, encoding="utf-8") as f:
            self.assertIn("--autostart", f.read())
        self.assertTrue(self.invoke_ok("desktop_preferences")["autostart"])
        page.wait("%s.checked && !%s.disabled" % (switch, switch))
        page.shot("general")
        page._element(page.find("input[role=switch]", index=0), "click")
        d.wait_for(lambda: not os.path.exists(self.autostart), 20, "the entry removed")
        self.assertFalse(self.invoke_ok("desktop_preferences")["autostart"])
        # Device unlock needs the operating-system lock watch, which this session lacks.
        self.assertTrue(self.app.run("return %s?.querySelectorAll('input[role=switch]')[1].disabled"
                                     % page.card("자동 시작과 잠금 해제")))
        # It is never offered on this platform, and the card says why.
        why = self.app.run("const box = %s.querySelectorAll('input[role=switch]')[1];"
                           "return document.getElementById(box.getAttribute('aria-describedby'))?.textContent ?? null;"
                           % page.card("자동 시작과 잠금 해제"))
        self.assertTrue(why and "저장된 열기 키를 읽을 수 있어" in why, why)

        # Auto-lock: the choice is stored in the vault.
        before = len(page.toasts())
        self.app.run("const s = %s.querySelector('select'); s.value = '900';"
                     "s.dispatchEvent(new Event('change')); return null;" % page.card("자동 잠금"))
        page.toast_after(before, "자동 잠금 시간을 변경했습니다.")
        self.assertEqual(self.invoke_ok("vault_status")["auto_lock_seconds"], 900)

    def test_2_security_tab(self):
        page = self.page
        page.tab("보안")
        form = page.card("마스터 비밀번호 변경")
        fields = "%s.querySelectorAll('input[type=password]')" % form

        def fill(current, new, again):
            for index, text in enumerate((current, new, again)):
                page.type(".settings-card input[type=password]", text, index)

        fill(MASTER, NEW_MASTER, NEW_MASTER + "x")
        before = len(page.toasts())
        page.click(".settings-card button[type=submit]", "비밀번호 변경")
        page.toast_after(before, "비밀번호가 일치하지 않습니다.")
        fill("not the password at all", NEW_MASTER, NEW_MASTER)
        page.click(".settings-card button[type=submit]", "비밀번호 변경")
        page.toast_after(before, "인증 또는 금고 무결성 검증에 실패했습니다")
        self.assertTrue(self.app.run("return [...%s].every((i) => i.value === '')" % fields))

        fill(MASTER, NEW_MASTER, NEW_MASTER)
        before = len(page.toasts())
        page.click(".settings-card button[type=submit]", "비밀번호 변경")
        page.toast_after(before, "비밀번호를 변경했습니다. 새 비밀번호로 외부 백업을 다시 만드세요. 과거 백업은 바뀌지 않습니다.")
        self.assertTrue(self.app.run("return [...%s].every((i) => i.value === '')" % fields))
        page.shot("security")

    def backup_names(self):
        folder = os.path.join(self.vault_dir, "backups")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_3_backup_tab(self):
        page = self.page
        page.tab("백업")
        page.wait("%s?.textContent.includes('vault.tmbl')" % page.card("백업"))
        page.click("button", "자동 백업 관리")
        page.wait("document.querySelector('dialog[open] .backup-rows')?.textContent === '내부 백업이 없습니다.'")

        before = len(page.toasts())
        page.click("dialog[open] button", "지금 백업 만들기")
        page.wait("document.querySelectorAll('dialog[open] .backup-row').length === 1")
        made = self.backup_names()
        self.assertEqual(len(made), 1, made)
        path = os.path.join(self.vault_dir, "backups", made[0])
        page.toast_after(before, "%s 백업을 만들었습니다." % path)
        # Shown by its time, with its name under it.
        row = self.app.run("const r = document.querySelector('dialog[open] .backup-row');"
                           "return [r.querySelector('.backup-time').textContent, r.querySelector('.backup-name').textContent];")
        self.assertEqual(row[1], made[0])
        self.assertNotEqual(row[0], made[0])
        page.shot("backups")

        # A record added after the backup is gone once the backup is restored over it.
        self.invoke_ok("add_data", {"field": {"label": "after the backup", "value": "later value"}})
        self.assertEqual(len(self.invoke_ok("list_records")), 1)
        page.click("dialog[open] button", "백업에서 복구")
        page.wait("[...document.querySelectorAll('dialog[open] .dialog-title')].some((e) => e.textContent === '암호화 백업 복구')")
        page.type("dialog[open] input[type=password]", NEW_MASTER)
        before = len(page.toasts())
        page.click("dialog[open] button", "검증 후 복구")
        page.toast_after(before, "백업의 정보를 복구했습니다. AI 연결과 공개 설정을 다시 확인하세요.")
        page.wait("document.querySelectorAll('dialog[open]').length === 1")
        self.assertEqual(self.invoke_ok("list_records"), [])

        # The copy kept before the restore is listed by its name; the manual backup is deleted.
        page.click("dialog[open] button", "닫기")
        page.wait("!document.querySelector('dialog[open]')")
        page.click("button", "자동 백업 관리")
        page.wait("document.querySelectorAll('dialog[open] .backup-row').length === 2")
        rows = self.app.run("return [...document.querySelectorAll('dialog[open] .backup-row')].map((r) =>"
                            "[r.dataset.name, r.querySelector('.backup-time').textContent]);")
        before_restore = [r for r in rows if r[0].startswith("tamberlyn-before-")]
        self.assertEqual(len(before_restore), 1, rows)
        self.assertEqual(before_restore[0][0], before_restore[0][1])
        self.assertEqual(rows[-1][0], made[0], "newest first: the manual backup's time sorts below")
        self.app.run("document.querySelector('dialog[open] .backup-row[data-name=%s] .trash').click(); return null;"
                     % json.dumps(made[0]))
        before = len(page.toasts())
        page.click("dialog[open] button.btn-danger", "백업 삭제")
        page.toast_after(before, "백업을 삭제했습니다.")
        self.assertNotIn(made[0], self.backup_names())
        page.click("dialog[open] button", "닫기")

    def test_4_audit_tab(self):
        page = self.page
        page.tab("접근 기록")
        entries = self.invoke_ok("list_audit")
        page.wait("document.querySelectorAll('.audit-entry').length === %d" % min(50, len(entries)))
        shown = self.app.run("return [...document.querySelectorAll('.audit-entry')].map((e) =>"
                             "[e.querySelector('.audit-seq').textContent, e.querySelector('.audit-action').textContent,"
                             " e.querySelector('.audit-actor').textContent, e.querySelector('.audit-detail').textContent]);")
        newest = sorted(entries, key=lambda e: e["sequence"], reverse=True)
        first = newest[0]
        # Words for who and what; the stored codes stay as the entry's detail.
        self.assertEqual(shown[0][0], "#%d" % first["sequence"])
        self.assertEqual(shown[0][3], " · ".join([first["actor"], first["action"], first["result"]]))
        self.assertNotIn(":uid:", shown[0][2])
        actions = {a for _, a, _, _ in shown}
        self.assertTrue({"생성됨", "백업됨", "복구됨", "삭제됨"} <= actions, actions)
        self.assertTrue(all(who == "사용자" for _, _, who, d in shown if d.startswith("user:")), shown)
        page.shot("audit")

    def save_dialog(self):
        """The GTK save dialog, titled by the page, with the keyboard's focus (there is no
        window manager to give it)."""
        window = d.wait_for(lambda: d.visible_windows("^외부 암호화 백업 저장$"), 20, "the save dialog")[0]
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        return window

    def test_5_external_backup_through_the_save_dialog(self):
        page = self.page
        page.tab("백업")
        # Typed into the dialog, where a shifted sign would be lost: no "_" in the name.
        out = os.path.join(tempfile.gettempdir(), "tmbl-external-%d" % os.getpid())
        os.makedirs(out)
        self.addCleanup(shutil.rmtree, out, True)
        target = os.path.join(out, "exported.tmbl")
        before = len(page.toasts())
        page.click("button", "금고 내보내기")
        # Its name box takes a whole path.
        self.save_dialog()
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", target], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        try:
            page.toast_after(before, "선택한 외부 위치에 암호화 백업을 만들었습니다.")
        finally:
            page.shot("exported")
        self.assertTrue(os.path.isfile(target))
        # A second export that is cancelled sends nothing.
        page.click("button", "금고 내보내기")
        self.save_dialog()
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        d.wait_for(lambda: not d.visible_windows("^외부 암호화 백업 저장$"), 20, "the dialog closed")
        self.assertEqual(os.listdir(out), ["exported.tmbl"])

    def test_6_lock_and_unlock_with_the_new_password(self):
        page = self.page
        page.tab("일반")
        page.click("button", "지금 잠그기")
        page.heading("금고가 잠겨 있어요")
        page.type(".entry-form input[type=password]", NEW_MASTER)
        page.click(".entry-form button[type=submit]")
        # Back where the lock found it.
        page.heading("설정")
        self.assertFalse(self.invoke_ok("vault_status")["locked"])
        self.assertEqual(self.app.run("return window.__watch.violations"), [])


if __name__ == "__main__":
    d.run_tests(globals())
