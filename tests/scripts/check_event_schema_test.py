#!/usr/bin/env python3
"""The event schema check on small trees: a schema, an app table of kinds and the page's scripts, each
case changing one of them; the repository itself is checked by the test event_schema."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_event_schema  # noqa: E402

SCHEMA = """# The snapshot

| key | name | what it holds |
|---|---|---|
| `id` | id | the view's id |
| `text` | text | |
| `safe` | safe area | insets; *not drawn* |

## Events

<!-- events: read by the check -->
| type | fields | taken | what it does |
|---|---|---|---|
| `tap` | `id` `at` | touch | a tap |
| `device` | `pad` | any | the device |
| `widget` | `link` | home | the widget's tile |
<!-- end of events -->
"""

EVENTS = """struct Shell::EventKinds {
    struct Scope {
        int x;
    };
    struct Tap {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "tap";
        static Tap parse(const json& j) {
            Tap e;
            e.id = optionalId(j, "id");
            e.at = optionalPoint(j, "at");
            return e;
        }
    };
    struct Device {
        static constexpr std::string_view kName = "device";
        static constexpr bool kAnyRevision = true;
        static Device parse(const json& j) { return {boolField(j, "pad", false)}; }
    };
    struct Widget {
        static constexpr std::string_view kName = "widget";
        static constexpr bool kHome = true;
        static Widget parse(const json& j) {
            auto it = j.find("link");
            return {};
        }
    };
};
"""

APP_JS = """send({ type: "tap", id: Number(node.dataset.id), at: windowPoint(e, { x: 1, y: 2 }) });
send({ type: "device", pad });
draw(node.id, node.text);
"""
HOME_JS = """post({ type: "widget", link: widget.link });
"""


def run_check(changes):
    files = {
        "resources/web/snapshot.md": SCHEMA,
        "platform/web/shell_events.cpp": EVENTS,
        "resources/web/app.js": APP_JS,
        "resources/web/home.js": HOME_JS,
    }
    for path, (old, new) in changes.items():
        assert old in files[path], (path, old)
        files[path] = files[path].replace(old, new)
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            status = check_event_schema.main(["--root", root])
        return status, out.getvalue()


# name, changes {file: (old, new)}, expected exit status, text the report must hold
CASES = [
    ("all three agree", {}, 0, "3 event kinds and 2 snapshot fields agree"),
    ("the app reads a field the schema lacks",
     {"platform/web/shell_events.cpp": ('e.at = optionalPoint(j, "at");', 'e.at = optionalPoint(j, "at");\n'
                                        '            e.local = optionalPoint(j, "local");')},
     1, "tap reads ['at', 'id', 'local'], the schema says ['at', 'id']"),
    ("the app reads a field the schema lacks with the JSON's own lookups",
     {"platform/web/shell_events.cpp": ('boolField(j, "pad", false)}; }', 'boolField(j, "pad", false), '
                                        'j.value("scale", 1.0), j["frame"]}; }')},
     1, "device reads ['frame', 'pad', 'scale'], the schema says ['pad']"),
    ("the app has a kind the schema lacks",
     {"platform/web/shell_events.cpp": ('struct Widget {', 'struct Back {\n'
                                        '        static constexpr std::string_view kName = "back";\n    };\n'
                                        '    struct Widget {')},
     1, "the kind back has no row"),
    ("the schema has a kind the app lacks",
     {"resources/web/snapshot.md": ("<!-- end of events", "| `return` | | | the return key |\n<!-- end of events")},
     1, "the event return is no kind of"),
    ("the app takes a kind at any revision the schema calls a touch",
     {"platform/web/shell_events.cpp": ("bool kTouch = true", "bool kAnyRevision = true")},
     1, "tap is taken as ['any'], the schema says ['touch']"),
    ("the page sends a field the schema lacks",
     {"resources/web/app.js": ('send({ type: "device", pad });', 'send({ type: "device", pad, frame: f });')},
     1, "sends device with ['frame']"),
    ("the page adds a field to the event after its literal",
     {"resources/web/app.js": ('send({ type: "device", pad });',
                               'const ev = { type: "device", pad };\nev.frame = f;\nev["scale"] = 2;\n'
                               'if (ev.pad === true) send(ev);')},
     1, "sends device with ['frame', 'scale']"),
    ("the page adds fields to the event with Object.assign",
     {"resources/web/app.js": ('send({ type: "device", pad });',
                               'send(Object.assign({ type: "device", pad }, { frame: f }, extra));\n'
                               'const ev = { type: "device", pad };\nObject.assign(ev, { scale: 2 });')},
     1, "sends device with ['frame']"),
    ("the page reads a snapshot field the schema does not describe",
     {"resources/web/app.js": ("draw(node.id, node.text);", "draw(node.id, node.text, tree.wobble, tree.safe);")},
     1, "reads the snapshot field wobble, which"),
    ("the page sends a kind the schema lacks",
     {"resources/web/home.js": ('post({ type: "widget"', 'post({ type: "badge", n: 1 });\npost({ type: "widget"')},
     1, "sends the event badge"),
    ("no script sends a kind of the schema",
     {"resources/web/home.js": ('post({ type: "widget", link: widget.link });', "")},
     1, "the event widget is sent by none"),
    ("the page reads no drawn field",
     {"resources/web/app.js": ("draw(node.id, node.text);", "draw(node.id);")},
     1, "the snapshot field text is read by none"),
    ("a field marked not drawn need not be read",
     {"resources/web/snapshot.md": ("| `text` | text | |", "| `text` | text | *not drawn* |")},
     0, "1 snapshot fields agree"),
]


class EventSchemaCheckTest(unittest.TestCase):
    def test_cases(self):
        for name, changes, status, text in CASES:
            with self.subTest(name):
                got, report = run_check(changes)
                self.assertEqual(got, status, report)
                self.assertIn(text, report)


if __name__ == "__main__":
    unittest.main()
