#!/usr/bin/env python3
"""Plants each kind of fault the layer check must see in a scratch copy of the tree and expects
the check to fail on it; the clean copy must pass. Usage: check_layers_test.py SOURCE_ROOT"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                              os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = "scripts/check_layers.py"
LOW_FILE = "processor/AtomicFile.cpp"          # layer 1
HIGH_HEADER = "editor/PluginEditor.h"          # layer 9
GUI_FILE = "controls/ParamSwitch.cpp"          # below the editor shell
PROCESSOR_HEADER = "processor/plugin/PluginProcessor.h"
TEST_HEADER = "tests/TestHelpers.h"
CHAIN_HEADER = "effects/EffectBase.h"
CIRCUIT_HEADER = "effects/circuits/Gate.h"


def copy_tree(destination):
    """The sources, the page and the check as git lists them: enough for the check to run."""
    listed = subprocess.run(["git", "-C", SOURCE_ROOT, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], check=True, capture_output=True)
    for name in listed.stdout.decode().split("\0"):
        if not name or not (name.endswith((".h", ".cpp")) or name in (CHECK, "docs/ARCHITECTURE.md")):
            continue
        source = os.path.join(SOURCE_ROOT, name)
        if not os.path.isfile(source):
            continue
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)


class LayerCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="layer-check-")
        copy_tree(cls.scratch)
        subprocess.run(["git", "init", "-q", cls.scratch], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def run_check(self, root=None):
        root = root or self.scratch
        return subprocess.run([sys.executable, os.path.join(root, CHECK), "--root", root],
                              capture_output=True, text=True)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def planted(self, name, text, append=True):
        """Adds text to a file (or writes a new one) for one case, then restores the tree."""
        check = self

        class Plant:
            def __enter__(self):
                self.existed = os.path.exists(check.path(name))
                self.before = None
                if self.existed:
                    with open(check.path(name), encoding="utf-8") as f:
                        self.before = f.read()
                os.makedirs(os.path.dirname(check.path(name)), exist_ok=True)
                with open(check.path(name), "a" if append else "w", encoding="utf-8") as f:
                    f.write(text)

            def __exit__(self, *_):
                if self.existed:
                    with open(check.path(name), "w", encoding="utf-8") as f:
                        f.write(self.before)
                else:
                    os.remove(check.path(name))
                    folder = os.path.dirname(check.path(name))
                    while folder != check.scratch and not os.listdir(folder):
                        os.rmdir(folder)
                        folder = os.path.dirname(folder)

        return Plant()

    def test_clean_tree_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_fault_fails(self):
        cases = [
            ("upward include", LOW_FILE, f'\n#include "{HIGH_HEADER}"\n', "(layer 9)"),
            ("angle brackets", LOW_FILE, f"\n#include <{HIGH_HEADER}>\n", "angle brackets"),
            ("relative include", LOW_FILE, f'\n#include "../{HIGH_HEADER}"\n', "from the root"),
            ("test header in production", LOW_FILE, f'\n#include "{TEST_HEADER}"\n',
             "not part of the program"),
            ("folder circle", CHAIN_HEADER, f'\n#include "{CIRCUIT_HEADER}"\n',
             "folders include each other"),
            # The GUI below the editor shell reaches the processor only through IEditorContext.
            ("control reaching the processor", GUI_FILE, f'\n#include "{PROCESSOR_HEADER}"\n',
             f"includes {PROCESSOR_HEADER} (layer"),
            # The processor sits above the GUI below the shell, yet includes none of it.
            ("processor reaching a control", "processor/plugin/PluginProcessor.cpp",
             '\n#include "controls/ParamSwitch.h"\n', "include nothing of the GUI"),
            # Whatever its suffix, a file git lists in a layer's folder is read.
            ("upward include in an .inc file", "processor/AtomicFileParts.inc",
             f'#include "{HIGH_HEADER}"\n', "(layer 9)"),
            # The compiler reads past a byte-order mark, and so must the check.
            ("upward include behind a byte-order mark", "processor/Marked.h",
             f'\ufeff#include "{HIGH_HEADER}"\n', "processor/Marked.h:1 (layer 1)"),
        ]
        for name, file, text, expected in cases:
            with self.subTest(name), self.planted(file, text):
                result = self.run_check()
                self.assertNotEqual(result.returncode, 0, name)
                self.assertIn(expected, result.stdout)

    def test_files_outside_every_layer_fail(self):
        cases = [
            # A folder the build does not list, reached through an include.
            ("unlisted folder", "util/Helper.h", '#include "util/Helper.h"\n'),
            # Whatever its suffix, a file our code includes lies in some layer.
            ("unlisted folder, any suffix", "util/Helper.tpp", '#include "util/Helper.tpp"\n'),
            # A new subfolder of a layer's folder counts apart from its parent.
            ("folder with no layer", "look/extra/Thing.h", None),
        ]
        for name, new_file, include in cases:
            with self.subTest(name), self.planted(new_file, "#pragma once\n", append=False):
                if include:
                    with self.planted(LOW_FILE, "\n" + include):
                        result = self.run_check()
                else:
                    result = self.run_check()
                self.assertNotEqual(result.returncode, 0, name)
                self.assertIn(f"{new_file} lies in no layer", result.stdout)

    def test_links_count_as_what_they_lead_to(self):
        # A folder or a file reached through a symbolic link is the folder it really is: a link
        # in controls/ to the processor's folder or to the editor shell's header lets no include
        # climb.
        cases = [
            ("folder link", "controls/engine", "../processor/plugin",
             "controls/engine/PluginProcessor.h", PROCESSOR_HEADER),
            ("file link", "controls/Shell.h", "../editor/PluginEditor.h",
             "controls/Shell.h", HIGH_HEADER),
        ]
        for name, link, leads_to, written, real in cases:
            with self.subTest(name), self.planted(GUI_FILE, f'\n#include "{written}"\n'):
                os.symlink(leads_to, self.path(link))
                try:
                    result = self.run_check()
                finally:
                    os.remove(self.path(link))
                self.assertNotEqual(result.returncode, 0, name)
                self.assertIn(f"{GUI_FILE}:", result.stdout)
                self.assertIn(f"includes {real} (layer", result.stdout)

    def test_a_folder_added_to_the_processors_row_includes_nothing_of_the_gui(self):
        # Only the table is edited: the rule follows the row, not a list of its folders.
        new_folder = "effects/product/extra"
        with self.planted(CHECK, ""), self.planted("docs/ARCHITECTURE.md", ""):
            with open(self.path(CHECK), encoding="utf-8") as f:
                check = f.read()
            row = '"processor/plugin", "effects/product"]'
            self.assertIn(row, check)
            with open(self.path(CHECK), "w", encoding="utf-8") as f:
                f.write(check.replace(row, row[:-1] + f', "{new_folder}"]', 1))
            written = subprocess.run([sys.executable, self.path(CHECK), "--root", self.scratch,
                                      "--write-docs"], capture_output=True, text=True)
            self.assertEqual(written.returncode, 0, written.stdout)
            cases = [
                ("its own row", PROCESSOR_HEADER, None),
                ("the GUI below it", "controls/ParamSwitch.h",
                 "the processor and the product include nothing of the GUI"),
            ]
            for name, included, expected in cases:
                with self.subTest(name), self.planted(f"{new_folder}/Thing.h",
                                                      f'#pragma once\n#include "{included}"\n',
                                                      append=False):
                    result = self.run_check()
                    if expected is None:
                        self.assertEqual(result.returncode, 0, result.stdout)
                    else:
                        self.assertNotEqual(result.returncode, 0, name)
                        self.assertIn(f"{new_folder}/Thing.h:2 includes {included}: {expected}",
                                      result.stdout)

    def test_page_table_that_drifts_fails(self):
        with self.planted("docs/ARCHITECTURE.md", ""):
            with open(self.path("docs/ARCHITECTURE.md")) as f:
                page = f.read()
            with open(self.path("docs/ARCHITECTURE.md"), "w") as f:
                f.write(page.replace("| 11 |", "| 12 |", 1))
            result = self.run_check()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("differs from the check's", result.stdout)

    def test_no_git_fails_clearly(self):
        bare = tempfile.mkdtemp(prefix="layer-check-nogit-")
        try:
            os.makedirs(os.path.join(bare, "scripts"))
            shutil.copyfile(self.path(CHECK), os.path.join(bare, CHECK))
            result = self.run_check(bare)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("found no git work tree", result.stdout + result.stderr)
        finally:
            shutil.rmtree(bare, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
