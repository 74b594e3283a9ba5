#!/usr/bin/python3
"""Every character the page shows in each of its fifteen languages has a glyph: the language
menu's own names, and every character of every catalog (the Korean keys for Korean), each drawn
in the real web view with the page's font stack for that language and compared with the
missing-glyph box (the drawing of a code point no font has). The language menu's pop-up is a
GTK menu drawn by Pango with the desktop's font; there every name must have no unknown glyph.
A sheet of the names and samples lands in --shots.

  xvfb-run -a glyphs_test.py --ui UI_DIR [--fonts FONT_DIR] --shots DIR"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")

from page_host import PageHost, page_test_arguments  # noqa: E402
from gi.repository import Gtk  # noqa: E402

# Runs in the page: for each language, the characters to check and the font its stack gives;
# each character is drawn on a canvas next to a code point that no font covers. A character
# drawn exactly like that one (same advance, same pixels), or drawn with no ink at all, has
# no glyph.
PROBE = r"""
void (async () => {
  const { LANGUAGES, SOURCE_LANGUAGE } = await import('/assets/lib/i18n.js');
  const NOWHERE = '\u{10FFFD}';
  const skip = /[\p{Z}\p{Cc}\p{Cf}\p{M}]/u;
  const sheet = document.createElement('section');
  sheet.id = 'glyph-sheet';
  sheet.style.cssText = 'position:fixed;inset:0;z-index:99999;overflow:auto;background:#fff;padding:12px;font-size:18px;line-height:1.6';
  document.body.append(sheet);
  const canvas = document.createElement('canvas');
  canvas.width = 96;
  canvas.height = 64;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (font, text) => {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.font = font;
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#000';
    ctx.fillText(text, 8, 32);
    const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let ink = 0;
    for (let i = 3; i < pixels.length; i += 4) ink += pixels[i];
    return { width: ctx.measureText(text).width, pixels, ink };
  };
  const same = (a, b) => a.width === b.width && a.pixels.every((v, i) => v === b.pixels[i]);
  const report = [];
  for (const lang of LANGUAGES) {
    let texts = [lang.name];
    if (lang.code === SOURCE_LANGUAGE) {
      const en = (await import('/assets/locales/en.js')).default;
      texts = texts.concat(Object.keys(en));
    } else {
      const catalog = (await import(`/assets/locales/${lang.code}.js`)).default;
      texts = texts.concat(Object.values(catalog));
    }
    const chars = [...new Set([...texts.join('')])].filter((c) => !skip.test(c));
    const line = document.createElement('p');
    line.lang = lang.tag;
    line.textContent = `${lang.name} · ${texts.slice(1, 4).join(' · ')}`;
    sheet.append(line);
    const font = `400 32px ${getComputedStyle(line).fontFamily}`;
    // A face that fails to load leaves the stack's next font, as it does for the user.
    await document.fonts.load(font, chars.join('') + NOWHERE).catch(() => {});
    const box = draw(font, NOWHERE);
    const missing = chars.filter((c) => { const d = draw(font, c); return d.ink === 0 || same(d, box); });
    report.push({ code: lang.code, name: lang.name, font, checked: chars.length, missing });
  }
  return report;
})().then((report) => { window.__glyphs = report; }, (e) => { window.__glyphs = String(e); })
"""


def menu_font_misses(names):
    """Names the GTK language menu would draw with unknown glyphs, in the desktop's font."""
    label = Gtk.Label()
    misses = []
    for name in names:
        layout = label.create_pango_layout(name)
        if layout.get_unknown_glyphs_count() > 0:
            misses.append(name)
    return misses


def main():
    args = page_test_arguments()
    host = PageHost(args.ui, args.fonts)
    host.wait("document.querySelector('#app h1') && !document.getElementById('app').hidden", what="the page")
    host.js(PROBE)
    host.wait("window.__glyphs !== undefined", what="the glyph probe")
    report = host.js("window.__glyphs")
    if not isinstance(report, list):
        raise RuntimeError("the glyph probe failed: %s" % report)
    host.sleep(0.3)
    host.shot(os.path.join(args.shots, "glyphs.png"))

    failures = []
    for entry in report:
        print("%-8s %5d characters  %s" % (entry["code"], entry["checked"], entry["font"]))
        if entry["missing"]:
            failures.append("%s: no glyph for %s" % (entry["code"], " ".join(
                "%s (U+%04X)" % (c, ord(c)) for c in entry["missing"][:40])))
    misses = menu_font_misses([entry["name"] for entry in report])
    if misses:
        failures.append("the language menu's font (%s) has no glyphs for %s" % (
            Gtk.Settings.get_default().props.gtk_font_name, ", ".join(misses)))
    if failures:
        for f in failures:
            print(f, file=sys.stderr)
        return 1
    print("glyphs: ok, every character of the fifteen languages has a glyph")
    return 0


if __name__ == "__main__":
    sys.exit(main())
