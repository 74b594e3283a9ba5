"""Every screen and dialog of the page in each of the fourteen languages besides Korean, in the
real program through WebDriver: the vault list and search, the field, group and template editors
with their questions, the .env import, the folder dialogs, every settings tab (the AI tab with
its sections open, the approval dialog for a run and for a send, the automatic-approval consent),
the security, backup, restore and pairing dialogs, the unlock and create-vault screens, and the
program's own error messages shown as toasts. None may show a Hangul syllable: the vault holds no
Korean data, so any Hangul outside the language menu's "한국어" is a text left untranslated. A
screenshot of each screen lands in --shots/languages/<language>/.

One program start walks the languages given (all fourteen by default), switching the page's
language in place; the test set runs the walk in a few shares of languages, one program each.

Run as: dbus-run-session -- xvfb-run -a python3 languages_test.py --program PATH --shots DIR
        [--languages en,pt,...]"""
import json
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import argparse  # noqa: E402
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

PROGRAM = None
SHOTS = None
LANGUAGES = ["en", "pt", "es", "ja", "fr", "de", "ru", "it", "pl", "nl", "zh-Hans", "zh-Hant", "vi", "th"]

RUN_REQUEST = {
    "id": "6f1c2b4a-0000-4000-8000-000000000a01", "connection_id": "6f1c2b4a-0000-4000-8000-0000000000c1",
    "client_name": "Other AI", "field_id": None, "record": "Deploy token", "field": "Deploy token",
    "extra_fields": [{"record": "Cloud", "field": "region", "env_name": "REGION", "carrier": "file", "hosts": []}],
    "tool": {"program": "/usr/bin/python3", "publisher": None, "cwd": "/srv/app", "env_name": "DEPLOY_TOKEN",
             "carrier": "proxy", "hosts": ["api.example.com"], "script_hash": None, "bindings": []},
    "args": ["deploy.py", "--prod"], "send": None, "script_changed": True, "interpreter": True,
    "created_ms": 0, "status": "PENDING",
}
SEND_REQUEST = dict(RUN_REQUEST, id="6f1c2b4a-0000-4000-8000-000000000a02", tool=None, extra_fields=[],
                    script_changed=False, interpreter=False, args=[],
                    send={"hosts": ["api.example.com"], "method": "POST", "url": "https://api.example.com/v1/deploy",
                          "value_headers": ["Authorization"], "value_in_body": True, "value_in_url": False})
CONFLICTS = [
    {"id": "11111111-1111-4111-8111-111111111111", "kind": "field", "here": "Deploy token", "there": "Deploy key"},
    {"id": "22222222-2222-4222-8222-222222222222", "kind": "record_deleted", "here": "Cloud", "there": None},
    {"id": "33333333-3333-4333-8333-333333333333", "kind": "folder", "here": "나의 폴더", "there": "Work"},
]

# The page's side of the walk: the modules, buttons found by their translated label, and the
# search for Hangul in what the window shows.
DRIVER = r"""
if (window.__walk) return true;
return Promise.all([
    import('/assets/lib/core.js'), import('/assets/screens/editors.js'), import('/assets/screens/envimport.js'),
    import('/assets/screens/settings-backup.js'), import('/assets/screens/pairing.js'),
    import('/assets/screens/entry.js'), import('/assets/screens/settings.js'), import('/assets/lib/views.js'),
    import('/assets/screens/ai.js'),
]).then(([core, editors, envimport, backup, pairing, entry, settings, views, ai]) => {
  const HANGUL = /[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]/;
  const shown = (el) => {
    const at = el.closest('option') ? el.closest('select') : el;
    if (!at || !at.isConnected || at.getClientRects().length === 0) return false;
    for (let e = at; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.display === 'none' || style.visibility === 'hidden') return false;
    }
    return true;
  };
  // Text in a language of its own, marked so: the language menu's "한국어".
  const korean = (el) => /^ko(-|$)/i.test(el.closest('[lang]')?.getAttribute('lang') ?? '');
  const where = (el) => {
    const box = el.closest('dialog, section, header, nav, .toasts, #app');
    const name = (e) => e ? e.tagName.toLowerCase() + (e.className ? '.' + String(e.className).trim().split(/\s+/).join('.') : '') : '';
    return `${name(box)} > ${name(el)}`;
  };
  window.__walk = {
    core, editors, envimport, backup, pairing, entry, settings, views, ai,
    t: (key, values) => core.t(key, values),
    button(key, root = document) {
      const label = core.t(key);
      return [...root.querySelectorAll('button, a.btn')].filter((b) => b.textContent.trim() === label && shown(b) && !b.disabled).at(-1) ?? null;
    },
    click(key, root = document) {
      const b = this.button(key, root);
      if (!b) throw new Error(`no button "${core.t(key)}" (${key})`);
      b.click();
      return true;
    },
    dialog() { return [...document.querySelectorAll('dialog[open]')].at(-1) ?? null; },
    closeDialogs() { core.closeAllDialogs(); return true; },
    openDetails() { for (const e of document.querySelectorAll('details')) e.open = true; return true; },
    hangul() {
      const found = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        if (HANGUL.test(node.data) && el && shown(el) && !korean(el)) found.push(`${where(el)}: ${node.data.trim().slice(0, 100)}`);
      }
      for (const el of document.body.querySelectorAll('*')) {
        const texts = ['placeholder', 'title', 'aria-label', 'alt'].map((a) => el.getAttribute(a));
        if ((el.tagName === 'INPUT' && el.type !== 'password') || el.tagName === 'TEXTAREA') texts.push(el.value);
        const bad = texts.filter((s) => s && HANGUL.test(s));
        if (bad.length && shown(el) && !korean(el)) found.push(...bad.map((s) => `${where(el)} [attribute]: ${s.slice(0, 100)}`));
      }
      if (HANGUL.test(document.title)) found.push(`title: ${document.title}`);
      return found;
    },
  };
  return true;
});
"""


class Walk:
    """One language's walk: each screen checked for Hangul and photographed."""

    def __init__(self, app, code, problems):
        self.app = app
        self.code = code
        self.problems = problems
        self.count = 0
        self.folder = os.path.join(SHOTS, "languages", code) if SHOTS else None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.folder)

    def js(self, body, *args):
        return self.app.run(body, *args)

    def wait(self, expression, what):
        self.app.wait_js(expression, describe=lambda: (self.code, what, self.js(
            "return [document.querySelector('#app h1')?.textContent, "
            "window.__walk?.dialog()?.getAttribute('aria-label'), window.__toasts]")))

    def click(self, key, within="document"):
        self.js("return window.__walk.click(arguments[0], %s);" % within, key)

    def dialog(self, what):
        self.wait("window.__walk.dialog() !== null", what)

    def check(self, screen):
        """Records every Hangul text the window shows now, and photographs it."""
        self.js("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));")
        for text in self.js("return window.__walk.hangul();"):
            self.problems.append("%s / %s: %s" % (self.code, screen, text))
        self.count += 1
        if self.folder:
            with open(os.path.join(self.folder, "%02d-%s.png" % (self.count, screen)), "wb") as f:
                f.write(self.app.paint_png())

    def close(self):
        self.js("return window.__walk.closeDialogs();")
        self.wait("window.__walk.dialog() === null", "the dialogs to close")

    def settings_tab(self, tab):
        self.js("""document.querySelector('button.side-btn[popovertarget=settings-menu]').click();
                   const item = [...document.querySelectorAll('#settings-menu .menu-item')]
                     .find((b) => b.textContent === window.__walk.t(arguments[0]));
                   item.click(); return true;""", tab["label"])
        self.wait("document.querySelector('.tab.active')?.textContent === window.__walk.t(%s)" % json.dumps(tab["label"]),
                  "the %s tab" % tab["id"])


class LanguagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home, env, _ = w.app_env()
        # WebDriver paints its screenshots only with compositing on; off, a screenshot waits for a
        # paint that may never come.
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        # With compositing on, Skia paints on GL threads, which under Xvfb is Mesa's software
        # renderer; on a loaded machine it has crashed the page's process (a segfault in
        # swrast_dri.so on a SkiaGPUWorker thread) and with it the WebDriver session. The walk
        # checks the page's texts, not GL: Skia paints on the processor.
        env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1"
        cls.app = d.AppSession(PROGRAM, env)
        cls.field = w.create_vault(cls.app, "tmbl-languages-secret-3Kd8")
        app = cls.app
        for cmd, args in (
            ("add_folder", {"name": "Work"}),
            ("add_record", {"label": "Cloud", "fields": [
                {"label": "region", "description": "", "value": "eu-west-1", "inputKind": "text", "aiEnabled": False},
                {"label": "api key", "description": "deploy", "value": "k-123", "inputKind": "api_key", "aiEnabled": True}]}),
            ("create_backup", {}),
            ("connect_ai", {"clientName": "Other AI"}),
        ):
            kind, reply = app.invoke(cmd, args)
            assert kind == "ok", (cmd, reply)
        assert app.run(DRIVER)
        # The program's own refusals, as the page receives them, shown later as toasts.
        cls.errors = [reply[1] for reply in (
            app.invoke("rename_folder", {"folderId": "00000000-0000-4000-8000-000000000000", "name": "x"}),
            app.invoke("delete_backup", {"filename": "../x"}),
            app.invoke("set_ui_language", {"value": "xx"}),
            app.invoke("pair_accept", {"transferId": "00000000-0000-4000-8000-000000000000", "code": "x", "password": "y"}),
            app.invoke("open_chatgpt_setup", {"page": "nowhere"}),
            app.invoke("ai_host_connect", {"kind": "nothing", "location": "linux"}),
        ) if reply[0] == "error"]
        assert len(cls.errors) == 6, cls.errors

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_every_screen_in_every_language(self):
        problems = []
        started = time.monotonic()
        for code in LANGUAGES:
            self.walk(Walk(self.app, code, problems))
        print("%d languages walked in %.0f s" % (len(LANGUAGES), time.monotonic() - started), file=sys.stderr)
        self.assertEqual(problems, [], "Hangul left in the window:\n" + "\n".join(problems))

    def walk(self, p):
        app = self.app
        # Toasts of the language before would still be showing for a few seconds.
        app.run("for (const e of document.querySelectorAll('.toast')) e.remove(); return true;")
        kind, reply = app.invoke("set_ui_language", {"value": p.code})
        self.assertEqual(kind, "ok", reply)
        app.run("""const m = window.__walk.core;
                   m.setStatus({ ...m.state.status, ui_language: arguments[0] });
                   m.state.view = 'vault';
                   m.state.folderId = null;
                   return m.localizer.setLanguage(arguments[0], document).then(() => window.__walk.views.renderPage()).then(() => true);""", p.code)
        p.wait("document.querySelector('.shell') !== null && document.documentElement.dataset.locale === %s" % json.dumps(p.code),
               "the shell")
        w.spy(app)

        # The vault: all items, the first folder, the search.
        p.check("vault")
        app.run("document.querySelector('.sidebar .folder-item button, .sidebar .folder-item a').click(); return true;")
        p.wait("document.querySelector('#app h1')?.textContent === window.__walk.t('나의 폴더')", "the first folder")
        p.check("folder")
        p.click("내 데이터 검색")
        p.wait("document.querySelector('input[type=search]') !== null", "the search view")
        app.run("""const q = document.querySelector('input[type=search]'); q.value = 'region';
                   q.dispatchEvent(new Event('input', { bubbles: true })); return true;""")
        p.wait("document.querySelectorAll('.search-results .field-row').length > 0", "search results")
        p.check("search")
        p.click("전체 보기")
        p.wait("document.querySelector('.record.standalone .field-row') !== null", "the records")

        # A field's detail and the "not secret" consent; the editors and their questions.
        app.run("document.querySelector('.record.standalone .field-row').click(); return true;")
        p.wait("document.querySelector('dialog[open].detail') !== null", "the field detail")
        p.check("field-detail")
        app.run("""const s = document.querySelector('dialog[open].detail .switch input');
                   s.checked = true; s.dispatchEvent(new Event('change')); return true;""")
        p.wait("document.querySelector('dialog[open].consent') !== null", "the consent")
        p.check("not-secret-consent")
        p.close()
        p.click("데이터 추가")
        p.dialog("the field editor")
        p.check("field-editor")
        app.run("""const f = window.__walk.dialog(); const name = f.querySelector('input'); name.value = 'Draft'; name.dispatchEvent(new Event('input', { bubbles: true }));
                   const value = f.querySelector('textarea'); value.value = 'typed'; value.dispatchEvent(new Event('input', { bubbles: true }));
                   return true;""")
        p.click("강력한 비밀번호 만들기")
        p.wait("document.querySelectorAll('dialog[open]').length === 2", "the generate question")
        p.check("generate-question")
        p.close()
        app.run("""const w = window.__walk, record = w.core.state.records.find((r) => r.standalone);
                   w.editors.openFieldEditor({ field: record.fields[0], record, onSaved: () => {} }); return true;""")
        p.dialog("the field being edited")
        p.check("field-edit")
        app.run("""const kind = window.__walk.dialog().querySelectorAll('select')[0]; kind.value = 'image';
                   kind.dispatchEvent(new Event('change', { bubbles: true })); return true;""")
        p.wait("document.querySelectorAll('dialog[open]').length === 2", "the kind question")
        p.check("kind-question")
        p.click("취소", "window.__walk.dialog()")
        p.wait("document.querySelectorAll('dialog[open]').length === 1", "the kind question to close")
        app.run("""const name = window.__walk.dialog().querySelector('input.name-input'); name.value = 'Renamed';
                   name.dispatchEvent(new Event('input', { bubbles: true })); return true;""")
        p.click("취소", "window.__walk.dialog()")
        p.wait("document.querySelectorAll('dialog[open]').length === 2", "the unsaved-changes question")
        p.check("unsaved-question")
        p.close()
        p.click("새 그룹")
        p.dialog("the group editor")
        p.click("＋ 데이터 추가", "window.__walk.dialog()")
        p.check("group-editor")
        p.close()
        p.click("템플릿")
        p.dialog("the templates")
        p.check("templates")
        p.close()
        app.run("""const w = window.__walk, record = w.core.state.records.find((r) => r.label === 'Cloud');
                   w.editors.openGroupEditor({ record, onSaved: () => {} }); return true;""")
        p.dialog("the group being edited")
        p.check("group-edit")
        p.close()
        app.run("""const w = window.__walk, record = w.core.state.records.find((r) => r.label === 'Cloud');
                   w.editors.openGroupDelete(record); return true;""")
        p.dialog("the group deletion")
        p.check("group-delete")
        p.close()
        app.run("window.__walk.envimport.openEnvImport({}); return true;")
        p.dialog("the .env import")
        p.check("env-import")
        p.close()
        app.run("document.querySelector('.folders-heading .pencil').click(); return true;")
        p.dialog("the folders")
        p.check("folders")
        app.run("""const rows = [...window.__walk.dialog().querySelectorAll('.folder-row')];
                   rows.find((r) => r.querySelector('input').value === window.__walk.t('나의 폴더')).querySelector('button').click();
                   return true;""")
        p.wait("document.querySelectorAll('dialog[open]').length === 2", "the folder deletion")
        p.check("folder-delete")
        p.close()

        # Every settings tab, and the dialogs behind them.
        tabs = app.run("return window.__walk.settings.SETTINGS_TABS.map((t) => ({ id: t.id, label: t.label }));")
        for tab in tabs:
            p.settings_tab(tab)
            if tab["id"] == "ai":
                w.wait_tab(app)
                app.run("return window.__walk.openDetails();")
            if tab["id"] == "backup":
                app.run("return window.__walk.openDetails();")
                p.wait("!document.querySelector('.settings-body')?.textContent.includes(window.__walk.t('금고 위치 확인 중'))",
                       "the vault's location")
            p.check("settings-" + tab["id"])
            getattr(self, "tab_" + tab["id"], lambda p: None)(p)

        # Locked, a wrong password, the unlock screen; the create-vault screen; error toasts.
        p.click("금고 잠그기")
        p.wait("document.querySelector('.shell') === null && document.querySelector('#app input[type=password]') !== null",
               "the unlock screen")
        p.check("unlock")
        app.run("window.__toasts.length = 0; return true;")
        app.run("""const f = document.querySelector('#app input[type=password]'); f.value = 'not the password';
                   f.closest('form').requestSubmit(); return true;""")
        p.wait("(window.__toasts ?? []).length > 0", "the refusal")
        p.check("unlock-refused")
        app.run("""const f = document.querySelector('#app input[type=password]'); f.value = arguments[0];
                   f.closest('form').requestSubmit(); return true;""", w.PASSWORD)
        p.wait("document.querySelector('.shell') !== null", "the vault again")
        app.run("window.__walk.entry.renderCreateVault(window.__walk.core.emptyRoot()); return true;")
        p.wait("document.querySelectorAll('#app input[type=password]').length === 2", "the create-vault screen")
        p.check("create-vault")
        app.run("return window.__walk.views.renderPage().then(() => true);")
        p.wait("document.querySelector('.shell') !== null", "the vault after the create-vault screen")
        app.run("""const w = window.__walk;
                   for (const raw of arguments[0]) w.core.toastError(new w.core.CommandError(raw)); return true;""",
                self.errors)
        p.wait("document.querySelectorAll('.toast').length >= %d" % len(self.errors), "the error toasts")
        p.check("error-toasts")
        self.assertTrue(all(t.strip() for t in w.toasts(app)))

    def tab_ai(self, p):
        app = self.app
        switch = ("[...document.querySelectorAll('.ai-tab input[role=switch]')].find((b) => "
                  "b.getAttribute('aria-label') === window.__walk.t('모든 요청 자동 승인'))")
        app.run("%s.click(); return true;" % switch)
        p.wait("document.querySelector('dialog.consent-dialog')?.open", "the automatic-approval consent")
        p.check("auto-approve-consent")
        p.close()
        for name, request in (("approval-run", RUN_REQUEST), ("approval-send", SEND_REQUEST)):
            app.run("window.__walk.ai.openApprovalDialog(arguments[0], () => {}); return true;",
                    dict(request, field_id=self.field["handle"]))
            p.wait("document.querySelector('dialog.approval-dialog[data-request=%s]')?.open" % json.dumps(request["id"]),
                   "the approval dialog")
            p.check(name)
            p.close()

    def tab_security(self, p):
        p.click("유출 대응 · 보안 재설정")
        p.dialog("the security reset")
        p.check("security-reset")
        p.close()
        p.click("영구 삭제")
        p.dialog("the vault deletion")
        p.check("destroy")
        self.app.run("""const f = window.__walk.dialog().querySelector('input[type=password]'); f.value = 'typed';
                        f.dispatchEvent(new Event('input', { bubbles: true })); return true;""")
        p.click("영구 삭제", "window.__walk.dialog()")
        p.wait("document.querySelectorAll('dialog[open]').length === 2", "the deletion's question")
        p.check("destroy-question")
        p.close()

    def tab_backup(self, p):
        app = self.app
        p.click("자동 백업 관리")
        p.wait("window.__walk.dialog()?.querySelector('.backup-row') != null", "the internal backups")
        p.check("backups")
        p.click("백업에서 복구", "window.__walk.dialog()")
        p.wait("document.querySelectorAll('dialog[open]').length === 2", "the internal restore")
        p.check("backup-restore")
        p.close()
        for mode, name in (("external", "restore-external"), ("recover", "restore-as-new"), ("damaged", "restore-damaged")):
            app.run("window.__walk.backup.openFileRestore(arguments[0]); return true;", mode)
            p.dialog("the %s restore" % mode)
            p.check(name)
            p.close()
        p.click("다른 기기에서 불러오기")
        p.dialog("the receiving pairing dialog")
        p.check("pair-receive")
        p.close()
        p.click("이 금고 내보내기")
        p.dialog("the offering pairing dialog")
        # A code, or the network's refusal where none can be offered.
        p.wait("(() => { const d = window.__walk.dialog(); return d !== null && (d.querySelector('.pair-code')?.textContent "
               "!== window.__walk.t('코드를 만드는 중') || d.querySelector('.pair-status.error-text') !== null); })()",
               "a code")
        p.check("pair-offer")
        p.close()
        app.run("window.__walk.pairing.chooseConflicts(arguments[0]); return true;", CONFLICTS)
        p.dialog("the conflicts")
        p.check("pair-conflicts")
        p.close()
        app.run("window.__walk.pairing.askPassword(); return true;")
        p.dialog("the merge password")
        p.check("pair-password")
        p.close()


if __name__ == "__main__":
    chosen = argparse.ArgumentParser()
    chosen.add_argument("--languages", type=lambda s: s.split(","), default=LANGUAGES)
    args, sys.argv[1:] = chosen.parse_known_args()
    unknown = sorted(set(args.languages) - set(LANGUAGES))
    if unknown:
        sys.exit("no such language: " + ", ".join(unknown))
    LANGUAGES = args.languages
    d.run_tests(globals())
