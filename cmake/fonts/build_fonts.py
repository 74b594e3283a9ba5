#!/usr/bin/python3
"""Builds the page's web fonts: Pretendard and Noto Serif KR, each split into a latin, an
extended, a common and a rest subset, and Noto Sans Thai, all as WOFF2.

  build_fonts.py --modules NODE_MODULES --thai-fallback TTF --out DIR
  build_fonts.py --css          prints the @font-face rules the style sheet carries

A source that is missing is skipped with a note, and the page falls back to system fonts
for that family.
"""
import argparse
import glob
import os
import sys

SUBSETS = ("latin", "ext", "common", "rest")


def ranges_to_set(ranges):
    out = set()
    for r in ranges:
        lo, hi = (r, r) if isinstance(r, int) else r
        out.update(range(lo, hi + 1))
    return out


LATIN = ranges_to_set([
    (0x0000, 0x00FF), 0x0131, (0x0152, 0x0153), (0x02BB, 0x02BC), 0x02C6, 0x02DA, 0x02DC,
    0x0304, 0x0308, 0x0329, (0x2000, 0x206F), 0x20AC, 0x2122, 0x2191, 0x2193, 0x2212, 0x2215,
    0xFEFF, 0xFFFD,
])

# Latin Extended, combining marks, Greek, Cyrillic, Vietnamese and the symbol blocks the
# page's languages need.
EXT = ranges_to_set([
    (0x0100, 0x052F), (0x1C80, 0x1C8F), (0x1E00, 0x1FFF), (0x2070, 0x27BF), (0x2C60, 0x2C7F),
    (0x2DE0, 0x2DFF), (0xA640, 0xA69F), (0xA720, 0xA7FF),
]) - LATIN


def ks_x_1001_hangul():
    """The 2,350 Hangul syllables of KS X 1001, the ones nearly all Korean text uses."""
    out = set()
    for lead in range(0xB0, 0xC9):
        for trail in range(0xA1, 0xFF):
            try:
                ch = bytes([lead, trail]).decode("euc_kr")
            except UnicodeDecodeError:
                continue
            if 0xAC00 <= ord(ch) <= 0xD7A3:
                out.add(ord(ch))
    assert len(out) == 2350, len(out)
    return out


COMMON = (ranges_to_set([(0x1100, 0x11FF), (0x3000, 0x303F), (0x3130, 0x318F), (0xFF00, 0xFFEF)])
          | ks_x_1001_hangul()) - LATIN - EXT

THAI = ranges_to_set([(0x0E01, 0x0E5B), (0x200C, 0x200D), 0x25CC])

FAMILIES = {
    "pretendard": {"family": "Pretendard", "weight": "45 920"},
    "serif": {"family": "Noto Serif KR", "weight": "200 900"},
}


def range_text(points):
    runs = []
    for cp in sorted(points):
        if runs and cp == runs[-1][1] + 1:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp])
    return ",".join("U+%X" % a if a == b else "U+%X-%X" % (a, b) for a, b in runs)


def unicode_range(subset):
    # The rest face covers everything; it is declared first, so the other faces are tried
    # before it and it loads only for characters none of them holds.
    if subset == "rest":
        return "U+0-10FFFF"
    return range_text({"latin": LATIN, "ext": EXT, "common": COMMON}[subset])


def css():
    rules = []
    for key, info in FAMILIES.items():
        for subset in reversed(SUBSETS):
            rules.append(
                '@font-face {\n  font-family: "%s";\n  font-style: normal;\n  font-weight: %s;\n'
                '  font-display: swap;\n  src: url("fonts/%s-%s.woff2") format("woff2");\n'
                "  unicode-range: %s;\n}" % (info["family"], info["weight"], key, subset,
                                              unicode_range(subset)))
    rules.append(
        '@font-face {\n  font-family: "Noto Sans Thai";\n  font-style: normal;\n'
        '  font-weight: 100 900;\n  font-display: swap;\n'
        '  src: url("fonts/noto-sans-thai.woff2") format("woff2");\n  unicode-range: %s;\n}'
        % range_text(THAI))
    return "\n".join(rules) + "\n"


# --- building

def load(path):
    from fontTools.ttLib import TTFont
    return TTFont(path)


def merge_slices(paths):
    """Joins the unicode-range slices of one variable TrueType font into one font: glyph
    outlines, their variations, advance widths and the character map. Layout tables are not
    carried over; the slices come from one source font, so equal glyph names are equal glyphs."""
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, cmap_format_12

    fonts = [load(p) for p in paths]
    # The latin slice carries the family's names and metrics.
    fonts.sort(key=lambda f: 0 if "latin" in getattr(f.reader.file, "name", "") else 1)
    base = fonts[0]
    order, glyphs, metrics, variations, cmap = [], {}, {}, {}, {}
    for font in fonts:
        glyf, hmtx = font["glyf"], font["hmtx"].metrics
        gvar = font["gvar"].variations if "gvar" in font else {}
        for name in font.getGlyphOrder():
            if name in glyphs:
                continue
            glyphs[name] = glyf[name]
            metrics[name] = hmtx[name]
            variations[name] = list(gvar.get(name, []))
            order.append(name)
        for cp, name in font.getBestCmap().items():
            cmap.setdefault(cp, name)
    order.remove(".notdef")
    order.insert(0, ".notdef")

    for tag in ("GSUB", "GPOS", "GDEF", "HVAR", "BASE", "vhea", "vmtx", "DSIG"):
        if tag in base:
            del base[tag]
    base.setGlyphOrder(order)
    base["glyf"].glyphs = glyphs
    base["glyf"].glyphOrder = order
    base["hmtx"].metrics = metrics
    base["gvar"].variations = variations
    base["post"].formatType = 3.0
    bmp = {cp: n for cp, n in cmap.items() if cp <= 0xFFFF}
    sub4 = cmap_format_4(4)
    sub4.platformID, sub4.platEncID, sub4.language, sub4.cmap = 3, 1, 0, bmp
    sub12 = cmap_format_12(12)
    sub12.platformID, sub12.platEncID, sub12.language, sub12.cmap = 3, 10, 0, dict(cmap)
    base["cmap"].tables = [sub4, sub12]
    return base


def subset(font, points, out_path):
    from fontTools import subset as fs

    options = fs.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_bounds = True
    sub = fs.Subsetter(options)
    sub.populate(unicodes=sorted(points & set(font.getBestCmap())))
    sub.subset(font)
    font.flavor = "woff2"
    tmp = out_path + ".tmp"
    font.save(tmp)
    os.replace(tmp, out_path)


def run_parallel(jobs):
    """Runs each job in a forked child, a few at a time. A child starts from the parent's
    fonts as they are, so subsetting one copy never disturbs the next."""
    try:
        width = len(os.sched_getaffinity(0))
    except AttributeError:
        width = os.cpu_count() or 1
    width = max(1, min(4, width))
    pending, running, failed = list(jobs), {}, []
    while pending or running:
        while pending and len(running) < width:
            job = pending.pop(0)
            pid = os.fork()
            if pid == 0:
                code = 0
                try:
                    job()
                except BaseException as e:  # the parent reports it
                    print("fonts: %s" % e, file=sys.stderr)
                    code = 1
                os._exit(code)
            running[pid] = job
        pid, status = os.wait()
        if running.pop(pid, None) is not None and status != 0:
            failed.append(pid)
    if failed:
        raise RuntimeError("%d font subset(s) failed" % len(failed))


def build(modules, thai_fallback, out):
    os.makedirs(out, exist_ok=True)
    jobs, outputs, missing = [], [], []

    def add(font, points, name):
        path = os.path.join(out, name)
        outputs.append(path)
        jobs.append(lambda: subset(font, points, path))

    def add_family(key, font):
        rest = set(font.getBestCmap()) - LATIN - EXT - COMMON
        for name, points in (("latin", LATIN), ("ext", EXT), ("common", COMMON), ("rest", rest)):
            add(font, points, "%s-%s.woff2" % (key, name))

    pretendard = os.path.join(modules, "pretendard", "dist", "public", "variable", "PretendardVariable.ttf")
    if os.path.isfile(pretendard):
        font = load(pretendard)
        font["glyf"], font["gvar"]  # decompiled once, before the children fork
        add_family("pretendard", font)
    else:
        missing.append("Pretendard (npm package pretendard not installed)")

    slices = sorted(glob.glob(os.path.join(modules, "@fontsource-variable", "noto-serif-kr", "files", "noto-serif-kr-*-wght-normal.woff2")))
    if slices:
        add_family("serif", merge_slices(slices))
    else:
        missing.append("Noto Serif KR (npm package @fontsource-variable/noto-serif-kr not installed)")

    thai = os.path.join(modules, "@fontsource-variable", "noto-sans-thai", "files", "noto-sans-thai-thai-wght-normal.woff2")
    if not os.path.isfile(thai):
        thai = thai_fallback if thai_fallback and os.path.isfile(thai_fallback) else None
    if thai:
        add(load(thai), THAI | LATIN, "noto-sans-thai.woff2")
    else:
        missing.append("Noto Sans Thai (neither the npm package nor fonts-noto-core is installed)")

    # Larger subsets first, so the slowest ones are not left to run alone at the end.
    order = sorted(range(len(jobs)), key=lambda i: 0 if "rest" in outputs[i] or "common" in outputs[i] else 1)
    run_parallel([jobs[i] for i in order])
    for path in outputs:
        print("fonts: %s: %d bytes" % (os.path.basename(path), os.path.getsize(path)))
    for m in missing:
        print("fonts: skipped %s; the page falls back to system fonts for it" % m)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--css", action="store_true")
    parser.add_argument("--modules")
    parser.add_argument("--thai-fallback")
    parser.add_argument("--out")
    parser.add_argument("--stamp")
    args = parser.parse_args()
    if args.css:
        sys.stdout.write(css())
        return 0
    if not args.modules or not args.out:
        parser.error("--modules and --out are required")
    try:
        import brotli  # noqa: F401  (WOFF2 needs it)
        import fontTools  # noqa: F401
    except ImportError as e:
        print("fonts: skipped all fonts, %s; the page falls back to system fonts" % e)
    else:
        build(args.modules, args.thai_fallback, args.out)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("built\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
