#!/usr/bin/env python3
"""Checks the page's events and the snapshot's fields against their one schema, resources/web/snapshot.md.

- The app: every kind of the one table in platform/web/shell_events.cpp (a struct with `kName`) has a
  row in the schema's events table, with exactly the fields its parser reads, and its flags (touch,
  any revision, home) match the row's "taken" cell; every row names a kind of the table.
- The page: every event the page's scripts send (an object literal with `type: "..."` in
  resources/web/app.js and home.js, with what `Object.assign` or an assignment to the variable that
  holds it adds) is a kind of the schema, with only the fields of its row (besides `type` and `rev`);
  every kind of the schema is sent by one of them. Every field the page reads off the snapshot by name
  (`tree.x`) is one the schema describes.
- The snapshot: every field the schema's tables name is read by the page's scripts, unless its row
  says *not drawn* (the app's side is checked by shell_test, which fails on a field the app writes
  that the schema does not name).

The browser journey holds the running page to the same schema on every screen it shows
(tests/browser/journeys/schema.mjs): what it posts, what the app serves it, and what it reads.

    check_event_schema.py [--root DIR]

Exit status 0 when all agree, 1 with one line per difference otherwise.
"""
import argparse
import os
import re
import sys

SCHEMA = "resources/web/snapshot.md"
EVENTS = "platform/web/shell_events.cpp"
SCRIPTS = ("resources/web/app.js", "resources/web/home.js")
# How the parsers read a field: a helper given the event's JSON and the field's name, or the lookups.
FIELD_READS = (
    re.compile(r'\(j, "(\w+)"'),
    re.compile(r'\bj\s*\.\s*\w+\s*\(\s*"(\w+)"'),
    re.compile(r'\bj\s*\[\s*"(\w+)"\s*\]'),
)
# Helpers that read a fixed field.
FIXED_READS = {"pageField(j)": "page"}
FLAGS = {"kTouch": "touch", "kAnyRevision": "any", "kHome": "home"}
WORD = re.compile(r"`([A-Za-z][A-Za-z0-9]*)`")


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def block(text, open_at):
    """The text from the brace at `open_at` to its matching brace."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[open_at : i + 1]
    raise ValueError("unbalanced braces")


def app_kinds(source):
    """Kind name -> (fields read, taken flags) for every struct of Shell::EventKinds with a kName."""
    start = source.find("struct Shell::EventKinds {")
    if start < 0:
        raise ValueError(f"{EVENTS}: no struct Shell::EventKinds")
    body = block(source, source.index("{", start))
    kinds = {}
    for m in re.finditer(r"\n    struct (\w+) \{", body):
        struct = block(body, m.end() - 1)
        name = re.search(r'kName = "(\w+)"', struct)
        if not name:
            continue
        fields = set()
        for pattern in FIELD_READS:
            fields.update(pattern.findall(struct))
        for call, field in FIXED_READS.items():
            if call in struct:
                fields.add(field)
        flags = {word for flag, word in FLAGS.items() if re.search(flag + r" = true", struct)}
        kinds[name.group(1)] = (fields, flags)
    return kinds


def table_rows(text, start_marker, end_marker):
    start = text.find(start_marker)
    end = text.find(end_marker)
    if start < 0 or end < start:
        raise ValueError(f"{SCHEMA}: no table between '{start_marker}' and '{end_marker}'")
    rows = []
    for line in text[start:end].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue
        rows.append(cells)
    return rows


def schema_kinds(text):
    """Kind name -> (fields, taken flags) from the schema's events table."""
    kinds = {}
    for cells in table_rows(text, "<!-- events", "<!-- end of events -->"):
        name = WORD.findall(cells[0])[0]
        if name in kinds:
            raise ValueError(f"{SCHEMA}: the event {name} has two rows")
        kinds[name] = (set(WORD.findall(cells[1])), set(cells[2].split()) if len(cells) > 2 else set())
    if not kinds:
        raise ValueError(f"{SCHEMA}: the events table has no rows")
    return kinds


def spelled_keys(span):
    """The keys an object in a code span spells out, `{a, b: what it is, c (a note), d: [{e}]}`."""
    keys, depth, quote = set(), 0, False
    for i, ch in enumerate(span):
        if ch == '"':
            quote = not quote
        if quote:
            continue
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        if depth > 0 and ch in "{,":
            m = re.match(r"\s*([A-Za-z][A-Za-z0-9]*)\s*(?=[:,}(])", span[i + 1 :])
            if m:
                keys.add(m.group(1))
    return keys


def described_fields(text):
    """Every field name a snapshot may hold: the key columns of the tables before the events, drawn or
    not, and the keys their code spans spell out."""
    fields = set()
    for line in text[: text.find("## Events")].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] in ("key", "kind") or set(cells[0]) <= set("-"):
            continue
        fields.update(WORD.findall(cells[0] if cells[0].startswith("`") else cells[1]))
        for span in re.findall(r"`([^`]+)`", line):
            if "{" in span:
                fields.update(spelled_keys(span))
    return fields


def snapshot_fields(text):
    """The field names the page draws: the key columns of the snapshot's tables (before the events),
    without the rows marked *not drawn*."""
    end = text.find("## Events")
    fields = set()
    for line in text[:end].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] in ("key", "kind") or set(cells[0]) <= set("-"):
            continue
        if "*not drawn*" in line:
            continue
        # The per-kind table has the kind first and the key second.
        key_cell = cells[0] if cells[0].startswith("`") else cells[1]
        fields.update(WORD.findall(key_cell))
    return fields


def top_level_keys(literal):
    """The keys of a JavaScript object literal `{...}`: `key: value` and shorthand `key`."""
    inner = literal[1:-1]
    parts, depth, current, quote = [], 0, "", None
    for ch in inner:
        if quote:
            current += ch
            if ch == quote:
                quote = None
            continue
        if ch in "\"'`":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    keys = set()
    for part in parts:
        m = re.match(r"\s*([A-Za-z_$][\w$]*)\s*(:|$)", part)
        if m:
            keys.add(m.group(1))
    return keys


def added_keys(text, start, end):
    """What is added to the event literal text[start:end] where it is built: the object literals after
    it in `Object.assign(literal, {...})`, and, when a variable holds it, `name.key =`, `name["key"] =`
    and `Object.assign(name, {...})` in the rest of the script."""
    keys = set()

    def literals_after(at):
        while True:
            m = re.match(r"\s*,\s*\{", text[at:])
            if not m:
                return
            literal = block(text, at + m.end() - 1)
            keys.update(top_level_keys(literal))
            at += m.end() - 1 + len(literal)

    if re.search(r"Object\.assign\(\s*$", text[:start]):
        literals_after(end)
    held = re.search(r"\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*$", text[:start])
    if held:
        name = re.escape(held.group(1))
        rest = text[end:]
        keys.update(re.findall(r"\b" + name + r'(?:\.|\[")(\w+)"?\]?\s*=(?!=)', rest))
        for m in re.finditer(r"Object\.assign\(\s*" + name + r"\b", rest):
            literals_after(end + m.end())
    return keys


def page_events(scripts):
    """(script, type, keys besides type and rev) of every event literal the scripts send."""
    sent = []
    for path, text in scripts:
        for m in re.finditer(r'\{\s*type:\s*"(\w+)"', text):
            if m.group(1).startswith(("image/", "application/")):
                continue
            literal = block(text, m.start())
            keys = top_level_keys(literal) | added_keys(text, m.start(), m.start() + len(literal))
            sent.append((path, m.group(1), keys - {"type", "rev"}))
    return sent


# The page's name for the snapshot it shows.
TREE_READ = re.compile(r'\btree(?:\.|\[")([A-Za-z_$][\w$]*)')


def page_reads(field, scripts_text):
    return re.search(r'(\.|\[")' + re.escape(field) + r'\b|\b' + re.escape(field) + r'\s*[,}:]', scripts_text)


def check(root):
    faults = []
    schema_text = read(root, SCHEMA)
    schema = schema_kinds(schema_text)
    app = app_kinds(read(root, EVENTS))
    for name, (fields, flags) in sorted(app.items()):
        if name not in schema:
            faults.append(f"{EVENTS}: the kind {name} has no row in {SCHEMA}")
            continue
        want_fields, want_flags = schema[name]
        if fields != want_fields:
            faults.append(f"{EVENTS}: {name} reads {sorted(fields)}, the schema says {sorted(want_fields)}")
        if flags != want_flags:
            faults.append(f"{EVENTS}: {name} is taken as {sorted(flags)}, the schema says {sorted(want_flags)}")
    for name in sorted(set(schema) - set(app)):
        faults.append(f"{SCHEMA}: the event {name} is no kind of {EVENTS}")

    scripts = [(path, read(root, path)) for path in SCRIPTS]
    sent_kinds = set()
    for path, name, keys in page_events(scripts):
        if name not in schema:
            faults.append(f"{path}: sends the event {name}, which {SCHEMA} does not name")
            continue
        sent_kinds.add(name)
        extra = keys - schema[name][0]
        if extra:
            faults.append(f"{path}: sends {name} with {sorted(extra)}, not fields of it in {SCHEMA}")
    for name in sorted(set(schema) - sent_kinds):
        faults.append(f"{SCHEMA}: the event {name} is sent by none of {', '.join(SCRIPTS)}")

    described = described_fields(schema_text)
    for path, text in scripts:
        for field in sorted(set(TREE_READ.findall(text)) - described):
            faults.append(f"{path}: reads the snapshot field {field}, which {SCHEMA} does not describe")

    all_scripts = "\n".join(text for _, text in scripts)
    for field in sorted(snapshot_fields(schema_text)):
        if not page_reads(field, all_scripts):
            faults.append(f"{SCHEMA}: the snapshot field {field} is read by none of {', '.join(SCRIPTS)}")
    return faults, len(app), len(snapshot_fields(schema_text))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    args = parser.parse_args(argv)
    try:
        faults, kinds, fields = check(args.root)
    except (OSError, ValueError) as e:
        print(f"event schema check: {e}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print(f"event schema check: {len(faults)} difference(s) from {SCHEMA}", file=sys.stderr)
        return 1
    print(f"event schema check: {kinds} event kinds and {fields} snapshot fields agree with {SCHEMA}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
