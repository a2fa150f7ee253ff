#!/usr/bin/env python3
"""The documents' check on planted drift: each case changes one name of the real README.md or
ARCHITECTURE.md into one the tree does not have, and the check must name it. The documents as they
are are checked by the test docs_check."""
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_docs  # noqa: E402

# name, text of README.md, its replacement, text the faults must hold
README_CASES = [
    ("a make target that is gone", "make bench", "make benchmark", "make benchmark"),
    ("a data file of another name", "library/defaults.json", "library/prefs.json", "prefs.json"),
    ("an environment variable nobody reads", "KITLIST_SYNC_DIR", "KITLIST_SYNC_FOLDER", "KITLIST_SYNC_FOLDER"),
    ("a make variable nobody reads", "FUZZ_TARGETS=sync_folder", "FUZZ_TARGET=sync_folder", "FUZZ_TARGET "),
    ("a label the app does not show", '"Back up now"', '"Backup now"', '"Backup now"'),
    ("a label broken over two lines", '"Import from\n  Dropbox"', '"Import from\n  Dropboxes"', '"Import from Dropboxes"'),
    ("a program no CMakeLists.txt adds", "app/kitlist-widget", "app/kitlist-widgets", "kitlist-widgets"),
    ("a program's option it does not have", "--timeout S", "--wait S", "--wait"),
    ("a command of a program it does not have", "`unpack-all <listURI>`", "`unpack-every <listURI>`", "unpack-every"),
    ("a link to a file that is not there", "(docs/pack-screen.png)", "(docs/pack.png)", "docs/pack.png"),
    ("a key of the file-hosting configuration it does not read", '"app_key"', '"app_keys"', "app_keys"),
    ("a folder of the tree that is gone", "`tests/fuzz/regressions/<target>/`", "`tests/fuzz/crashes/<target>/`",
     "crashes"),
    ("a fuzz target the build does not make", "`widget_output`", "`widget_answer`", "widget_answer"),
]


class ReadmeDrift(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = check_docs.Tree(ROOT)
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            cls.text = f.read()

    def faults(self, text):
        check = check_docs.ReadmeCheck(self.tree)
        check.check(text)
        return check.faults

    def test_the_readme_as_it_is_holds(self):
        self.assertEqual(self.faults(self.text), [])

    def test_planted_names_are_found(self):
        for name, old, new, expected in README_CASES:
            with self.subTest(name):
                self.assertIn(old, self.text, "the case's text is no longer in README.md")
                faults = self.faults(self.text.replace(old, new, 1))
                self.assertTrue(any(expected in f for f in faults), f"{expected!r} not in {faults}")

    def test_a_fuzz_target_left_out_of_the_table_is_found(self):
        lines = [l for l in self.text.split("\n") if not l.startswith("| `widget_output`")]
        self.assertTrue(any("misses widget_output" in f for f in self.faults("\n".join(lines))))


class ArchitectureDrift(unittest.TestCase):
    def check(self, change):
        with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
            text = change(f.read())
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "ARCHITECTURE.md")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return check_docs.check_architecture(ROOT, path)

    def test_every_target_is_in_the_table(self):
        self.assertEqual(self.check(lambda t: t), [])

    def test_a_target_missing_or_left_over_is_found(self):
        cases = [
            ("a library without a row", lambda t: t.replace("| `plat_file_hosting` |", "| |"),
             "misses the target plat_file_hosting"),
            ("a folder's second target", lambda t: t.replace("`app_wiring` `kitlist` |", "`app_wiring` |"),
             "misses the target kitlist"),
            ("a target that is gone", lambda t: t.replace("`widget` `kitlist-widget`", "`widget` `kitlist-watch`"),
             "names the target kitlist-watch"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                faults = self.check(change)
                self.assertTrue(any(expected in f for f in faults), f"{expected!r} not in {faults}")


if __name__ == "__main__":
    unittest.main()
