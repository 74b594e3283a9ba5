#!/usr/bin/python3
"""Drives the page in a real WebKitGTK view against the stand-in native side: create a
vault, add data, lock, a wrong password, the throttle countdown, unlock, then the same in
English. Checks that no content security rule was broken and that locking leaves no
secret in the page. Screenshots go to --shots.

  xvfb-run -a page_flow_test.py --ui UI_DIR [--fonts FONT_DIR] --shots DIR"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")

from page_host import PageHost, page_test_arguments  # noqa: E402

DRIVER = r"""
(window.__drive = {
  buttons(text) {
    return [...document.querySelectorAll('button, a.btn')].filter((b) => b.textContent.trim() === text && !b.closest('[hidden]'));
  },
  click(text) {
    const b = this.buttons(text).at(-1);
    if (!b) throw new Error('no button ' + text);
    b.click();
    return true;
  },
  fill(el, value) {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  },
  passwords() { return [...document.querySelectorAll('input[type=password]')]; },
  submit() { document.querySelector('#app form').requestSubmit(); return true; },
  toasts() { return [...document.querySelectorAll('.toast')].map((t) => t.textContent); },
  // The refusal under the n-th password field, when the field points at it and it is shown.
  fieldError(n) {
    const field = this.passwords()[n];
    const line = field && document.getElementById(field.getAttribute('aria-describedby'));
    if (!line || line.hidden || line.getAttribute('role') !== 'alert' || field.getAttribute('aria-invalid') !== 'true') return null;
    return field.closest('.field').contains(line) ? line.textContent : 'not under its field';
  },
  everything() {
    const values = [...document.querySelectorAll('input, textarea')].map((e) => e.value).join('\n');
    return document.documentElement.outerHTML + '\n' + values;
  },
}, true)
"""


def q(text):
    return json.dumps(text, ensure_ascii=False)


class Flow:
    def __init__(self, host, shots):
        self.host = host
        self.shots = shots
        self.count = 0

    def js(self, expr, **kw):
        return self.host.js(expr, **kw)

    def wait(self, cond, what=None):
        self.host.wait(cond, what=what)

    def wait_h1(self, text):
        self.wait("document.querySelector('#app h1')?.textContent === %s && !document.getElementById('app').hidden" % q(text),
                  what="heading " + text)

    def wait_toast(self, text):
        self.wait("__drive.toasts().includes(%s)" % q(text), what="toast " + text)

    def shot(self, name):
        self.count += 1
        self.host.sleep(0.3)
        self.host.shot(os.path.join(self.shots, "%02d-%s.png" % (self.count, name)))

    def commands(self, name):
        return [c for c, _ in self.host.native.calls if c == name]

    def unlock_attempt(self, password):
        self.js("__drive.fill(__drive.passwords()[0], %s) && __drive.submit()" % q(password))

    def no_secrets(self, secrets):
        page = self.js("__drive.everything()")
        for s in secrets:
            assert s not in page, "secret %r is still in the page after locking" % s


def run(host, shots):
    f = Flow(host, shots)
    # create-vault screen, in the system's language
    host.wait_started()
    f.wait_h1("Tamberlyn 시작하기")
    f.js(DRIVER)
    assert f.js("document.documentElement.lang") == "ko-KR"
    f.shot("create")
    f.js("__drive.fill(__drive.passwords()[0], 'correct horse battery') && __drive.fill(__drive.passwords()[1], 'something else') && __drive.submit()")
    f.wait_toast("비밀번호가 일치하지 않습니다.")
    assert not f.commands("initialize_vault"), "different passwords reached initialize_vault"
    # Each refusal is also written under the field it concerns, and typing there clears it.
    assert f.js("__drive.fieldError(1)") == "비밀번호가 일치하지 않습니다.", f.js("__drive.fieldError(1)")
    assert f.js("__drive.fieldError(0)") is None
    f.js("__drive.fill(__drive.passwords()[1], 'correct horse battery')")
    assert f.js("__drive.fieldError(1)") is None
    f.js("__drive.fill(__drive.passwords()[0], 'password1234') && __drive.fill(__drive.passwords()[1], 'password1234') && __drive.submit()")
    common = "입력값이 유효하지 않습니다: 흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요"
    f.wait("__drive.fieldError(0) === %s" % q(common), what="the refusal under the password")
    assert common in f.js("__drive.toasts()")
    assert f.js("__drive.fieldError(1)") is None
    f.shot("create-refused")
    # The restore dialog behind it writes its refusal under the password it needed.
    f.js("__drive.click('백업 파일로 금고 가져오기')")
    f.wait("document.querySelector('dialog[open].restore-dialog')")
    f.js("__drive.click('백업 파일 선택')")
    f.wait("document.querySelector('dialog[open] .chosen-file').textContent === 'old-vault.tmbl'", what="the chosen file")
    backup = "document.querySelector('dialog[open] input[type=password]')"
    f.js("__drive.fill(%s, 'some other password')" % backup)
    f.js("__drive.click('검증 후 복구')")
    refused = "인증 또는 금고 무결성 검증에 실패했습니다"
    f.wait("document.getElementById(%s.getAttribute('aria-describedby'))?.textContent === %s" % (backup, q(refused)),
           what="the refusal under the backup password")
    assert f.js("%s.closest('.field').querySelector('[role=alert]') !== null && %s.value === ''" % (backup, backup))
    f.js("__drive.click('취소')")
    f.wait("!document.querySelector('dialog[open]')")
    master = "correct horse battery"
    f.js("__drive.fill(__drive.passwords()[0], %s) && __drive.fill(__drive.passwords()[1], %s) && __drive.submit()" % (q(master), q(master)))
    f.wait_h1("전체 보기")
    assert host.native.calls[-3][0] in ("initialize_vault", "list_records", "list_folders")
    f.shot("empty-vault")

    # add a single item and a group
    f.js("__drive.click('데이터 추가')")
    f.wait("document.querySelector('dialog[open] #field-editor')")
    f.js("__drive.fill(document.querySelector('#field-editor input'), 'GitHub token') && __drive.fill(document.querySelector('#field-editor textarea'), 'ghp_secret_value_123') && document.querySelector('#field-editor').requestSubmit()")
    f.wait("[...document.querySelectorAll('.field-name')].some((e) => e.textContent === 'GitHub token')", what="listed item")
    f.js("__drive.click('새 그룹')")
    f.wait("document.querySelector('dialog[open] #group-editor')")
    f.js("""(() => { const form = document.querySelector('#group-editor');
      const inputs = form.querySelectorAll('input[type=text], input:not([type])');
      __drive.fill(inputs[0], 'Bank'); __drive.fill(form.querySelector('.group-field input'), 'Account');
      __drive.fill(form.querySelector('.group-field textarea'), 'acct-999'); form.requestSubmit(); return true; })()""")
    f.wait("[...document.querySelectorAll('.card-title')].some((e) => e.textContent === 'Bank')", what="listed group")
    f.wait("!document.querySelector('dialog[open]')")
    assert "ghp_secret_value_123" not in f.js("document.body.innerText"), "a listed value is shown unmasked"
    # The shortcut as this platform writes it.
    assert f.js("document.querySelector('.lock-btn').title") == "금고 잠그기 (Ctrl + L)"
    f.shot("records")

    # search: typed with an input method, it starts when the composition ends
    f.js("__drive.click('내 데이터 검색')")
    f.wait_h1("내 데이터 검색")
    searches = len(f.commands("search_fields"))
    f.js("""(() => { const q = document.querySelector('input[type=search]');
      q.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
      for (const text of ['ㄱ', 'gi', 'git']) { q.value = text; q.dispatchEvent(new InputEvent('input', { bubbles: true, isComposing: true })); }
      return true; })()""")
    host.sleep(0.2)
    assert len(f.commands("search_fields")) == searches, "a search started during composition"
    f.js("document.querySelector('input[type=search]').dispatchEvent(new CompositionEvent('compositionend', { bubbles: true })), true")
    f.wait("document.querySelector('.search-status').textContent === '1개 검색 결과'", what="search status")
    assert len(f.commands("search_fields")) == searches + 1
    assert f.js("[...document.querySelectorAll('.search-results .field-name')].map((e) => e.textContent)") == ["GitHub token"]
    f.js("document.querySelector('.search-bar input[type=checkbox]').click(), true")
    f.wait("document.querySelector('.search-bar input[type=checkbox]').checked")
    f.shot("search")
    f.js("__drive.click('전체 보기')")
    f.wait_h1("전체 보기")

    # a folder renamed to spaces keeps its name without a command
    f.js("document.querySelector('.folders-heading .pencil').click(), true")
    f.wait("document.querySelector('dialog[open] .folder-row input')")
    f.js("__drive.fill(document.querySelector('dialog[open] .folder-row input'), '   ')")
    assert f.js("document.querySelector('dialog[open] .folder-row input').value") == "나의 폴더"
    assert not f.commands("rename_folder"), "a blank folder name was sent"
    f.js("__drive.click('닫기')")
    f.wait("!document.querySelector('dialog[open]')")

    # "비밀 아님" asks first; cancelling sends nothing and leaves the switch off
    f.js("document.querySelector('.record.standalone .field-row').click(), true")
    f.wait("document.querySelector('dialog[open].detail .switch input')")
    f.js("(() => { const s = document.querySelector('dialog[open].detail .switch input'); s.checked = true; s.dispatchEvent(new Event('change')); return true; })()")
    f.wait("document.querySelector('dialog[open].consent')")
    f.shot("consent")
    f.js("__drive.click('취소')")
    f.wait("!document.querySelector('dialog[open].consent')")
    assert f.js("document.querySelector('dialog[open].detail .switch input').checked") is False
    assert not f.commands("set_field_ai_value_shared")
    f.js("__drive.click('닫기')")
    f.wait("!document.querySelector('dialog[open]')")

    # a reveal needs a real click: a scripted one asks for nothing
    f.js("document.querySelector('.field-row .eye').click()")
    host.sleep(0.2)
    assert not f.commands("request_reveal_grant"), "a scripted click asked for a reveal grant"
    host.focus_back()
    value = ".record.standalone .field-value"
    host.click(".record.standalone .eye")
    f.wait("document.querySelector(%s).textContent === 'ghp_secret_value_123'" % q(value), what="revealed value")
    f.shot("revealed")
    revokes = len(f.commands("revoke_reveal_grants"))
    host.focus_elsewhere()
    f.wait("document.querySelector(%s).textContent === '••••••••'" % q(value), what="masked on focus loss")
    assert len(f.commands("revoke_reveal_grants")) > revokes, "focus loss did not revoke the reveal grants"
    # a reveal whose answer comes after the window lost focus shows nothing
    host.focus_back()
    host.hold("reveal_text_with_grant")
    host.click(".record.standalone .eye")
    host.pump(lambda: "reveal_text_with_grant" in host.held)
    host.focus_elsewhere()
    host.release("reveal_text_with_grant")
    host.sleep(0.3)
    assert f.js("document.querySelector(%s).textContent" % q(value)) == "••••••••", "a late reveal was shown"
    host.focus_back()

    # a password's eye shows it only for a real click, and focus loss hides it again
    f.js("__drive.click('금고 잠그기')")
    f.wait_h1("금고가 잠겨 있어요")
    f.js("__drive.fill(__drive.passwords()[0], 'typed')")
    f.js("document.querySelector('.password .eye').click(), true")
    assert f.js("document.querySelector('.password input').type") == "password"
    host.click(".password .eye")
    f.wait("document.querySelector('.password input').type === 'text'", what="password shown")
    host.focus_elsewhere()
    f.wait("document.querySelector('.password input').type === 'password'", what="password hidden on focus loss")
    host.focus_back()
    f.unlock_attempt(master)
    f.wait_h1("전체 보기")

    # lock: every value leaves the page
    f.js("__drive.click('금고 잠그기')")
    f.wait_h1("금고가 잠겨 있어요")
    f.no_secrets(["ghp_secret_value_123", "acct-999", master])
    f.shot("unlock")

    # four wrong passwords, then the throttle
    for attempt in range(4):
        before = len(f.commands("unlock_vault"))
        f.unlock_attempt("wrong password %d" % attempt)
        f.wait("document.querySelector('#app button[type=submit]').disabled === false && %d < %d" % (before, before + 1))
        host.pump(lambda: len(f.commands("unlock_vault")) > before)
        f.wait("document.querySelector('#app button[type=submit]').textContent === '금고 열기'")
    f.wait_toast("인증 또는 금고 무결성 검증에 실패했습니다")
    assert f.js("__drive.fieldError(0)") == "인증 또는 금고 무결성 검증에 실패했습니다"
    # The countdown's texts as the page shows them: its first second may be over before a
    # loaded machine lets this test look.
    f.js("""(new MutationObserver(() => {
      const timer = document.querySelector('[role=timer]');
      if (timer && !timer.hidden && timer.textContent) window.__timerTexts.push(timer.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true }),
      window.__timerTexts = [], true)""")
    f.unlock_attempt("wrong password 5")
    f.wait("window.__timerTexts.length > 0", what="countdown")
    assert "30초" in f.js("window.__timerTexts[0]"), f.js("window.__timerTexts")
    assert f.js("document.querySelector('#app button[type=submit]').disabled"), "the unlock button works during the countdown"
    sent = len(f.commands("unlock_vault"))
    f.unlock_attempt(master)
    host.sleep(0.2)
    assert len(f.commands("unlock_vault")) == sent, "an unlock was sent while the countdown ran"
    f.shot("countdown")

    # the throttle ends; a lock event from the native side redraws the unlock screen
    host.native.deadline = 0
    host.native.failures = 0
    host.native.emit("tamberlyn://vault-locked", None)
    f.wait("document.querySelector('[role=timer]')?.hidden === true")
    f.unlock_attempt(master)
    f.wait_h1("전체 보기")
    f.wait("[...document.querySelectorAll('.field-name')].some((e) => e.textContent === 'GitHub token')")
    # the locks dropped the search: its query may be part of a secret
    f.js("__drive.click('내 데이터 검색')")
    f.wait_h1("내 데이터 검색")
    assert f.js("document.querySelector('input[type=search]').value") == "", "the query survived the lock"
    assert f.js("document.querySelector('.search-bar input[type=checkbox]').checked") is False
    f.js("__drive.click('전체 보기')")
    f.wait_h1("전체 보기")

    # English after set_ui_language; the settings menu opens beside its button
    f.js("document.querySelector('button[popovertarget=settings-menu]').click(), true")
    f.wait("document.querySelector('#settings-menu').matches(':popover-open')", what="settings menu")
    menu, anchor = f.js("""[document.querySelector('#settings-menu'), document.querySelector('button[popovertarget=settings-menu]')]
      .map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; })""")
    assert anchor[1] <= menu[0] <= anchor[1] + 16, "the menu is not beside its button: %r %r" % (menu, anchor)
    assert abs(menu[3] - anchor[3]) <= 1 and menu[2] >= 0, "the menu is not level with its button: %r %r" % (menu, anchor)
    f.js("__drive.click('일반')")
    f.wait_h1("설정")
    # Device unlock, which this platform does not offer: shown as unavailable, with the reason.
    f.wait("!!document.querySelector('.desktop-prefs .switch.unavailable')", what="the device unlock row")
    row = f.js("""(() => { const row = document.querySelector('.desktop-prefs .switch.unavailable');
      const box = row.querySelector('input[role=switch]'); const why = document.getElementById(box.getAttribute('aria-describedby'));
      return [row.textContent, box.disabled, box.checked, why && why.textContent]; })()""")
    assert row[0] == "앱 시작 시 금고 자동 열기사용할 수 없음" and row[1] is True and row[2] is False, row
    assert row[3].startswith("같은 사용자로 실행되는 모든 프로그램"), row
    assert f.js("document.querySelectorAll('.desktop-prefs .switch.unavailable').length") == 1, "launch at login is not unavailable"
    f.js("(() => { const s = document.querySelector('.settings-card select'); s.value = 'en'; s.dispatchEvent(new Event('change')); return true; })()")
    f.wait_h1("Settings")
    assert f.js("document.documentElement.lang") == "en-US"
    f.shot("settings-en")
    f.js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', ctrlKey: true, bubbles: true })), true")
    f.wait_h1("The vault is locked")
    f.no_secrets(["ghp_secret_value_123", "acct-999", master])
    f.unlock_attempt("not the password")
    f.wait_toast("Authentication or the vault integrity check failed")
    assert f.js("__drive.fieldError(0)") == "Authentication or the vault integrity check failed", f.js("__drive.fieldError(0)")
    f.shot("unlock-en")
    f.unlock_attempt(master)
    f.wait("!!document.querySelector('.shell')")
    # The help tab walks through the first steps, in the page's language.
    f.js("document.querySelector('button[popovertarget=settings-menu]').click(), true")
    f.js("[...document.querySelectorAll('#settings-menu .menu-item')].find((b) => b.textContent === 'How to use').click(), true")
    f.wait("document.querySelectorAll('.first-steps > li').length === 5", what="the first steps")
    steps = f.js("[...document.querySelectorAll('.first-steps h3')].map((e) => e.textContent)")
    assert steps == ["Create a vault", "Add data and allow AI use", "Connect an AI", "Approve a first run",
                     "Revoke an approval"], steps
    f.shot("help-en")
    f.js("__drive.click('All items')")
    f.wait_h1("All items")
    f.shot("records-en")
    f.wait("__drive.toasts().length === 0", what="toasts to expire")

    assert host.csp_violations == [], "content security violations: %r" % host.csp_violations


def main():
    args = page_test_arguments()
    for old in os.listdir(args.shots):
        if old.endswith(".png"):
            os.remove(os.path.join(args.shots, old))
    host = PageHost(args.ui, args.fonts)
    try:
        run(host, args.shots)
    except Exception:
        host.shot(os.path.join(args.shots, "failure.png"))
        raise
    fonts = sorted(p for p in host.served if p.startswith("/assets/fonts/"))
    print("fonts loaded: %s" % (", ".join(fonts) or "none"))
    print("page flow: ok, screenshots in %s" % args.shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
