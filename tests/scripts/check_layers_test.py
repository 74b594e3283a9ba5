#!/usr/bin/env python3
"""The layer check fails on what it is there to catch: each case plants one fault in a copy of
src/ and expects the check to name it; the unchanged copy must pass."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "scripts", "check-layers")


def run_check(src, *options):
    return subprocess.run([sys.executable, CHECK, *options, src], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tmbl-layers-")
        self.src = os.path.join(self.tmp, "src")
        shutil.copytree(os.path.join(ROOT, "src"), self.src)
        self.readme = os.path.join(self.tmp, "README.md")
        shutil.copyfile(os.path.join(ROOT, "README.md"), self.readme)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def append(self, relative, text):
        with open(os.path.join(self.src, relative), "a", encoding="utf-8") as f:
            f.write(text)

    def assert_refused(self, *fragments, options=()):
        result = run_check(self.src, *options)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, result.stdout)

    def read_readme(self):
        with open(self.readme, encoding="utf-8") as f:
            return f.read()

    def write_readme(self, text):
        with open(self.readme, "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_tree_as_it_stands_passes(self):
        result = run_check(self.src)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("tamberlyn_vault_model", result.stdout)

    def test_an_upward_include_fails(self):
        self.append("vault/model/records.cpp", '\n#include "vault/manager/manager.h"\n')
        self.assert_refused("vault/model/records.cpp:",
                            "includes vault/manager/manager.h of tamberlyn_vault_manager, "
                            "which tamberlyn_vault_model does not link")

    def test_an_include_into_a_library_not_linked_fails(self):
        # The backups sit above the manager: the manager may not call them.
        self.append("vault/manager/unlock.cpp", '\n#include "vault/backup/backup.h"\n')
        self.assert_refused("vault/manager/unlock.cpp:", "of tamberlyn_vault_backup")

    def test_a_file_no_library_lists_fails(self):
        with open(os.path.join(self.src, "vault", "model", "stray.cpp"), "w") as f:
            f.write("// not listed\n")
        self.assert_refused("vault/model/stray.cpp: not listed by any library or executable")

    def test_a_cycle_in_the_link_lines_fails(self):
        self.append("common/CMakeLists.txt",
                    "\ntarget_link_libraries(tamberlyn_common PUBLIC tamberlyn_vault_model)\n")
        self.assert_refused("the libraries link in a cycle:")

    def test_a_library_without_a_description_fails(self):
        with open(os.path.join(self.src, "broker", "extra.cpp"), "w") as f:
            f.write("// listed\n")
        self.append("broker/CMakeLists.txt", "\nadd_library(tamberlyn_extra STATIC extra.cpp)\n")
        self.assert_refused("broker/CMakeLists.txt: tamberlyn_extra has no line in the "
                            "DESCRIPTIONS of scripts/check-layers")

    def test_the_readme_list_follows_a_change_of_the_graph(self):
        self.assertEqual(run_check(self.src, "--readme", self.readme).returncode, 0)
        # A new link moves the image check up a layer: the list as it stands is stale.
        self.append("image_check/CMakeLists.txt",
                    "\ntarget_link_libraries(tamberlyn_image_check PUBLIC tamberlyn_vault_model)\n")
        self.assert_refused("README.md: the layout section differs from the library graph",
                            "-- **1** `tamberlyn_image_check`", "+- **2** `tamberlyn_image_check`",
                            options=("--readme", self.readme))
        before = self.read_readme()
        written = run_check(self.src, "--write-readme", self.readme)
        self.assertEqual(written.returncode, 0, written.stdout)
        after = self.read_readme()
        self.assertIn("- **2** `tamberlyn_image_check`", after)
        self.assertNotIn("- **1** `tamberlyn_image_check`", after)
        # Only the list changed: the prose around it is kept as it was.
        head, tail = before.split("<!-- Written by")[0], before.split("<!-- End of the list")[1]
        self.assertTrue(after.startswith(head) and after.endswith(tail))
        self.assertEqual(run_check(self.src, "--readme", self.readme).returncode, 0)

    def test_a_readme_edited_by_hand_or_without_its_section_fails(self):
        readme = self.read_readme()
        cases = {
            "a description edited": (readme.replace("the MCP role alone", "the MCP role"),
                                     "the layout section differs from the library graph"),
            "a library left out": ("".join(line for line in readme.splitlines(True)
                                           if "`tamberlyn_pair`" not in line),
                                   "+- **6** `tamberlyn_pair`"),
            "no end line": (readme.replace("<!-- End of the list", "<!-- end of the list"),
                            "no generated layout section"),
        }
        for name, (text, fragment) in cases.items():
            with self.subTest(name):
                self.assertNotEqual(text, readme)
                self.write_readme(text)
                self.assert_refused(fragment, options=("--readme", self.readme))

    def test_a_globbed_source_list_fails(self):
        self.append("broker/CMakeLists.txt",
                    "\nadd_library(tamberlyn_extra STATIC ${EXTRA_SOURCES})\n")
        self.assert_refused("tamberlyn_extra must list its sources one by one")


if __name__ == "__main__":
    unittest.main()
