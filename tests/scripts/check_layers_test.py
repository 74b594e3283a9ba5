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


def run_check(src):
    return subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tmbl-layers-")
        self.src = os.path.join(self.tmp, "src")
        shutil.copytree(os.path.join(ROOT, "src"), self.src)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def append(self, relative, text):
        with open(os.path.join(self.src, relative), "a", encoding="utf-8") as f:
            f.write(text)

    def assert_refused(self, *fragments):
        result = run_check(self.src)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, result.stdout)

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

    def test_a_globbed_source_list_fails(self):
        self.append("broker/CMakeLists.txt",
                    "\nadd_library(tamberlyn_extra STATIC ${EXTRA_SOURCES})\n")
        self.assert_refused("tamberlyn_extra must list its sources one by one")


if __name__ == "__main__":
    unittest.main()
