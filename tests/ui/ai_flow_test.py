#!/usr/bin/python3
"""Drives the AI tab in a real WebKitGTK view against the stand-in native side, through the
states an assistant brings: requests waiting for approval (opened from the list and by the
event), approvals listed and revoked, recent runs, and requests of unknown registrations.
Checks that the approval dialog answers once, opens once per request and never shows a value.

  xvfb-run -a ai_flow_test.py --ui UI_DIR --shots DIR"""
import json
import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")

from page_host import PageHost, page_test_arguments  # noqa: E402
from fake_ai import FakeAi, open_ai_tab  # noqa: E402

SECRET = "ghp_fake_secret_value_42"


def q(text):
    return json.dumps(text, ensure_ascii=False)


def seed(native):
    native.cmd_initialize_vault("correct horse battery", "Tamberlyn")
    field = native.new_field("GitHub token", SECRET, ai=True)
    native.vault["records"].append({"id": str(uuid.uuid4()), "label": "GitHub token", "standalone": True,
                                    "folder_id": None, "expanded": False, "fields": [field]})
    hand = {"id": str(uuid.uuid4()), "client_name": "Other AI", "host": None, "approval": "pending"}
    code = {"id": str(uuid.uuid4()), "client_name": "Claude Code (Linux)",
            "host": {"kind": "claude_code", "location": "linux"}, "approval": "approved"}
    tunnel = {"id": str(uuid.uuid4()), "client_name": "ChatGPT · Chat",
              "host": {"kind": "chatgpt_tunnel", "location": "local"}, "approval": "approved"}
    native.connections = [code, hand, tunnel]
    tool = {"program": "/usr/bin/gh", "publisher": None, "cwd": "/work/site", "env_name": "GH_TOKEN",
            "script_hash": None, "bindings": [], "carrier": "proxy", "hosts": ["api.github.com"]}
    native.pending = [
        {"id": str(uuid.uuid4()), "connection_id": code["id"], "client_name": code["client_name"],
         "field_id": field["handle"], "record": "GitHub token", "field": "GitHub token", "extra_fields": [],
         "tool": tool, "args": ["api", "user"], "send": None, "script_changed": False, "interpreter": False,
         "created_ms": 1, "status": "PENDING"},
        {"id": str(uuid.uuid4()), "connection_id": code["id"], "client_name": code["client_name"],
         "field_id": field["handle"], "record": "GitHub token", "field": "GitHub token", "extra_fields": [],
         "tool": None, "args": [], "send": {"hosts": ["api.github.com"], "method": "POST", "url": "https://api.github.com/gists",
                                             "value_headers": ["Authorization"], "value_in_body": False, "value_in_url": False},
         "script_changed": False, "interpreter": False, "created_ms": 2, "status": "PENDING"},
    ]
    native.approvals = [
        {"id": str(uuid.uuid4()), "field_id": field["handle"], "record": "GitHub token", "field": "GitHub token",
         "scope": {"operation": "send", "origin": {"hosts": ["uploads.github.com"]}}, "expires_at_ms": None,
         "active": False, "paused": True, "one_shot": False, "auto": True},
    ]
    native.runs = [
        {"attempt_id": str(uuid.uuid4()), "client_name": code["client_name"], "program": "/usr/bin/gh", "args": ["auth", "status"],
         "exit_code": 0, "log": "Logged in as ***", "log_to_ai": True, "timed_out": False, "created_ms": 1_700_000_000_000},
        {"attempt_id": str(uuid.uuid4()), "client_name": code["client_name"], "program": "/usr/bin/env", "args": [],
         "exit_code": None, "log": "", "log_to_ai": False, "timed_out": True, "created_ms": 1_700_000_100_000},
    ]
    native.requests = [
        {"registration_id": code["id"], "request_id": str(uuid.uuid4()), "last_request_ms": 1_700_000_000_000, "code": "OK", "reason": None},
        {"registration_id": str(uuid.uuid4()), "request_id": str(uuid.uuid4()), "last_request_ms": 1_700_000_000_000,
         "code": "DENIED", "reason": "registration_not_found"},
    ]
    return field


def run(host, shots):
    native = host.native
    wait = lambda cond, what=None: host.wait(cond, what=what)  # noqa: E731
    js = host.js
    count = [0]

    def shot(name):
        count[0] += 1
        host.sleep(0.3)
        host.shot(os.path.join(shots, "ai-%02d-%s.png" % (count[0], name)))

    def tab_text():
        return js("document.querySelector('.ai-tab').textContent")

    def drawn():
        return int(js("document.querySelector('.ai-tab')?.dataset.drawn ?? '0'"))

    def click(text, within="document"):
        assert js("""(() => { const b = [...%s.querySelectorAll('button')].filter((x) => x.textContent.trim() === %s && !x.disabled).at(-1);
                     if (!b) return false; b.click(); return true; })()""" % (within, q(text))), "no button " + text

    seed(native)
    open_ai_tab(host)

    text = tab_text()
    for part in ["승인 대기 2건", "Claude Code (Linux) · GitHub token / GitHub token · gh",
                 "Claude Code (Linux) · GitHub token / GitHub token · api.github.com",
                 "승인 (1) · 펼치기", "대신 보내기 · uploads.github.com", "일시 중지 · AI 접근 꺼짐", "항상 · 자동 승인",
                 "최근 실행 2건", "성공", "시간 초과", "값이 출력되어 AI에게 보류",
                 "이 금고에 없는 연결 요청", "registration_not_found", "AI가 사용할 수 있는 데이터: 1개"]:
        assert part in text, "the AI tab lacks %r" % part
    # The ChatGPT section polls its status until the cloud connection is up.
    wait("document.querySelector('.chatgpt-view .status-line')?.textContent === 'PC 연결됨'", "the tunnel's status")
    assert native.tunnel_polls == 3, native.tunnel_polls
    assert "ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요." in tab_text()
    assert "터널 ID: tunnel_0123" in tab_text() and "연결용 API 키 저장됨" in tab_text()
    # The hand-made connection is pending: it offers to connect again.
    assert js("!!document.querySelector('.hand-connection') && [...document.querySelector('.hand-connection').querySelectorAll('button')].some((b) => b.textContent === '연결하기')")
    js("(document.querySelectorAll('.ai-tab details').forEach((d) => { d.open = true; }), true)")
    shot("tab")

    # Opened from the list: the run request, with its proxy warning and carrier note.
    first = native.pending[0]["id"]
    click("승인 카드 열기", "document.querySelector('.pending-row')")
    wait("document.querySelector('dialog.approval-dialog')?.open", "the approval dialog")
    dialog = js("document.querySelector('dialog.approval-dialog').textContent")
    assert "프록시: api.github.com에만 값 주입, 프로세스는 가짜 토큰만 받음" in dialog
    assert "프록시는 값을 프로세스에 직접 주지 않습니다." in dialog
    assert SECRET not in js("document.documentElement.outerHTML")
    shot("run-approval")
    before = drawn()
    # The assistant's call still waits for the answer: the toast says it runs now.
    native.call_waiting = True
    js("(() => { const b = [...document.querySelectorAll('dialog.approval-dialog button')].find((x) => x.textContent === '이번만'); b.click(); b.click(); return true; })()")
    wait("document.querySelector('dialog.approval-dialog') === null", "the dialog to close")
    wait("[...document.querySelectorAll('.toast')].some((t) => t.textContent === %s)"
         % q("“GitHub token” 사용을 허용했습니다. 기다리던 AI의 요청이 지금 실행됩니다."), "the approval toast")
    assert not js("[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('다시 보내면'))")
    resolves = [a for c, a in native.calls if c == "resolve_ai_approval"]
    assert resolves == [{"id": first, "approve": True, "durationMs": 86_400_000, "once": True}], resolves
    wait("Number(document.querySelector('.ai-tab').dataset.drawn) > %d" % before, "the tab to redraw")
    assert "승인 대기 1건" in tab_text() and "승인 (2)" in tab_text()

    # The assistant's resend then runs it, with no event for the page: the one-time approval is
    # used up, the run is listed and the connection's last request reads ACCEPTED. The open tab
    # follows, and keeps the lists the user opened.
    js("(document.querySelector('.ai-tab details[data-key=runs]').open = true, true)")
    once = next(g for g in native.approvals if g["one_shot"])
    once["active"] = False
    native.runs.insert(0, {"attempt_id": str(uuid.uuid4()), "client_name": "Claude Code (Linux)", "program": "/usr/bin/gh",
                           "args": ["api", "user"], "exit_code": 0, "log": "ok", "log_to_ai": True, "timed_out": False,
                           "created_ms": 1_700_000_200_000})
    native.requests[0]["code"] = "ACCEPTED"
    wait("document.querySelector('.ai-tab').textContent.includes('최근 실행 3건')", "the tab to list the new run")
    text = tab_text()
    assert "ACCEPTED" in text and "· OK" not in text, "the troubleshooting list kept the old request"
    assert js("document.querySelector('.ai-tab details[data-key=runs]').open"), "the refresh closed the open list"
    rows = js("[...document.querySelectorAll('.grant-row')].map((r) => r.textContent)")
    assert any("한 번만 허용" in r and "비활성 · 다시 승인해야 합니다" in r for r in rows), rows

    # Opened by the event, once however often it comes: the send request, denied.
    host.emit("tamberlyn://ai-approval", native.pending[0]["id"])
    host.emit("tamberlyn://ai-approval", native.pending[0]["id"])
    wait("document.querySelector('dialog.approval-dialog')?.open", "the dialog from the event")
    host.sleep(0.3)
    assert js("document.querySelectorAll('dialog.approval-dialog').length") == 1
    dialog = js("document.querySelector('dialog.approval-dialog').textContent")
    assert "Claude Code (Linux)이(가) “GitHub token / GitHub token” 데이터를 api.github.com에 보내려고 합니다." in dialog
    assert "POST https://api.github.com/gists" in dialog and "헤더 Authorization" in dialog
    assert "쓰기 요청입니다." in dialog
    shot("send-approval")
    before = drawn()
    click("거부", "document.querySelector('dialog.approval-dialog')")
    wait("[...document.querySelectorAll('.toast')].some((t) => t.textContent === 'AI 사용 요청을 거부했습니다.')", "the denial toast")
    wait("Number(document.querySelector('.ai-tab').dataset.drawn) > %d" % before, "the tab to redraw")
    assert "승인 대기" not in tab_text()
    assert "null" not in tab_text()

    # A request that ended elsewhere: the command's refusal is shown and the dialog closes.
    js("(import('/assets/screens/ai.js').then((m) => m.openApprovalDialog(%s, () => {})), true)" % json.dumps(
        {"id": str(uuid.uuid4()), "client_name": "X", "record": "R", "field": "F", "tool": None, "extra_fields": [], "args": [],
         "send": {"hosts": ["a.test"], "method": "GET", "url": "https://a.test/", "value_headers": [], "value_in_body": False, "value_in_url": False}}))
    wait("document.querySelector('dialog.approval-dialog')?.open")
    click("항상", "document.querySelector('dialog.approval-dialog')")
    wait("[...document.querySelectorAll('.toast')].some((t) => t.textContent === '승인 요청이 이미 끝났거나 만료되었습니다')", "the refusal toast")
    wait("document.querySelector('dialog.approval-dialog') === null")

    # Revoking an approval takes it off the list.
    js("(document.querySelector('.grant-list').open = true, true)")
    revoked = native.approvals[0]["id"]
    before = drawn()
    click("승인 회수", "document.querySelector('.grant-row[data-grant=%s]')" % q(revoked))
    wait("Number(document.querySelector('.ai-tab').dataset.drawn) > %d" % before, "the tab to redraw")
    assert [a for c, a in native.calls if c == "revoke_ai_grant"] == [{"id": revoked}]
    assert js("document.querySelector('.grant-row[data-grant=%s]') === null" % q(revoked))

    # The same tab in English with the hosts found, for the README.
    js("(import('/assets/lib/core.js').then((m) => m.localizer.setLanguage('en', document)).then(() => import('/assets/lib/views.js')).then((v) => v.renderPage()), true)")
    wait("document.querySelector('.ai-tab h2')?.textContent === 'AI on this computer'", "the English tab")
    click("Find AI apps on this computer")
    wait("!!document.querySelector('.host-row')", "the hosts")
    js("(document.querySelectorAll('.toast').forEach((t) => t.remove()), true)")
    host.sleep(0.5)
    host.shot(os.path.join(shots, "ai-tab-en.png"))
    # One of a thing is one, in the language's own number form.
    native.runs = native.runs[:1]
    js("(import('/assets/lib/views.js').then((m) => m.renderPage()), true)")
    wait("document.querySelector('.ai-tab')?.textContent.includes('1 recent run')", "the English count")
    assert "1 recent runs" not in tab_text()

    # Without the tunnel connection, in a build that pins no tunnel client: one sentence at once,
    # and no connect that would walk the user to fetch a tunnel id and a key first.
    native.connections = [c for c in native.connections if c["host"] is None or c["host"]["kind"] != "chatgpt_tunnel"]
    js("(import('/assets/lib/views.js').then((m) => m.renderPage()), true)")
    wait("!!document.querySelector('.chatgpt-unavailable')", "the ChatGPT card without a connector")
    chatgpt = js("""(() => { const s = document.querySelector('.chatgpt-unavailable').closest('section');
      return [s.querySelector('.chatgpt-unavailable').textContent, s.querySelectorAll('button').length]; })()""")
    assert chatgpt == ["ChatGPT can’t be connected: this build does not include the ChatGPT connector.", 0], chatgpt

    # A lock leaves nothing of the tab.
    native.lock()
    wait("document.querySelector('.ai-tab') === null", "the tab to go")
    assert SECRET not in js("document.documentElement.outerHTML")
    assert host.csp_violations == [], "content security violations: %r" % host.csp_violations


def main():
    args = page_test_arguments()
    host = PageHost(args.ui)
    host.native = FakeAi(host.emit)
    host.native.chatgpt_available = False
    try:
        run(host, args.shots)
    except Exception:
        host.shot(os.path.join(args.shots, "ai-failure.png"))
        raise
    print("AI flow: ok, screenshots in %s" % args.shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
