#!/usr/bin/env python3
"""The include check on small trees: each tree is checked against the repository's own layer table
(or a table of its own) and must pass or fail as its case says. The repository itself is checked by
the test include_layers."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "ARCHITECTURE.md")
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_includes  # noqa: E402


def run_check(files, table=TABLE):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        if table is not TABLE:
            with open(os.path.join(root, "layers.md"), "w", encoding="utf-8") as f:
                f.write(table)
            table = os.path.join(root, "layers.md")
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            status = check_includes.main(["--root", root, "--table", table])
        return status, out.getvalue()


def inc(*headers):
    return "".join(f'#include "{h}"\n' for h in headers) + "int x;\n"


# name, files of the tree, expected exit status, text the report must hold
CASES = [
    ("downward includes pass",
     {"model/entry.cpp": inc("model/entry.h", "foundation/logging.h", "platform/runtime/log.h", "platform/store/context.h"),
      "model/entry.h": "#pragma once\n#include <string>\n#include \"dao_support.h\"\n",
      "platform/ui/view.cpp": inc("platform/ui/view.h", "platform/layout/solver.h", "platform/runtime/main_queue.h"),
      "app/main.cpp": inc("model/entry.h", "foundation/logging.h", "platform/runtime/paths.h")},
     0, ""),
    ("planted upward include from the platform into the model",
     {"model/entry.h": "#pragma once\n", "platform/runtime/bundle.cpp": inc("platform/runtime/bundle.h", "model/entry.h")},
     1, 'platform/runtime/bundle.cpp:2: platform/runtime may not include "model/entry.h"'),
    ("foundation reaching for the model above it",
     {"foundation/settings_manager.cpp": "// settings\n" + inc("model/holiday_list.h")},
     1, 'foundation/settings_manager.cpp:2: foundation may not include "model/holiday_list.h"'),
    ("the UI-free foundation reaching into foundation/ui",
     {"foundation/mass_formatter.cpp": inc("foundation/ui/alerts.h")}, 1, 'foundation may not include "foundation/ui/alerts.h"'),
    ("the list details are below the lists overview",
     {"list_details/notes.cpp": inc("lists/overview.h")}, 1, 'list_details may not include "lists/overview.h"'),
    # A nested folder is a row of its own, read from the table's last cell (the targets cell between is not).
    ("the file-hosting client is its own layer, below the services that include it",
     {"platform/services/file_hosting/client.cpp": inc("platform/ui/url.h", "platform/services/search/searchable_index.h"),
      "platform/services/search/searchable_index.cpp": inc("platform/services/file_hosting/file_hosting_client.h")},
     1, 'platform/services/file_hosting may not include "platform/services/search/searchable_index.h"'),
    ("lists may include list_details",
     {"lists/overview.cpp": inc("list_details/notes.h", "pack/pack_view_controller.h", "base_screens/base_view_controller.h")},
     0, ""),
    ("side-by-side layers do not include each other",
     {"editors/item_editor.cpp": inc("list_details/notes.h")}, 1, 'editors may not include "list_details/notes.h"'),
    ("the widget links no model",
     {"widget/timeline.cpp": inc("foundation/date_utils.h", "model/entry.h")}, 1, 'widget may not include "model/entry.h"'),
    ("the widget reaches the shared date and text code and the passer",
     {"widget/provider.cpp": inc("foundation/date_utils.h", "foundation/localization.h", "foundation/calendar_date.h",
                                 "platform/services/passer/message_passer.h", "platform/text/iso8601.h",
                                 "platform/runtime/paths.h")},
     0, ""),
    ("the widget reaches no other foundation code",
     {"widget/provider.cpp": inc("foundation/settings_manager.h")}, 1, 'widget may not include "foundation/settings_manager.h"'),
    ("the widget reaches no other system service",
     {"widget/provider.cpp": inc("platform/services/widgets/widget_center.h")},
     1, 'widget may not include "platform/services/widgets/widget_center.h"'),
    ("the shared date and text code stays out of the rest of foundation",
     {"foundation/date_utils.cpp": inc("foundation/settings_manager.h")},
     1, 'foundation_text may not include "foundation/settings_manager.h"'),
    ("the rest of foundation reaches the shared date and text code",
     {"foundation/settings_manager.cpp": inc("foundation/date_utils.h", "foundation/text_tables.h")}, 0, ""),
    ("the model sees no screen framework",
     {"model/shared_utils.cpp": inc("base_screens/cells.h")}, 1, 'model may not include "base_screens/cells.h"'),
    ("a relative path out of the folder is resolved",
     {"platform/text/text.cpp": inc("../../model/entry.h"), "model/entry.h": "#pragma once\n"},
     1, 'platform/text may not include "../../model/entry.h"'),
    ("a folder without a row",
     {"gadgets/gadget.cpp": inc("platform/runtime/log.h")}, 1, "gadgets/gadget.cpp: its folder has no row"),
    ("a header of no known folder",
     {"model/entry.cpp": inc("third_party/thing.h")}, 1, '"third_party/thing.h" is in no folder'),
    ("tests and benchmarks are not checked",
     {"tests/platform/runtime/a_test.cpp": inc("model/entry.h"), "bench/b.cpp": inc("base_screens/x.h")}, 0, ""),
]


class IncludeCheck(unittest.TestCase):
    def test_trees(self):
        for name, files, status, text in CASES:
            with self.subTest(name):
                got_status, report = run_check(files)
                self.assertEqual(got_status, status, report)
                self.assertIn(text, report)

    def test_faulty_tables_are_refused(self):
        tables = [
            ("cycle", "<!-- layers -->\n| folder | may include |\n|---|---|\n| `a` | `b` |\n| `b` | `a` |\n"
                      "<!-- end of layers -->\n", "cycle"),
            ("unknown folder", "<!-- layers -->\n| `a` | `nowhere` |\n<!-- end of layers -->\n", "has no row"),
            ("no table", "# nothing here\n", "no layer table"),
            ("a file named by two rows", "<!-- layers -->\n| `a` | |\n| `lib1` `a/y` | |\n| `lib2` `a/y` | |\n"
                                         "<!-- end of layers -->\n", "named by two rows"),
        ]
        for name, table, text in tables:
            with self.subTest(name):
                status, report = run_check({"a/x.cpp": inc("a/y.h")}, table)
                self.assertEqual(status, 2, report)
                self.assertIn(text, report)


if __name__ == "__main__":
    unittest.main()
