#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder that its own folder may not reach.

The rule is the layer table in ARCHITECTURE.md (between "<!-- layers" and "<!-- end of layers -->"):
each row names a folder and, in its last cell, the folders it may include (cells between, such as
the targets, are not read); a folder reaches its own headers, those of its row and everything those
reach. A file belongs to the deepest folder of the table that holds it.
A row may instead name a library made of some files of a folder: its first cell is the library's name
followed by those files (paths without their suffix, in backticks); those files then belong to that
row, not to their folder.
Only `#include "..."` lines are read; tests/, bench/ and build trees are not checked.

    check_includes.py [--root DIR] [--table FILE]

Exit status 0 when every include is allowed, 1 with one line per fault otherwise.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
SKIPPED_TOP = {"tests", "bench", "build", "resources", "scripts", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The first cell and the last; cells between them (the targets) are not read here.
ROW = re.compile(r"^\|\s*(`[^|]+)\|(?:[^|]*\|)*([^|]*)\|\s*$")


def read_table(path):
    """The folder -> directly allowed folders map of the table, in its order, and the file (path
    without suffix) -> row map of the rows that name files."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("<!-- layers")
    end = text.find("<!-- end of layers -->")
    if start < 0 or end < start:
        raise ValueError(f"{path}: no layer table (between '<!-- layers' and '<!-- end of layers -->')")
    table = {}
    members = {}
    for line in text[start:end].splitlines():
        m = ROW.match(line.strip())
        if not m:
            continue
        names = re.findall(r"`([^`]+)`", m.group(1))
        folder = names[0].strip("/")
        if folder in table:
            raise ValueError(f"{path}: {folder} has two rows")
        for member in names[1:]:
            member = member.strip("/")
            if member in members:
                raise ValueError(f"{path}: {member} is named by two rows")
            members[member] = folder
        table[folder] = re.findall(r"`([^`]+)`", m.group(2))
    if not table:
        raise ValueError(f"{path}: the layer table has no rows")
    for folder, below in table.items():
        for b in below:
            if b not in table:
                raise ValueError(f"{path}: {folder} may include {b}, which has no row")
    return table, members


def reachable(table):
    """Folder -> every folder it may include (itself too). Fails on a cycle: two layers above each other."""
    done = {}

    def visit(folder, path):
        if folder in done:
            return done[folder]
        if folder in path:
            raise ValueError("the layer table has a cycle: " + " -> ".join(path + [folder]))
        result = {folder}
        for b in table[folder]:
            result |= visit(b, path + [folder])
        done[folder] = result
        return result

    for folder in table:
        visit(folder, [])
    return done


def owner(path, folders, members=None):
    """The row of a file that a row names, else the deepest table folder holding the
    repository-relative `path`, or None."""
    if members:
        stem = os.path.splitext(path)[0]
        if stem in members:
            return members[stem]
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def source_files(root):
    for top in sorted(os.listdir(root)):
        full = os.path.join(root, top)
        if top in SKIPPED_TOP or top.startswith(".") or not os.path.isdir(full):
            continue
        for dirpath, dirnames, filenames in os.walk(full):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check(root, table_path):
    table, members = read_table(table_path)
    allowed = reachable(table)
    faults = []
    for rel in source_files(root):
        folder = owner(rel, table, members)
        if folder is None:
            faults.append(f"{rel}: its folder has no row in the layer table")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            included = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            here = os.path.dirname(rel)
            beside = os.path.normpath(os.path.join(here, included)).replace(os.sep, "/")
            if "/" not in included or (included.startswith(".") and os.path.exists(os.path.join(root, beside))):
                target = beside  # a header next to the file (or found relative to it)
            else:
                target = os.path.normpath(included).replace(os.sep, "/")
            if target.startswith("../"):
                faults.append(f"{rel}:{line}: \"{included}\" points outside the repository")
                continue
            target_folder = owner(target, table, members)
            if target_folder is None:
                faults.append(f"{rel}:{line}: \"{included}\" is in no folder of the layer table")
            elif target_folder not in allowed[folder]:
                faults.append(f"{rel}:{line}: {folder} may not include \"{included}\" ({target_folder} is not below it)")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here), help="repository root")
    parser.add_argument("--table", help="file with the layer table (default: ROOT/ARCHITECTURE.md)")
    args = parser.parse_args(argv)
    table = args.table or os.path.join(args.root, "ARCHITECTURE.md")
    try:
        faults = check(args.root, table)
    except (OSError, ValueError) as e:
        print(f"include check: {e}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print(f"include check: {len(faults)} include(s) break the layers of {table}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
