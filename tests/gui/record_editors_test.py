"""The record editors in the real program through WebDriver: a group made and edited, a field
edited from its detail dialog, an image field from bytes, a group icon set and cleared, fields
and groups deleted, records moved, merged and grouped by drag and drop, and a real .env file
imported through the open dialog and by dropping it. What the page sent is read back from the
program's own listing, never from the page.

Run as: dbus-run-session -- xvfb-run -a python3 record_editors_test.py --program PATH [--shots DIR]
(screenshots of a few dialogs, when asked for)"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

PROGRAM = None
SHOTS = None
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
q = w.q


def png(width, height):
    """A real PNG of solid colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\x00" + b"\x30\x80\xc0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    return struct.unpack(">II", data[16:24])


# Puts a file made of the given bytes into a file input, or drops it on an element, as the
# GTK chooser or a drag from the desktop would hand it over.
GIVE_FILE = """
const [selector, name, type, b64, size, drop] = arguments;
let bytes;
if (b64 !== null) bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
else bytes = new Uint8Array(size);
const file = new File([bytes], name, { type });
const dt = new DataTransfer();
dt.items.add(file);
const el = [...document.querySelectorAll(selector)].filter((e) => !e.closest('[hidden]') || e.type === 'file').at(-1);
if (!el) return false;
if (drop) {
  for (const type of ['dragover', 'drop']) {
    const ev = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'dataTransfer', { value: dt });
    el.dispatchEvent(ev);
  }
} else {
  el.files = dt.files;
  el.dispatchEvent(new Event('change', { bubbles: true }));
}
return true;
"""

# A drag from one element's handle to a point of another (top edge, middle or bottom edge),
# with the events a real drag fires.
DRAG = """
const [from, to, where] = arguments;
const src = document.querySelector(from);
const dst = document.querySelector(to);
if (!src || !dst) return 'missing ' + (!src ? from : to);
dst.scrollIntoView({ block: 'center' });
const box = dst.getBoundingClientRect();
const x = box.left + box.width / 2;
const y = where === 'top' ? box.top + 3 : where === 'bottom' ? box.bottom - 3 : box.top + box.height / 2;
const dt = new DataTransfer();
const fire = (el, type) => {
  const ev = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperties(ev, { dataTransfer: { value: dt }, clientX: { value: x }, clientY: { value: y } });
  el.dispatchEvent(ev);
  return ev.defaultPrevented;
};
if (fire(src, 'dragstart') || !dt.types.length) return 'not started';
const at = document.elementFromPoint(x, y) ?? dst;
fire(at, 'dragover');
fire(at, 'drop');
fire(src, 'dragend');
return 'dropped';
"""


class RecordEditorsTest(unittest.TestCase):
    """One vault; the tests follow each other as one user's session."""

    @classmethod
    def setUpClass(cls):
        cls.home, env, _ = w.app_env()
        cls.app = d.AppSession(PROGRAM, env)
        cls.app.wait_js("document.querySelector('#app')?.children.length > 0")
        kind, status = cls.app.invoke("initialize_vault", {"password": w.PASSWORD, "displayName": "Tamberlyn"})
        assert kind == "ok", status
        cls.app.invoke("set_ui_language", {"value": "ko"})
        cls.app.run("return %s.then((m) => m.localizer.setLanguage('ko', document)).then(() => %s).then((v) => v.renderPage()).then(() => true);" % (w.CORE, w.VIEWS))
        cls.app.wait_js("document.querySelector('.shell') !== null")
        assert cls.app.run(w.SPY)
        cls.app.run("""window.__violations = [];
            document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
            return true;""")
        cls.focus_window()
        cls.folder = cls.call_cls("list_folders")[0]["id"]

    @classmethod
    def focus_window(cls):
        # Reveals and consents need the window focused; without a window manager it is given
        # the focus.
        for win in d.visible_windows():
            subprocess.run(["xdotool", "windowfocus", win], check=False)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def call_cls(cls, cmd, args=None):
        kind, value = cls.app.invoke(cmd, args)
        assert kind == "ok", (cmd, value)
        return value

    def call(self, cmd, args=None):
        return self.call_cls(cmd, args)

    def js(self, body, *args):
        return self.app.run(body, *args)

    def records(self):
        return self.call("list_records")

    def record(self, label):
        return next((r for r in self.records() if r["label"] == label), None)

    def reveal(self, handle):
        grant = self.call("request_reveal_grant", {"handle": handle})
        return self.call("reveal_text_with_grant", {"handle": handle, "grant": grant})

    def focused(self):
        return self.app.invoke("request_reveal_grant", {"handle": self.records()[0]["fields"][0]["handle"]})[0] == "ok"

    def real_click(self, css, text=None):
        """A click through WebDriver (a trusted one) on the last visible match."""
        def find():
            return self.js("""
                const [css, text] = arguments;
                return [...document.querySelectorAll(css)].filter((e) => e.getClientRects().length &&
                    !e.closest('[hidden]') && !e.disabled && (text === null || e.textContent.trim() === text)).at(-1) ?? null;""",
                           css, text)
        eid = d.wait_for(find, 15, "%s %r" % (css, text), 0.1)[ELEMENT]
        self.app._request("POST", "/session/%s/element/%s/click" % (self.app.session, eid), {})

    def type_into(self, css, text, index=-1):
        ok = self.js("""
            const [css, text, index] = arguments;
            const el = [...document.querySelectorAll(css)].filter((e) => !e.closest('[hidden]')).at(index);
            if (!el) return false;
            el.focus();
            el.value = text;
            el.dispatchEvent(new Event('input', { bubbles: true }));
            return true;""", css, text, index)
        self.assertTrue(ok, css)

    def wait(self, expression):
        self.app.wait_js(expression, describe=lambda: w.toasts(self.app))

    def dialog_gone(self):
        self.wait("!document.querySelector('dialog[open]')")

    def open_folder_view(self):
        self.js("""const item = [...document.querySelectorAll('.folder-item .nav-item')][0];
                   item.click(); return true;""")
        self.wait("document.querySelector('.record-list.arrangeable') !== null || "
                  "document.querySelector('.empty') !== null")

    def shot(self, name):
        """The view as WebDriver paints it (with compositing off the X screen stays blank)."""
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        try:
            png = self.app.paint_png()
        except (OSError, d.WebDriverError):
            return
        with open(os.path.join(SHOTS, "editors-%s.png" % name), "wb") as f:
            f.write(png)

    def setUp(self):
        # Each step starts from the records view with no dialog left by an earlier one.
        self.js("return %s.then((m) => { m.closeAllDialogs(); return true; });" % w.CORE)

    def sent(self, cmd):
        return w.sent(self.app, cmd)

    def test_1_a_group_is_made_edited_and_its_field_edited_alone(self):
        w.click(self.app, "새 그룹")
        self.wait("document.querySelector('dialog[open] #group-editor') !== null")
        self.type_into("#group-editor .group-name", "Shop")
        self.type_into("#group-editor .group-field .name-input", "login", 0)
        self.type_into("#group-editor .group-field textarea", "first-secret-1", 0)
        w.click(self.app, "＋ 데이터 추가")
        self.type_into("#group-editor .group-field .name-input", "pin", -1)
        self.type_into("#group-editor .group-field textarea", "4321", -1)
        self.shot("group-new")
        w.click(self.app, "저장", "document.querySelector('dialog[open]')")
        w.wait_toast(self.app, "“Shop” 그룹을 저장했습니다.")
        self.dialog_gone()
        shop = self.record("Shop")
        self.assertEqual([f["label"] for f in shop["fields"]], ["login", "pin"])
        self.assertEqual(shop["folder_id"], self.folder)
        self.assertEqual(self.reveal(shop["fields"][0]["handle"]), "first-secret-1")

        # The group editor: stored values come back; one is changed, one removed, one added.
        focused = self.focused()
        self.js("document.querySelector('.record.card .card-header').click(); return true;")
        self.wait("document.querySelector('dialog[open] #group-editor') !== null")
        if focused:
            self.wait("[...document.querySelectorAll('#group-editor textarea')].map((a) => a.value).join() === 'first-secret-1,4321'")
        self.type_into("#group-editor .group-field textarea", "second-secret-2", 0)
        w.click(self.app, "데이터 제거", "document.querySelector('dialog[open] #group-editor')", last=True)
        w.click(self.app, "제거")
        self.wait("document.querySelectorAll('#group-editor .group-field').length === 1")
        w.click(self.app, "＋ 데이터 추가")
        self.type_into("#group-editor .group-field .name-input", "note", -1)
        w.click(self.app, "저장", "document.querySelector('dialog[open] .dialog-footer')")
        w.wait_toast(self.app, "“Shop” 그룹을 저장했습니다.")
        self.dialog_gone()
        shop = self.record("Shop")
        self.assertEqual([f["label"] for f in shop["fields"]], ["login", "note"])
        self.assertEqual(self.reveal(shop["fields"][0]["handle"]), "second-secret-2")
        update = self.sent("update_record")[-1]
        new_fields_ai = self.call("vault_status")["new_fields_ai_enabled"]
        self.assertEqual(update["fields"][1], {"handle": None, "label": "note", "description": "", "value": "",
                                               "inputKind": "text", "aiEnabled": new_fields_ai})

        # One field from its detail dialog: renamed, its value untouched unless typed.
        self.js("document.querySelector('.record.card .field-row').click(); return true;")
        w.click(self.app, "편집")
        self.wait("document.querySelector('dialog[open] #field-editor') !== null")
        if focused:
            self.wait("document.querySelector('#field-editor textarea').value === 'second-secret-2'")
        self.type_into("#field-editor .name-input", "login id")
        w.click(self.app, "저장", "document.querySelector('dialog[open] .dialog-footer')")
        w.wait_toast(self.app, "“login id” 데이터를 저장했습니다.")
        self.dialog_gone()
        shop = self.record("Shop")
        self.assertEqual([f["label"] for f in shop["fields"]], ["login id", "note"])
        self.assertEqual(self.reveal(shop["fields"][0]["handle"]), "second-secret-2")
        self.assertIsNone(self.sent("update_record")[-1]["fields"][0]["value"])

        # A cancelled "데이터 추가" offers its inputs again, until a lock.
        w.click(self.app, "데이터 추가")
        self.type_into("#field-editor .name-input", "draft name")
        w.click(self.app, "취소", "document.querySelector('dialog[open]')")
        self.dialog_gone()
        w.click(self.app, "데이터 추가")
        self.assertEqual(self.js("return document.querySelector('#field-editor .name-input').value"), "draft name")
        w.click(self.app, "취소", "document.querySelector('dialog[open]')")
        self.call("lock_vault")
        self.wait("document.querySelector('.entry-form') !== null")
        self.call("unlock_vault", {"password": w.PASSWORD})
        self.js("return %s.then((m) => m.renderPage()).then(() => true);" % w.VIEWS)
        self.wait("document.querySelector('.shell') !== null")
        w.click(self.app, "데이터 추가")
        self.assertEqual(self.js("return document.querySelector('#field-editor .name-input').value"), "")
        w.click(self.app, "취소", "document.querySelector('dialog[open]')")
        self.dialog_gone()

    def test_2_an_image_field_from_bytes_and_a_group_icon(self):
        w.click(self.app, "데이터 추가")
        self.js("const s = document.querySelector('#field-editor .kind-select'); s.value = 'image';"
                "s.dispatchEvent(new Event('change')); return true;")
        # Over 10 MiB: refused in the page, nothing sent.
        before = len(self.sent("add_media_from_bytes"))
        self.assertTrue(self.js(GIVE_FILE, "#field-editor .file-picker", "huge.png", "image/png", None, 10_485_761, False))
        w.wait_toast(self.app, "이미지 크기는 10MiB 이하여야 합니다.")
        w.click(self.app, "저장", "document.querySelector('dialog[open] .dialog-footer')")
        w.wait_toast(self.app, "이미지를 골라 주세요.")
        self.assertEqual(len(self.sent("add_media_from_bytes")), before)
        self.shot("image-field")
        picture = png(3, 2)
        self.assertTrue(self.js(GIVE_FILE, "#field-editor .file-picker", "scan.png", "image/png",
                                base64.b64encode(picture).decode(), 0, False))
        w.click(self.app, "저장", "document.querySelector('dialog[open] .dialog-footer')")
        w.wait_toast(self.app, "“scan.png” 데이터를 저장했습니다.")
        self.dialog_gone()
        scan = self.record("scan.png")
        self.assertTrue(scan["standalone"])
        self.assertEqual((scan["fields"][0]["kind"], scan["fields"][0]["media_type"]), ("image", "image/png"))
        sent = self.sent("add_media_from_bytes")[-1]
        self.assertEqual(base64.b64decode(sent["bytesBase64"]), picture)
        self.assertEqual(sent["target"], {"folderId": self.folder})

        # The group icon: a wide picture becomes a 128 by 128 PNG; "기본으로" takes it away.
        self.js("document.querySelector('.record.card .card-header').click(); return true;")
        self.wait("document.querySelector('dialog[open] #group-editor') !== null")
        self.assertTrue(self.js(GIVE_FILE, "#group-editor .icon-box .file-picker", "wide.png", "image/png",
                                base64.b64encode(png(300, 120)).decode(), 0, False))
        w.click(self.app, "저장", "document.querySelector('dialog[open] .dialog-footer')")
        w.wait_toast(self.app, "“Shop” 그룹을 저장했습니다.")
        self.dialog_gone()
        icon = self.record("Shop")["icon"]
        self.assertTrue(icon.startswith("data:image/png;base64,"), icon[:40])
        self.assertEqual(png_size(base64.b64decode(icon.split(",", 1)[1])), (128, 128))
        self.wait("document.querySelector('.record.card img.record-icon') !== null")
        self.js("document.querySelector('.record.card .card-header').click(); return true;")
        w.click(self.app, "기본으로")
        w.click(self.app, "저장", "document.querySelector('dialog[open] .dialog-footer')")
        w.wait_toast(self.app, "“Shop” 그룹을 저장했습니다.")
        self.dialog_gone()
        self.assertIsNone(self.record("Shop")["icon"])
        self.assertEqual(len(self.sent("clear_record_icon")), 1)

    def test_3_records_and_fields_are_arranged_by_drag_and_drop(self):
        for label in ("alpha", "beta"):
            self.call("add_data", {"field": {"label": label, "value": label + "-v", "inputKind": "text"}, "folderId": self.folder})
        self.call("add_record", {"label": "Spare", "fields": [{"label": "extra", "value": "x"}], "folderId": self.folder})
        self.js("return %s.then((m) => m.renderPage()).then(() => true);" % w.VIEWS)
        self.wait("document.querySelector('.shell') !== null")
        # In the view of all folders nothing drags.
        self.assertEqual(self.js(DRAG, '.record[data-record] .item-handle', '.record-list', 'bottom'), "not started")
        self.open_folder_view()
        ids = {r["label"]: r["id"] for r in self.records()}
        sel = lambda label: '.record[data-record="%s"]' % ids[label]  # noqa: E731

        # beta before alpha.
        self.assertEqual(self.js(DRAG, sel("beta") + " .item-handle", sel("alpha"), "top"), "dropped")
        d.wait_for(lambda: [r["label"] for r in self.records()].index("beta") < [r["label"] for r in self.records()].index("alpha"),
                   15, "beta moved")
        # A field of Shop into Spare, in front of its field.
        shop = self.record("Shop")
        spare = self.record("Spare")
        self.assertEqual(self.js(DRAG, sel("Shop") + ' .field-row[data-handle="%s"] .item-handle' % shop["fields"][1]["handle"],
                                 sel("Spare") + ' .field-row[data-handle="%s"]' % spare["fields"][0]["handle"], "middle-top"), "dropped")
        d.wait_for(lambda: len(self.record("Spare")["fields"]) == 2, 15, "field moved")
        self.assertEqual([f["label"] for f in self.record("Spare")["fields"]], ["note", "extra"])
        # Spare merged into Shop, after the question.
        self.wait("document.querySelector('%s') !== null" % sel("Spare"))
        self.assertEqual(self.js(DRAG, sel("Spare") + " .card-header .item-handle", sel("Shop"), "middle"), "dropped")
        w.click(self.app, "합치기")
        d.wait_for(lambda: self.record("Spare") is None, 15, "merged")
        self.assertEqual([f["label"] for f in self.record("Shop")["fields"]], ["login id", "note", "extra"])
        # Two standalone items make a group under the typed name.
        self.wait("document.querySelector('%s') !== null" % sel("alpha"))
        self.assertEqual(self.js(DRAG, sel("alpha") + " .item-handle", sel("beta"), "middle"), "dropped")
        self.wait("document.querySelector('dialog[open] .group-name-dialog, dialog.group-name-dialog[open]') !== null")
        self.type_into("dialog[open] .group-name", "Pair")
        w.click(self.app, "새 그룹 만들기", "document.querySelector('dialog[open] .dialog-footer')")
        d.wait_for(lambda: self.record("Pair") is not None, 15, "grouped")
        self.assertEqual(sorted(f["label"] for f in self.record("Pair")["fields"]), ["alpha", "beta"])
        self.shot("arranged")

        # A field deleted from its detail dialog; a group dissolved; a group deleted with its data.
        self.wait("document.querySelector('%s') === null" % sel("alpha"))
        pair = self.record("Pair")
        self.js("""const row = document.querySelector('.record[data-record="%s"] .field-row'); row.click(); return true;""" % pair["id"])
        w.click(self.app, "삭제")
        w.click(self.app, "데이터 삭제")
        d.wait_for(lambda: len(self.record("Pair")["fields"]) == 1, 15, "field deleted")
        self.dialog_gone()
        self.js("""document.querySelector('.record[data-record="%s"] .card-header').click(); return true;""" % pair["id"])
        w.click(self.app, "그룹 삭제")
        w.click(self.app, "그룹만 삭제 (데이터는 남김)")
        w.wait_toast(self.app, "“Pair” 그룹을 풀었습니다. 데이터는 그대로 있습니다.")
        self.assertIsNone(self.record("Pair"))
        self.wait("document.querySelector('%s') !== null" % sel("Shop"))
        self.js("""document.querySelector('%s .card-header').click(); return true;""" % sel("Shop"))
        w.click(self.app, "그룹 삭제")
        w.click(self.app, "그룹과 데이터 모두 삭제")
        w.click(self.app, "모두 삭제")
        w.wait_toast(self.app, "“Shop” 그룹과 데이터를 삭제했습니다.")
        self.assertIsNone(self.record("Shop"))

    def test_4_a_real_env_file_is_imported(self):
        folder = os.path.join(tempfile.gettempdir(), "tmbl-env-%d-%s" % (os.getpid(), os.urandom(4).hex()))
        os.mkdir(folder, 0o700)
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, ".env")
        text = "API_KEY=sk-env-secret-9\nPORT=8080\nthis is not an assignment\nEMPTY=\n"
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

        # Dropped on the records view: previewed by name only, saved with the text.
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        self.assertTrue(self.js(GIVE_FILE, ".content", ".env", "text/plain", data, 0, True))
        self.wait("document.querySelectorAll('dialog[open] .env-row').length === 3")
        self.assertEqual(w.texts(self.app, "dialog[open] .env-name"), ["API_KEY", "PORT", "EMPTY"])
        self.assertIn("변수 3개를 데이터로 가져옵니다.", w.texts(self.app, "dialog[open] .env-summary p"))
        self.assertIn("형식이 맞지 않는 1줄은 건너뜁니다.", w.texts(self.app, "dialog[open] .env-summary p"))
        self.assertNotIn("sk-env-secret-9", self.js("return document.body.innerHTML"))
        self.assertTrue(self.js("return document.querySelector('dialog[open] .env-delete-original').closest('label').hidden"))
        self.shot("env-preview")
        self.type_into("dialog[open] .env-group-name", "Dropped env")
        w.click(self.app, "그룹으로 저장")
        w.wait_toast(self.app, "‘Dropped env’ 그룹으로 가져왔습니다.")
        dropped = self.record("Dropped env")
        self.assertEqual([f["label"] for f in dropped["fields"]], ["API_KEY", "PORT", "EMPTY"])
        self.assertEqual(self.reveal(dropped["fields"][0]["handle"]), "sk-env-secret-9")

        # Picked in the open dialog: the program reads the file itself; PORT is shared.
        w.click(self.app, "새 그룹")
        w.click(self.app, ".env 가져오기")
        before = set(d.visible_windows(".*"))
        w.click(self.app, "파일 선택", "document.querySelector('dialog[open]')")
        chooser = d.wait_for(lambda: [x for x in d.visible_windows(".*") if x not in before], 20, "the open dialog")[0]
        d.paste_into_open_dialog(chooser, path)
        self.wait("document.querySelectorAll('dialog[open] .env-row').length === 3")
        self.assertEqual(self.js("return document.querySelector('dialog[open] .env-group-name').value"),
                         os.path.basename(folder) + " .env")
        self.js("""const box = [...document.querySelectorAll('dialog[open] .env-public')].find((b) => b.dataset.name === 'PORT');
                   box.checked = true; return true;""")
        self.js("const b = document.querySelector('dialog[open] .env-delete-original'); b.checked = true; return true;")
        w.click(self.app, "그룹으로 저장")
        self.focus_window()
        self.real_click("dialog[open] button", "이해했으며 비밀 아님으로 표시")
        name = os.path.basename(folder) + " .env"
        w.wait_toast(self.app, "‘%s’ 그룹으로 가져왔습니다." % name)
        # The file had a line that is not an assignment: it is kept, and the page says why.
        w.wait_toast(self.app, "해석하지 못한 줄이 있어 원본 파일을 보존했습니다.")
        apply = self.sent("env_import_apply")[-1]
        self.assertEqual((apply["text"], apply["publicNames"], apply["deleteOriginal"]), (None, ["PORT"], True))
        picked = self.record(name)
        shared = {f["label"]: f["ai_value_shared"] for f in picked["fields"]}
        self.assertEqual(shared, {"API_KEY": False, "PORT": True, "EMPTY": False})
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(self.js("return window.__violations"), [])

    def test_5_a_preview_without_variables_cannot_be_saved(self):
        applied = len(self.sent("env_import_apply"))
        self.assertTrue(self.js(GIVE_FILE, ".content", "notes.env", "text/plain",
                                base64.b64encode(b"# only a comment\n").decode(), 0, True))
        self.wait("document.querySelector('dialog[open] .env-summary .error-text') !== null")
        self.assertTrue(self.js("return document.querySelector('dialog[open] .env-save').disabled"))
        w.click(self.app, "취소", "document.querySelector('dialog[open]')")
        self.dialog_gone()
        self.assertEqual(len(self.sent("env_import_apply")), applied)


if __name__ == "__main__":
    d.run_tests(globals())
