"""Copying and revealing in the real program: a copied value on the X CLIPBOARD as another X
client sees it (the text, and the x-kde-passwordManagerHint target saying "secret"), an image
copied as an image, the clipboard emptied by a lock, and a reveal through a grant.

Run as: dbus-run-session -- xvfb-run -a python3 clipboard_test.py --program PATH"""
import base64
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_driver as d  # noqa: E402
import ai_window as w  # noqa: E402

PROGRAM = None
SECRET = "tmbl-clipboard-secret-5Kd2"
PNG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "images",
                   "formats", "rgba.png")

# Run in a process of its own: a separate X client, as a clipboard manager or an editor is.
READER = r"""
import json, sys
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
board = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
ok, atoms = board.wait_for_targets()
targets = [a.name() for a in atoms] if ok else []
hint = None
if 'x-kde-passwordManagerHint' in targets:
    data = board.wait_for_contents(Gdk.Atom.intern('x-kde-passwordManagerHint', False))
    hint = bytes(data.get_data()).decode() if data is not None else None
image = board.wait_for_image() if any(t.startswith('image/') for t in targets) else None
print(json.dumps({'targets': targets, 'text': board.wait_for_text(), 'hint': hint,
                  'image': [image.get_width(), image.get_height()] if image else None}))
"""


def read_clipboard():
    out = subprocess.run(["/usr/bin/python3", "-c", READER], capture_output=True, text=True,
                         timeout=30, check=True)
    return json.loads(out.stdout)


class ClipboardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home, env, _ = w.app_env()
        cls.app = d.AppSession(PROGRAM, env)
        cls.field = w.create_vault(cls.app, SECRET)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def call(self, cmd, args=None):
        kind, value = self.app.invoke(cmd, args)
        self.assertEqual(kind, "ok", value)
        return value

    def unlock(self):
        self.call("unlock_vault", {"password": w.PASSWORD})

    def test_1_a_copied_text_is_marked_secret_and_a_lock_empties_the_clipboard(self):
        self.assertIsNone(self.call("copy_secret", {"handle": self.field["handle"]}))
        seen = read_clipboard()
        self.assertEqual(seen["text"], SECRET)
        self.assertIn("UTF8_STRING", seen["targets"])
        self.assertEqual(seen["hint"], "secret")

        self.call("lock_vault")
        seen = read_clipboard()
        self.assertIsNone(seen["text"])
        self.assertNotIn("x-kde-passwordManagerHint", seen["targets"])
        self.unlock()

    def test_2_an_image_is_copied_as_an_image(self):
        with open(PNG, "rb") as f:
            png = f.read()
        record = self.call("add_record", {"label": "Screens", "fields": [], "images": [{
            "label": "shot", "description": "", "mediaType": "image/png",
            "bytesBase64": base64.b64encode(png).decode(), "aiEnabled": False}]})
        records = self.call("list_records")
        shot = next(f for r in records if r["id"] == record for f in r["fields"])
        self.assertIsNone(self.call("copy_secret", {"handle": shot["handle"]}))
        seen = read_clipboard()
        self.assertIn("image/png", seen["targets"])
        self.assertEqual(seen["hint"], "secret")
        self.assertIsNone(seen["text"])
        self.assertIsNotNone(seen["image"])
        self.assertGreater(seen["image"][0], 0)

        self.call("lock_vault")
        self.assertIsNone(read_clipboard()["image"])
        self.unlock()

    def test_3_a_reveal_takes_a_grant_from_the_focused_window(self):
        handle = self.field["handle"]
        kind, grant = self.app.invoke("request_reveal_grant", {"handle": handle})
        if kind != "ok":
            self.skipTest("the window has no focus on this display: " + str(grant))
        self.assertEqual(len(grant), 43)
        self.assertEqual(self.call("reveal_text_with_grant", {"handle": handle, "grant": grant}), SECRET)
        kind, text = self.app.invoke("reveal_text_with_grant", {"handle": handle, "grant": grant})
        self.assertEqual((kind, text), ("error", "보기 허용권이 만료되었거나 사용할 수 없습니다"))


if __name__ == "__main__":
    d.run_tests(globals())
