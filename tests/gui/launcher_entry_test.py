#!/usr/bin/python3
"""The launcher entry as a desktop reads it (GLib's key-file reader, with its locale fallback):
its Comment in each of the page's fifteen languages, a language of its own for each, English
for a locale it does not know.

  launcher_entry_test.py DESKTOP_FILE"""
import re
import sys
import unittest

from gi.repository import GLib

PATH = None
HANGUL = re.compile("[\u1100-\u11ff\u3130-\u318f\uac00-\ud7a3]")
# A locale of each page language, as LANG or LC_MESSAGES would name it.
LOCALES = {
    "en": "en_US.UTF-8", "pt": "pt_BR.UTF-8", "es": "es_MX.UTF-8", "ja": "ja_JP.UTF-8", "ko": "ko_KR.UTF-8",
    "fr": "fr_FR.UTF-8", "de": "de_DE.UTF-8", "ru": "ru_RU.UTF-8", "it": "it_IT.UTF-8", "pl": "pl_PL.UTF-8",
    "nl": "nl_NL.UTF-8", "zh-Hans": "zh_CN.UTF-8", "zh-Hant": "zh_TW.UTF-8", "vi": "vi_VN.UTF-8",
    "th": "th_TH.UTF-8",
}


class LauncherEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.file = GLib.KeyFile()
        cls.file.load_from_file(PATH, GLib.KeyFileFlags.KEEP_TRANSLATIONS)

    def comment(self, locale):
        return self.file.get_locale_string("Desktop Entry", "Comment", locale)

    def test_a_comment_of_its_own_in_every_page_language(self):
        comments = {code: self.comment(locale) for code, locale in LOCALES.items()}
        for code, text in comments.items():
            self.assertTrue(text.strip(), code)
            self.assertEqual(bool(HANGUL.search(text)), code == "ko", "%s: %s" % (code, text))
        self.assertEqual(len(set(comments.values())), len(comments), comments)

    def test_fallbacks(self):
        english = self.comment("en_US.UTF-8")
        self.assertEqual(self.comment("sv_SE.UTF-8"), english)
        self.assertEqual(self.comment("C"), english)
        self.assertEqual(self.comment("zh_HK.UTF-8"), self.comment("zh_TW.UTF-8"))
        self.assertEqual(self.comment("pt_PT.UTF-8"), self.comment("pt_BR.UTF-8"))
        self.assertEqual(self.comment("es_ES.UTF-8"), self.comment("es_MX.UTF-8"))


if __name__ == "__main__":
    PATH = sys.argv.pop(1)
    unittest.main(argv=[sys.argv[0], "-v"])
