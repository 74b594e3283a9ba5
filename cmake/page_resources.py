#!/usr/bin/env python3
"""Writes the GResource description of the window's files: every file of the page under
/com/wendrop/tamberlyn/ui (the built fonts under ui/assets/fonts), and the window icons under
/com/wendrop/tamberlyn/icons. Text and fonts are stored compressed.

Usage: page_resources.py --ui DIR --icons DIR [--fonts DIR] --out FILE.xml --deps FILE.d"""
import argparse
import os
from xml.sax.saxutils import escape, quoteattr

PREFIX = "/com/wendrop/tamberlyn"
SKIP = {".built"}


def files_under(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            # Notes for translators (*.md beside the catalogs) are not part of the page.
            if name in SKIP or name.startswith(".") or name.endswith(".md"):
                continue
            full = os.path.join(folder, name)
            yield os.path.relpath(full, root).replace(os.sep, "/"), full


def entry(alias, path, compressed):
    attrs = " alias=%s" % quoteattr(alias)
    if compressed:
        attrs += ' compressed="true"'
    return "    <file%s>%s</file>\n" % (attrs, escape(os.path.abspath(path)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ui", required=True)
    p.add_argument("--icons", required=True)
    p.add_argument("--fonts")
    p.add_argument("--out", required=True)
    args = p.parse_args()

    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<gresources>\n']
    out.append('  <gresource prefix="%s/ui">\n' % PREFIX)
    for rel, full in files_under(args.ui):
        if args.fonts and rel.startswith("assets/fonts/"):
            continue
        out.append(entry(rel, full, not rel.endswith((".png", ".woff2"))))
    if args.fonts and os.path.isdir(args.fonts):
        for rel, full in files_under(args.fonts):
            out.append(entry("assets/fonts/" + rel, full, not rel.endswith(".woff2")))
    out.append("  </gresource>\n")
    out.append('  <gresource prefix="%s/icons">\n' % PREFIX)
    for rel, full in files_under(args.icons):
        if rel.endswith(".png"):
            out.append(entry(rel, full, False))
    out.append("  </gresource>\n</gresources>\n")
    text = "".join(out)
    old = open(args.out).read() if os.path.exists(args.out) else None
    if old != text:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
