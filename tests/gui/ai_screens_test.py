"""The AI tab and the approval dialog in the real program, against its real commands: a
connection made by hand with the bridge's command line, hosts found and connected through the
real `claude` from npm, automatic approval and its consent, the AI access card, the approval
dialog's text and what each of its buttons sends, and a lock that clears it all.

Run as: dbus-run-session -- xvfb-run -a python3 ai_screens_test.py --program PATH
        [--peers NPM_PEERS_DIR] [--shots DIR]"""
import json
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

PROGRAM = None
PEERS = None
SHOTS = None
SECRET = "tmbl-window-secret-7Qx9"

RUN_REQUEST = {
    "id": "6f1c2b4a-0000-4000-8000-000000000001", "connection_id": "6f1c2b4a-0000-4000-8000-0000000000c1",
    "client_name": "Claude Code (Linux)", "field_id": None, "record": "Deploy token", "field": "Deploy token",
    "extra_fields": [],
    "tool": {"program": "/usr/bin/env", "publisher": None, "cwd": "/srv/app", "env_name": "DEPLOY_TOKEN",
             "script_hash": None, "bindings": []},
    "args": ["printenv", "DEPLOY_TOKEN"], "send": None, "script_changed": False, "interpreter": False,
    "created_ms": 0, "status": "PENDING",
}


class AiScreensTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home, env, cls.clis = w.app_env(PEERS)
        cls.app = d.AppSession(PROGRAM, env)
        cls.field = w.create_vault(cls.app, SECRET)
        w.open_ai_tab(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def redraw_after(self, action):
        before = w.drawn(self.app)
        action()
        w.wait_tab(self.app, before)

    def connections(self):
        kind, value = self.app.invoke("ai_connections")
        self.assertEqual(kind, "ok", value)
        return value

    def test_1_tab_sections_and_empty_lists(self):
        headings = w.texts(self.app, ".ai-tab h2, .ai-tab summary")
        for heading in ["내 컴퓨터의 AI", "ChatGPT", "프로젝트", "승인", "연결 문제 해결·직접 등록", "AI 접근"]:
            self.assertIn(heading, headings)
        body = self.app.run("return document.querySelector('.ai-tab').textContent;")
        self.assertIn("아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.", body)
        self.assertIn("AI가 사용할 수 있는 데이터: 1개", body)
        # Nothing pending and no runs: those sections are left out.
        self.assertNotIn("승인 대기", body)
        self.assertNotIn("최근 실행", body)
        # ChatGPT as the build allows it: without a pinned tunnel client one sentence and no
        # connect; with one the connect that starts the setup.
        kind, prefs = self.app.invoke("desktop_preferences")
        self.assertEqual(kind, "ok", prefs)
        chatgpt = self.app.run("""const s = [...document.querySelectorAll('.ai-tab section')]
            .find((e) => e.querySelector('h2')?.textContent === 'ChatGPT');
            return [s.textContent, [...s.querySelectorAll('button')].map((b) => b.textContent)];""")
        unavailable = "이 빌드에는 ChatGPT 연결 프로그램이 들어 있지 않아 ChatGPT를 연결할 수 없습니다."
        if prefs["chatgpt_available"]:
            self.assertEqual(chatgpt[1], ["연결하기"])
        else:
            self.assertIn(unavailable, chatgpt[0])
            self.assertEqual(chatgpt[1], [])
        # Projects need an approved Claude desktop or ChatGPT tunnel connection.
        self.assertTrue(self.app.run("""return [...document.querySelectorAll('.ai-tab button')]
            .find((b) => b.textContent === '프로젝트 허용').disabled;"""))
        w.shot(self.app, SHOTS, "ai-tab.png")

    def test_2_connection_made_by_hand_shows_the_bridge_command_line(self):
        line = w.make_manual_connection(self.app, "  Other AI  ")
        path, rest = line.split(" mcp --connection ")
        made = [c for c in self.connections() if c["client_name"] == "Other AI"]
        self.assertEqual(len(made), 1, "the name is sent trimmed")
        self.assertEqual(rest, made[0]["id"])
        self.assertEqual(made[0]["approval"], "approved")
        self.assertIsNone(made[0]["host"])
        self.assertEqual(path, os.path.join(self.home, "data", "com.wendrop.tamberlyn", "ai-bridge", "tamberlyn-mcp"))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700)
        selftest = subprocess.run([path, "selftest"], capture_output=True, text=True, timeout=30)
        self.assertEqual(selftest.returncode, 0, selftest.stderr)
        row = "document.querySelector('.hand-connection[data-connection=%s]')" % w.q(made[0]["id"])
        self.assertIn("연결됨", self.app.run("return %s.textContent;" % row))
        w.shot(self.app, SHOTS, "ai-manual-connection.png")

        self.redraw_after(lambda: w.click(self.app, "연결 해제", row))
        self.assertEqual([c for c in self.connections() if c["client_name"] == "Other AI"], [])
        self.assertFalse(self.app.run("return %s !== null;" % row))

    def test_3_hosts_found_connected_and_disconnected(self):
        claude = "claude" in self.clis
        self.redraw_after(lambda: w.click(self.app, "내 컴퓨터에서 AI 찾기"))
        self.assertTrue(self.app.run("return [...document.querySelectorAll('.ai-tab button')].some((b) => b.textContent === '다시 찾기');"))
        if not claude:
            self.assertIn("아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.",
                          self.app.run("return document.querySelector('.ai-tab').textContent;"))
            self.skipTest("the npm peers with `claude` are not installed")
        # Claude Code as its user has it: a configuration of its own already there.
        with open(os.path.join(self.home, ".claude.json"), "w", encoding="utf-8") as f:
            json.dump({"numStartups": 3, "mcpServers": {}}, f)
        row = "document.querySelector('.host-row[data-host=\"claude_code@linux\"]')"
        self.assertIn("연결 안 됨", self.app.run("return %s.textContent;" % row))
        switch = "%s.querySelector('input[role=switch]')" % row
        self.assertEqual(self.app.run("return %s.getAttribute('aria-label');" % switch), "Claude Code 연결 (Linux)")

        self.redraw_after(lambda: self.app.run("%s.click(); return true;" % switch))
        w.wait_toast(self.app, "등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.")
        self.assertIn("연결됨", self.app.run("return %s.textContent;" % row))
        served = [c for c in self.connections() if (c["host"] or {}).get("kind") == "claude_code"]
        self.assertEqual([c["approval"] for c in served], ["approved"])
        with open(os.path.join(self.home, ".claude.json"), encoding="utf-8") as f:
            entry = json.load(f)["mcpServers"]["Tamberlyn"]
        self.assertEqual(entry["args"], ["mcp", "--connection", served[0]["id"]])
        w.shot(self.app, SHOTS, "ai-hosts.png")
        # Projects stay closed to Claude Code: only Claude desktop or ChatGPT connections qualify.
        self.assertTrue(self.app.run("""return [...document.querySelectorAll('.ai-tab button')]
            .find((b) => b.textContent === '프로젝트 허용').disabled;"""))

        self.redraw_after(lambda: self.app.run("%s.click(); return true;" % switch))
        self.assertIn("연결 안 됨", self.app.run("return %s.textContent;" % row))
        self.assertEqual([c for c in self.connections() if (c["host"] or {}).get("kind") == "claude_code"], [])
        with open(os.path.join(self.home, ".claude.json"), encoding="utf-8") as f:
            self.assertNotIn("Tamberlyn", json.load(f).get("mcpServers", {}))

    def open_dialog(self, request):
        self.app.run("return %s.then((m) => { m.openApprovalDialog(arguments[0], () => { window.__closed = (window.__closed ?? 0) + 1; }); return true; });" % w.AI, request)
        self.app.wait_js("document.querySelector('dialog.approval-dialog[data-request=%s]')?.open" % w.q(request["id"]))

    def test_4_approval_dialog_text_and_what_each_button_sends(self):
        w.spy(self.app)
        request = dict(RUN_REQUEST, field_id=self.field["handle"])
        self.open_dialog(request)
        dialog = "document.querySelector('dialog.approval-dialog')"
        self.assertEqual(self.app.run("return %s.querySelector('.approval-title').textContent;" % dialog),
                         "Claude Code (Linux)이(가) “Deploy token / Deploy token” 데이터를 env에 쓰려고 합니다.")
        rows = self.app.run("return [...%s.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]);" % dialog)
        self.assertEqual(rows, [["실행 파일", "/usr/bin/env"], ["서명", "서명 없음"], ["작업 폴더", "/srv/app"],
                                ["환경 변수", "DEPLOY_TOKEN"], ["이번 인자", "printenv DEPLOY_TOKEN"]])
        self.assertEqual(w.texts(self.app, "dialog.approval-dialog .dialog-footer button"),
                         ["거부", "이번만", "24시간", "7일", "30일", "항상"])
        # The secret is nowhere in the window while the dialog is up.
        self.assertNotIn(SECRET, w.page_text(self.app))
        # A second open of the same request adds no dialog.
        self.open_dialog(request)
        self.assertEqual(self.app.run("return document.querySelectorAll('dialog.approval-dialog').length;"), 1)
        w.shot(self.app, SHOTS, "ai-approval-dialog.png")
        w.click(self.app, "거부", dialog)
        self.app.wait_js("document.querySelector('dialog.approval-dialog') === null")
        # Closed, the same request can open again; Escape closes it without an answer.
        resolved = len(w.sent(self.app, "resolve_ai_approval"))
        self.open_dialog(request)
        self.app.run("%s.dispatchEvent(new Event('cancel', {cancelable: true})); return true;" % dialog)
        self.app.wait_js("document.querySelector('dialog.approval-dialog') === null")
        self.assertEqual(len(w.sent(self.app, "resolve_ai_approval")), resolved)

        table = [("거부", False, None, False), ("이번만", True, 86_400_000, True), ("24시간", True, 86_400_000, False),
                 ("7일", True, 604_800_000, False), ("30일", True, 2_592_000_000, False), ("항상", True, None, False)]
        for n, (label, approve, duration, once) in enumerate(table):
            rid = "6f1c2b4a-0000-4000-8000-00000000010%d" % n
            self.open_dialog(dict(request, id=rid))
            # Only the first press counts.
            self.app.run("""const b = [...document.querySelectorAll('dialog.approval-dialog button')].find((x) => x.textContent === arguments[0]);
                            b.click(); b.click(); return true;""", label)
            self.app.wait_js("document.querySelector('dialog.approval-dialog') === null")
            sent = [a for a in w.sent(self.app, "resolve_ai_approval") if a["id"] == rid]
            self.assertEqual(sent, [{"id": rid, "approve": approve, "durationMs": duration, "once": once}], label)
        # No relay holds these requests: the command's refusal is what the page shows.
        self.assertTrue(any(t in ("The approval request has already ended or expired", "승인 요청이 이미 끝났거나 만료되었습니다",
                                  "실행기를 사용할 수 없습니다") for t in w.toasts(self.app)), w.toasts(self.app))
        # The first request was opened twice, then once more: every caller hears it close.
        self.assertEqual(self.app.run("return window.__closed;"), 9)

        # The event asks for the pending list and opens nothing for an empty one.
        self.app.run("""window.dispatchEvent(new CustomEvent('tamberlyn-native-event',
                          {detail: {event: 'tamberlyn://ai-approval', payload: 'x'}})); return true;""")
        self.app.wait_js("window.__sent.some((m) => m.cmd === 'pending_ai_approvals')")
        self.assertEqual(self.app.run("return document.querySelectorAll('dialog.approval-dialog').length;"), 0)

    def test_5_automatic_approval_needs_consent(self):
        w.spy(self.app)
        switch = "[...document.querySelectorAll('.ai-tab input[role=switch]')].find((b) => b.getAttribute('aria-label') === '모든 요청 자동 승인')"
        self.app.run("%s.click(); return true;" % switch)
        self.app.wait_js("document.querySelector('dialog.consent-dialog')?.open")
        turn_on = "[...document.querySelectorAll('dialog.consent-dialog button')].find((b) => b.textContent === '켜기')"
        self.assertTrue(self.app.run("return %s.disabled;" % turn_on))
        w.shot(self.app, SHOTS, "ai-auto-approve-consent.png")
        w.click(self.app, "취소", "document.querySelector('dialog.consent-dialog')")
        self.app.wait_js("document.querySelector('dialog.consent-dialog') === null")
        self.assertFalse(self.app.run("return %s.checked;" % switch))
        self.assertEqual(w.sent(self.app, "set_ai_auto_approve"), [])

        self.app.run("%s.click(); return true;" % switch)
        self.app.wait_js("document.querySelector('dialog.consent-dialog')?.open")
        self.app.run("document.querySelector('dialog.consent-dialog input[type=checkbox]').click(); return true;")
        self.assertFalse(self.app.run("return %s.disabled;" % turn_on))
        self.redraw_after(lambda: self.app.run("%s.click(); return true;" % turn_on))
        w.wait_toast(self.app, "자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.")
        self.assertTrue(self.app.invoke("vault_status")[1]["ai_auto_approve"])
        self.assertTrue(self.app.run("return %s.checked;" % switch))

        self.redraw_after(lambda: self.app.run("%s.click(); return true;" % switch))
        w.wait_toast(self.app, "자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.")
        self.assertFalse(self.app.invoke("vault_status")[1]["ai_auto_approve"])
        self.assertEqual(w.sent(self.app, "set_ai_auto_approve"), [{"enabled": True}, {"enabled": False}])

    def test_6_ai_access_card(self):
        card = "[...document.querySelectorAll('.ai-tab section')].find((s) => s.querySelector('h2')?.textContent === 'AI 접근')"
        w.click(self.app, "모두 해제", card)
        self.app.wait_js("document.querySelector('dialog')?.open")
        self.redraw_after(lambda: w.click(self.app, "모두 해제", "document.querySelector('dialog')"))
        w.wait_toast(self.app, "데이터 1개의 AI 접근을 껐습니다.")
        self.assertIn("AI가 사용할 수 있는 데이터: 0개", self.app.run("return (%s).textContent;" % card))
        w.click(self.app, "모두 허용", card)
        self.app.wait_js("document.querySelector('dialog')?.open")
        self.redraw_after(lambda: w.click(self.app, "모두 허용", "document.querySelector('dialog')"))
        w.wait_toast(self.app, "데이터 1개에 AI 접근을 허용했습니다.")
        self.assertIn("AI가 사용할 수 있는 데이터: 1개", self.app.run("return (%s).textContent;" % card))

        before = self.app.invoke("vault_status")[1]["new_fields_ai_enabled"]
        self.redraw_after(lambda: self.app.run("(%s).querySelector('input[role=switch]').click(); return true;" % card))
        self.assertEqual(self.app.invoke("vault_status")[1]["new_fields_ai_enabled"], not before)

    def test_7_a_lock_closes_the_dialog_and_leaves_the_tab(self):
        self.open_dialog(dict(RUN_REQUEST, id="6f1c2b4a-0000-4000-8000-0000000002ff"))
        self.assertEqual(self.app.invoke("lock_vault")[0], "ok")
        self.app.wait_js("document.querySelector('dialog.approval-dialog') === null && document.querySelector('.ai-tab') === null")
        self.assertNotIn(SECRET, w.page_text(self.app))


if __name__ == "__main__":
    d.run_tests(globals())
