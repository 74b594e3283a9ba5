#!/usr/bin/python3
"""What `cmake --install` lays down, as the desktop reads it: the launcher entry names the program
at the prefix the install used (given at install time, also under DESTDIR, and quoted when the
path needs it), desktop-file-validate and appstreamcli accept the entry and the metainfo, and the
icon is there in every hicolor size from 16 to 512 and as SVG.

  install_layout_test.py --build BUILD_DIR --cmake CMAKE"""
import argparse
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None
CMAKE = None
ENTRY = "share/applications/com.wendrop.tamberlyn.desktop"
METAINFO = "share/metainfo/com.wendrop.tamberlyn.metainfo.xml"
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def install(prefix, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = destdir
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return os.path.join(destdir, prefix.lstrip("/")) if destdir else prefix


def entry(root):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(root, ENTRY), encoding="utf-8")
    return parser["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class InstallLayoutTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tmbl-install-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def validate(self, root):
        for tool in (["desktop-file-validate", os.path.join(root, ENTRY)],
                     ["appstreamcli", "validate", "--no-net", os.path.join(root, METAINFO)]):
            r = subprocess.run(tool, capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, "%s:\n%s%s" % (tool[0], r.stdout, r.stderr))

    def test_the_entry_names_the_program_where_it_was_installed(self):
        prefix = os.path.join(self.tmp, "prefix")
        root = install(prefix)
        self.assertEqual(entry(root)["Exec"], prefix + "/bin/tamberlyn")
        self.assertTrue(os.access(os.path.join(root, "bin", "tamberlyn"), os.X_OK))
        self.validate(root)

    def test_a_staged_install_for_usr_names_usr(self):
        root = install("/usr", destdir=os.path.join(self.tmp, "stage"))
        self.assertEqual(entry(root)["Exec"], "/usr/bin/tamberlyn")
        self.validate(root)

    def test_a_prefix_with_a_space_is_quoted(self):
        prefix = os.path.join(self.tmp, "my apps")
        root = install(prefix)
        # The key's own escapes: the quoted path is read back as it was written.
        self.assertEqual(entry(root)["Exec"], '"%s/bin/tamberlyn"' % prefix)
        self.validate(root)

    def test_the_icon_in_every_size_and_as_svg(self):
        root = install(os.path.join(self.tmp, "prefix"))
        icons = os.path.join(root, "share", "icons", "hicolor")
        for size in SIZES:
            path = os.path.join(icons, "%dx%d" % (size, size), "apps", "com.wendrop.tamberlyn.png")
            self.assertEqual(png_size(path), (size, size), path)
        with open(os.path.join(icons, "scalable", "apps", "com.wendrop.tamberlyn.svg"), encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("<svg"))
        self.assertEqual(entry(root)["Icon"], "com.wendrop.tamberlyn")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--cmake", required=True)
    args, rest = p.parse_known_args()
    BUILD, CMAKE = os.path.abspath(args.build), args.cmake
    unittest.main(argv=[sys.argv[0], "-v", *rest])
