#!/usr/bin/python3
"""Drives the pairing dialogs in a real WebKitGTK view against the stand-in native side: a
mistyped code, a wrong master password, conflicts with what each side did and put off for
later, and an offer closed while it sends, then one that fails and shows a fresh code.

  xvfb-run -a pairing_flow_test.py --ui UI_DIR --shots DIR"""
import json
import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")

from fake_native import CommandFailed, FakeNative  # noqa: E402
from page_host import PageHost, page_test_arguments  # noqa: E402

NOT_FOUND = ("이 코드로 내보내는 기기를 찾지 못했습니다. 먼저 코드의 숫자와 글자가 상대 기기에 보이는 것과 같은지 "
             "확인하세요. 코드가 맞다면 두 기기를 같은 Wi-Fi에 연결하고, 게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 쓰고, "
             "방화벽의 로컬 네트워크 접근을 허용하세요.")
PASSWORD = "마스터 비밀번호가 맞지 않습니다. 보내는 기기에서 새 코드를 받아 그 금고의 마스터 비밀번호와 함께 다시 적으세요."
PEER_PASSWORD = "상대 기기에서 적은 마스터 비밀번호가 이 금고의 것과 맞지 않습니다"
SPENT = "이 코드는 이제 쓸 수 없습니다. 내보내는 기기에 새로 나온 코드를 적으세요."
SECRET = "ghp_pairing_secret_42"
RESOLVE_PASSWORD = "마스터 비밀번호가 맞지 않습니다. 받은 금고의 마스터 비밀번호를 다시 적으세요."
LOST = ("아직 고르지 않은 양쪽에서 바뀐 것을 다시 읽지 못했습니다. 두 기기를 맞추려면 ‘다른 기기에서 불러오기’를 "
        "다시 하세요.")
MASTER = "correct horse battery"


def q(text):
    return json.dumps(text, ensure_ascii=False)


class FakePairing(FakeNative):
    """The pairing commands: each pair_accept answers the next scripted reply or error, each
    offer gets the next code, and the conflicts a merge left open are kept as the real command
    keeps them: across a lock, until answered with the master password."""

    def __init__(self, emit):
        super().__init__(emit)
        self.accepts = []
        self.codes = ["4821-K7PQ3MXD", "9034-ZR2WQ8NT", "15-HJ6V4KPB"]
        self.offers = []
        self.open_reply = None
        self.lost = False

    def cmd_pair_prepare(self, transferId):
        return None

    def cmd_pair_cancel(self, transferId):
        return None

    def cmd_pair_forget(self, transferId):
        self.open_reply = None
        return None

    def cmd_pair_start_offer(self, transferId):
        self.offers.append(transferId)
        return {"code": self.codes[len(self.offers) - 1]}

    def cmd_pair_accept(self, transferId, code, password):
        kind, value = self.accepts.pop(0)
        if kind == "error":
            raise CommandFailed(value)
        reply = dict(value, transfer_id=transferId)
        if reply["conflicts"]:
            self.open_reply = reply
        return reply

    def cmd_pair_open_conflicts(self):
        if self.lost:
            self.lost = False
            return {"conflicts": [], "lost": True}
        return self.open_reply

    def cmd_pair_resolve(self, transferId, choices, password):
        if self.open_reply is None or self.open_reply["transfer_id"] != transferId:
            raise CommandFailed("고를 충돌이 없습니다")
        if password != MASTER:
            raise CommandFailed(RESOLVE_PASSWORD)
        self.open_reply = None
        return {"transfer_id": transferId, "adopted": False, "peer_notified": True, "added": 0,
                "updated": len(choices), "removed": 0, "conflicts": []}

    def cmd_vault_storage_path(self):
        return "/home/user/.local/share/tamberlyn/vault.tmbl"


def run(host, shots):
    native = host.native
    js = host.js
    count = [0]

    def wait(cond, what=None):
        host.wait(cond, what=what)

    def shot(name):
        count[0] += 1
        host.sleep(0.3)
        host.shot(os.path.join(shots, "pairing-%02d-%s.png" % (count[0], name)))

    def click(text, within="document"):
        assert js("""(() => { const b = [...%s.querySelectorAll('button')].filter((x) => x.textContent.trim() === %s && !x.disabled && !x.closest('[hidden]')).at(-1);
                     if (!b) return false; b.click(); return true; })()""" % (within, q(text))), "no button " + text

    def dialog(cls):
        return "document.querySelector('dialog.%s[open]')" % cls

    def calls(name):
        return [a for c, a in native.calls if c == name]

    def backup_tab():
        js("([...document.querySelectorAll('.menu-item')].find((b) => b.textContent === '백업').click(), true)")
        wait("[...document.querySelectorAll('button')].some((b) => b.textContent === '다른 기기에서 불러오기')", "the pairing card")

    def receive(code, password):
        click("다른 기기에서 불러오기")
        wait(dialog("pair-receive-dialog"), "the receiving dialog")
        js("""(() => { const d = %s; const code = d.querySelector('.pair-code-input'); code.value = %s;
                 code.dispatchEvent(new Event('change')); d.querySelector('input[type=password]').value = %s;
                 d.querySelector('form').requestSubmit(); return true; })()""" % (dialog("pair-receive-dialog"), q(code), q(password)))

    native.cmd_initialize_vault("correct horse battery", "Tamberlyn")
    field = native.new_field("GitHub token", SECRET)
    record = {"id": str(uuid.uuid4()), "label": "GitHub", "standalone": False, "folder_id": None,
              "expanded": True, "fields": [field]}
    native.vault["records"].append(record)
    host.wait_started()
    host.js("(import('/assets/lib/views.js').then((m) => m.renderPage()), true)")
    wait("!!document.querySelector('.shell')", "the vault view")
    backup_tab()

    # A mistyped number: the waiting dialog says what it does, then the dialog comes back with
    # the code to check first, the code and the password kept.
    native.accepts.append(("error", NOT_FOUND))
    host.hold("pair_accept")
    receive("71-k7pq3mxd", "the other vault's password")
    wait(dialog("pair-waiting-dialog"), "the waiting dialog")
    waiting = js(dialog("pair-waiting-dialog") + ".textContent")
    assert "같은 코드를 보여 주는 기기를 찾아 금고를 받는 중입니다." in waiting, waiting
    shot("waiting")
    host.release("pair_accept")
    wait(dialog("pair-receive-dialog") + "?.querySelector('.pair-failure')", "the dialog again")
    failure = js(dialog("pair-receive-dialog") + ".querySelector('.pair-failure').textContent")
    assert failure == NOT_FOUND, failure
    assert failure.index("코드") < failure.index("Wi-Fi")
    assert js(dialog("pair-receive-dialog") + ".querySelector('.pair-code-input').value") == "71-K7PQ3MXD"
    assert js(dialog("pair-receive-dialog") + ".querySelector('input[type=password]').value") == "the other vault's password"
    assert js(dialog("pair-receive-dialog") + ".querySelector('.pair-code-input').placeholder") == "예: 4821-K7PQ3MXD"
    mode = js(dialog("pair-receive-dialog") + ".querySelector('.pair-mode').textContent")
    assert mode.startswith("받은 금고를 이 기기의 금고에 합칩니다."), mode
    shot("code-to-check")

    # A wrong master password: said as such, the code spent and both fields emptied.
    native.accepts.append(("error", PASSWORD))
    js("(%s.querySelector('form').requestSubmit(), true)" % dialog("pair-receive-dialog"))
    wait(dialog("pair-receive-dialog") + "?.querySelector('.pair-failure')?.textContent.includes('마스터 비밀번호')", "the password failure")
    failure = js(dialog("pair-receive-dialog") + ".querySelector('.pair-failure').textContent")
    assert failure == PASSWORD + SPENT, failure
    assert js(dialog("pair-receive-dialog") + ".querySelector('.pair-code-input').value") == ""
    assert js(dialog("pair-receive-dialog") + ".querySelector('input[type=password]').value") == ""
    assert calls("pair_accept")[-1]["code"] == "71-K7PQ3MXD"
    shot("wrong-password")
    click("취소", dialog("pair-receive-dialog"))
    wait("!document.querySelector('dialog[open]')")

    # Conflicts: each choice says what that side did and when, never a value; "나중에" keeps
    # them open on the item and in the pairing card.
    conflicts = [
        {"id": field["handle"], "kind": "field", "here": "GitHub token", "there": "GitHub token",
         "here_change": "edited", "here_at": 1_765_000_000_000, "there_change": "edited", "there_at": 1_765_100_000_000},
        {"id": record["id"], "kind": "record_deleted", "here": "GitHub", "there": "",
         "here_change": "edited", "here_at": 1_765_000_000_000, "there_change": "deleted", "there_at": 1_765_200_000_000},
    ]
    native.accepts.append(("ok", {"adopted": False, "peer_notified": True, "added": 0, "updated": 0, "removed": 0,
                                  "conflicts": conflicts}))
    receive("4821-K7PQ3MXD", "correct horse battery")
    wait(dialog("conflict-dialog"), "the conflict dialog")
    changes = js("[...%s.querySelectorAll('.conflict-change')].map((e) => e.textContent)" % dialog("conflict-dialog"))
    assert len(changes) == 4, changes
    assert changes[0].endswith("에 고침") and changes[1].endswith("에 고침"), changes
    assert changes[2].endswith("에 고침") and changes[3].endswith("에 지움"), changes
    assert all("2025" in c for c in changes), changes
    assert SECRET not in js(dialog("conflict-dialog") + ".outerHTML")
    assert "바뀐 것이 없습니다." not in js("document.body.textContent"), "nothing changed beside the conflicts"
    shot("conflicts")
    click("나중에", dialog("conflict-dialog"))
    wait("!document.querySelector('dialog[open]')")
    assert not calls("pair_forget"), "later forgot the merge"
    click("전체 보기")
    wait("document.querySelector('[data-handle=%s]')?.classList.contains('pair-open')" % q(field["handle"]), "the open mark on the field")
    wait("document.querySelector('[data-record=%s]')?.classList.contains('pair-open')" % q(record["id"]), "the open mark on the group")
    shot("open-items")
    backup_tab()
    wait("document.querySelector('.pair-open-note:not([hidden])')", "the open note in the pairing card")
    note = js("document.querySelector('.pair-open-note').textContent")
    assert "양쪽에서 바뀐 것 2개를 아직 고르지 않았습니다." in note, note
    shot("open-card")
    click("지금 고르기")
    wait(dialog("conflict-dialog"), "the conflict dialog again")
    click("나중에", dialog("conflict-dialog"))
    wait("!document.querySelector('dialog[open]')")

    def lock_and_unlock():
        native.lock()
        wait("!!document.querySelector('#app form input[type=password]')", "the unlock screen")
        js("""(() => { const f = document.querySelector('#app form'); f.querySelector('input[type=password]').value = %s;
                 f.requestSubmit(); return true; })()""" % q(MASTER))
        wait("!!document.querySelector('.shell')", "the vault view again")

    def enter_password(password):
        wait("[...document.querySelectorAll('dialog[open]')].some((d) => d.querySelector('input[type=password]'))", "the password dialog")
        js("""(() => { const d = [...document.querySelectorAll('dialog[open]')].find((x) => x.querySelector('input[type=password]'));
                 d.querySelector('input[type=password]').value = %s; d.querySelector('form').requestSubmit(); return true; })()""" % q(password))

    # Locked and opened again: the conflicts are still open on their items and in the card;
    # answering makes their transfer current again, and a wrong master password says so.
    transfer = native.open_reply["transfer_id"]
    lock_and_unlock()
    click("전체 보기")
    wait("document.querySelector('[data-handle=%s]')?.classList.contains('pair-open')" % q(field["handle"]), "the open mark after the unlock")
    backup_tab()
    wait("document.querySelector('.pair-open-note:not([hidden])')", "the open note after the unlock")
    click("지금 고르기")
    wait(dialog("conflict-dialog"), "the conflict dialog after the unlock")
    assert calls("pair_prepare")[-1] == {"transferId": transfer}, calls("pair_prepare")[-1]
    js("(%s.querySelector('.conflict input[value=there]').click(), true)" % dialog("conflict-dialog"))
    click("고른 대로 합치기", dialog("conflict-dialog"))
    wait("[...document.querySelectorAll('dialog[open]')].some((d) => d.textContent.includes(%s))"
         % q("합치려면 받은 금고의 마스터 비밀번호가 필요합니다."), "which password it asks for")
    enter_password("not the master password")
    wait("[...document.querySelectorAll('dialog[open]')].some((d) => d.textContent.includes(%s))" % q(RESOLVE_PASSWORD), "the wrong password")
    assert "암호화 백업" not in js("document.body.textContent")
    shot("resolve-wrong-password")
    click("다시 시도")
    enter_password(MASTER)
    wait("!document.querySelector('dialog[open]') && !document.querySelector('.pair-open')", "the conflicts answered")
    assert calls("pair_resolve")[-1]["choices"] == [[field["handle"], "there"], [record["id"], "here"]], calls("pair_resolve")[-1]

    # What the vault kept of them could not be read again: said once, after the unlock.
    native.lost = True
    lock_and_unlock()
    wait("[...document.querySelectorAll('.toast')].some((t) => t.textContent === %s)" % q(LOST), "the lost conflicts' toast")
    shot("lost-conflicts")
    backup_tab()

    # An offer closed while it sends: the window still says how it ended.
    click("이 금고 내보내기")
    wait(dialog("pair-dialog") + "?.querySelector('.pair-code')?.textContent === '4821-K7PQ3MXD'", "the first code")
    offer = native.offers[-1]
    host.emit("tamberlyn://pair-offer-progress", {"transfer_id": offer, "stage": "sending", "sent": 2097152, "total": 4194304})
    wait(dialog("pair-dialog") + "?.querySelector('.pair-status')?.textContent === '금고를 보내는 중입니다… 50%'", "the progress")
    assert js(dialog("pair-dialog") + ".querySelector('.pair-code').textContent") == ""
    shot("sending")
    click("닫기", dialog("pair-dialog"))
    wait("!document.querySelector('dialog[open]')")
    assert calls("pair_cancel")[-1] == {"transferId": offer}
    host.emit("tamberlyn://pair-offer-done", {"ok": False, "message": "불러오기를 취소했습니다", "transfer_id": offer})
    wait("[...document.querySelectorAll('.toast')].some((t) => t.textContent === '내보내기를 멈췄습니다. 상대 기기는 금고를 받지 않았습니다.')",
         "the closed offer's toast")

    # A failed ending shows why and a fresh code in place of the spent one.
    click("이 금고 내보내기")
    wait(dialog("pair-dialog") + "?.querySelector('.pair-code')?.textContent === '9034-ZR2WQ8NT'", "the second code")
    host.emit("tamberlyn://pair-offer-done", {"ok": False, "message": PEER_PASSWORD, "transfer_id": native.offers[-1]})
    wait(dialog("pair-dialog") + "?.querySelector('.pair-code')?.textContent === '15-HJ6V4KPB'", "a fresh code")
    assert js(dialog("pair-dialog") + ".querySelector('.pair-previous').textContent") == PEER_PASSWORD
    assert js(dialog("pair-dialog") + ".textContent").count("9034-ZR2WQ8NT") == 0
    shot("fresh-code")
    click("닫기", dialog("pair-dialog"))
    wait("!document.querySelector('dialog[open]')")
    assert host.csp_violations == [], "content security violations: %r" % host.csp_violations


def main():
    args = page_test_arguments()
    host = PageHost(args.ui)
    host.native = FakePairing(host.emit)
    try:
        run(host, args.shots)
    except Exception:
        host.shot(os.path.join(args.shots, "pairing-failure.png"))
        raise
    print("pairing flow: ok, screenshots in %s" % args.shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
