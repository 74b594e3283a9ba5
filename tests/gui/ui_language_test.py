"""The language chosen in Settings survives a restart, in the real program through WebDriver: a
vault is made in a Korean session, Japanese is chosen in the general tab, the program ends and
starts again, and the unlock screen (the vault is locked, so it tells no language) follows the
session; once the vault is unlocked the page is in Japanese and Settings shows it. A lock and a
second unlock keep it.

Run as: dbus-run-session -- xvfb-run -a python3 ui_language_test.py --program PATH --shots DIR"""
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import vault_screens_test as vs  # noqa: E402

PROGRAM = None
SHOTS = None
# Typed through WebDriver, which under Xvfb drops the shift key: lower case, no shifted signs.
MASTER = "amber meadow 5580 under pine needles"
# The shell is drawn, whatever language it speaks: its side bar and the records' heading.
SHELL_DRAWN = ("!!document.querySelector('button.side-btn') && "
               "!!document.querySelector('#app h1') && !document.getElementById('app').hidden")


class UiLanguageTest(unittest.TestCase):
    def setUp(self):
        vs.SHOTS = SHOTS
        self.home, env = d.private_home()
        self.env = d.without_logind(env)
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self):
        if self.app:
            self.app.close()
        self.app = d.AppSession(PROGRAM, self.env)
        self.app.run(vs.WATCH)
        return vs.Page(self.app, "ja")

    def shown_language(self):
        return self.app.run("return [document.documentElement.lang, "
                            "document.querySelector('#app h1')?.textContent ?? null]")

    def settings_language(self, page, settings, general):
        page.click("button.side-btn", settings)
        page.click("#settings-menu button", general)
        page.wait("document.querySelector('.tab.active')?.textContent === %s" % json.dumps(general))
        return self.app.run("return [...document.querySelectorAll('.settings-card select')]"
                            ".find((s) => s.querySelector('option[value=ja]'))?.value ?? null")

    def unlock(self, page):
        page.type(".entry-form input[type=password]", MASTER)
        page.click(".entry-form button[type=submit]")
        page.wait(SHELL_DRAWN)

    def test_the_chosen_language_survives_a_restart(self):
        page = self.start()
        page.heading("Tamberlyn 시작하기")
        page.type(".entry-form input[type=password]", MASTER, 0)
        page.type(".entry-form input[type=password]", MASTER, 1)
        page.click(".entry-form button[type=submit]")
        page.heading("전체 보기")
        self.assertEqual(self.settings_language(page, "설정", "일반"), "ko")
        # The option of a closed menu has no box of its own, so it is not found as shown; a click
        # on it chooses it as a person's choice in the open menu does.
        option = self.app.run("return document.querySelector('.settings-card select option[value=ja]')")
        page._element(option[vs.ELEMENT], "click")
        page.wait("document.documentElement.lang === 'ja-JP'")
        kind, status = self.app.invoke("vault_status")
        self.assertEqual((kind, status["ui_language"]), ("ok", "ja"))

        # A new start: locked, in the session's language.
        page = self.start()
        page.heading("금고가 잠겨 있어요")
        self.assertEqual(self.app.run("return document.documentElement.lang"), "ko-KR")
        self.unlock(page)
        # Drawn after the language was taken: no wait for it to turn.
        self.assertEqual(self.shown_language(), ["ja-JP", "すべて表示"])
        page.shot("unlocked-after-restart")
        self.assertEqual(self.settings_language(page, "設定", "一般"), "ja")

        # The lock keeps the page as it is; the next unlock takes the vault's language again.
        kind, _ = self.app.invoke("lock_vault")
        self.assertEqual(kind, "ok")
        page.wait("!!document.querySelector('.entry-form input[type=password]')")
        self.unlock(page)
        # Back where the lock found it.
        self.assertEqual(self.shown_language(), ["ja-JP", "設定"])
        self.assertEqual(self.app.run("return window.__watch.violations"), [])


if __name__ == "__main__":
    d.run_tests(globals())
