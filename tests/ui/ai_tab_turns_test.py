#!/usr/bin/python3
"""The AI tab's draw after an action against a refresh that starts while the draw waits for its
data, in a real WebKitGTK view against the stand-in native side. The AI access card's
"allow all" and "turn all off" change nothing the tab's lists show, so only the draw shows
their result. The answer to the draw's load is held until the page has followed an
assistant's request meanwhile, so the refresh comes in between on every run.

  xvfb-run -a ai_tab_turns_test.py --ui UI_DIR --shots DIR"""
import json
import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")

from page_host import PageHost, page_test_arguments  # noqa: E402
from fake_ai import FakeAi, open_ai_tab  # noqa: E402

CARD = "[...document.querySelectorAll('.ai-tab section')].find((s) => s.querySelector('h2')?.textContent === 'AI 접근')"
APPROVAL = "document.querySelector('dialog.approval-dialog')"


def q(text):
    return json.dumps(text, ensure_ascii=False)


# One field open to AI and one closed; one request waiting, for the assistant's event to open.
def seed(native):
    native.cmd_initialize_vault("correct horse battery", "Tamberlyn")
    token = native.new_field("GitHub token", "ghp_fake", ai=True)
    pin = native.new_field("Door PIN", "0000")
    native.vault["records"].append({"id": str(uuid.uuid4()), "label": "Keys", "standalone": False,
                                    "folder_id": None, "expanded": False, "fields": [token, pin]})
    native.pending = [
        {"id": str(uuid.uuid4()), "connection_id": str(uuid.uuid4()), "client_name": "Claude Code (Linux)",
         "field_id": token["handle"], "record": "Keys", "field": "GitHub token", "extra_fields": [],
         "tool": None, "args": [], "send": {"hosts": ["api.github.com"], "method": "GET", "url": "https://api.github.com/user",
                                             "value_headers": ["Authorization"], "value_in_body": False, "value_in_url": False},
         "script_changed": False, "interpreter": False, "created_ms": 1, "status": "PENDING"},
    ]


def run(host):
    native = host.native
    js = host.js
    wait = lambda cond, what=None: host.wait(cond, what=what)  # noqa: E731

    def drawn():
        return int(js("document.querySelector('.ai-tab')?.dataset.drawn ?? '0'"))

    def click(text, within):
        assert js("""(() => { const b = [...%s.querySelectorAll('button')].filter((x) => x.textContent.trim() === %s && !x.disabled).at(-1);
                     if (!b) return false; b.click(); return true; })()""" % (within, q(text))), "no button " + text

    def draw_waits(since):
        # The action reads the records again, then draws: an ai_connections after that is the draw's.
        cmds = [c for c, _ in native.calls[since:]]
        return "list_records" in cmds and "ai_connections" in cmds[cmds.index("list_records"):]

    seed(native)
    open_ai_tab(host)
    assert "AI가 사용할 수 있는 데이터: 1개" in js("(%s).textContent" % CARD)
    request = native.pending[0]["id"]

    for label, count in [("모두 허용", 2), ("모두 해제", 0)]:
        before = drawn()
        click(label, CARD)
        wait("document.querySelector('dialog')?.open", "the confirmation of " + label)
        since = len(native.calls)
        host.hold("ai_connections")
        click(label, "document.querySelector('dialog')")
        host.pump(lambda: draw_waits(since))
        # The assistant asks while the draw waits: the page opens the request and, in the same
        # turn, follows the tab with a refresh; once the dialog is up, that refresh has begun.
        host.emit("tamberlyn://ai-approval", request)
        wait("%s?.open" % APPROVAL, "the approval dialog")
        # The draw's answer first, then the refresh's, if it asked.
        host.release("ai_connections")
        wait("Number(document.querySelector('.ai-tab').dataset.drawn) > %d" % before, "the tab to draw what %s changed" % label)
        card = js("(%s).textContent" % CARD)
        assert "AI가 사용할 수 있는 데이터: %d개" % count in card, (label, card)
        assert sum(f["ai"] for r in native.vault["records"] for f in r["fields"]) == count
        # Closed unanswered, the request opens again on the next event.
        js("(%s.dispatchEvent(new Event('cancel', {cancelable: true})), true)" % APPROVAL)
        wait("%s === null" % APPROVAL, "the approval dialog to close")


def main():
    args = page_test_arguments()
    host = PageHost(args.ui)
    host.native = FakeAi(host.emit)
    try:
        run(host)
    except Exception:
        host.shot(os.path.join(args.shots, "ai-turns-failure.png"))
        raise
    print("AI tab turns: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
