#!/usr/bin/env python3
"""Lists the accessors of a folder's classes that nothing calls.

An accessor is a non-virtual member function declared in a header of the folder that reads a value
(`T name() const`, `T name()`, `bool isName() const`) or sets one (`void setName(T)`). It counts as
called when its name occurs as a word anywhere else in the repository's C++ sources, tests, benchmarks
and fuzz targets included, outside its own declaration and its out-of-line definition. The test is
textual, so a name shared with anything else counts as called: what the list shows is safe to remove,
though it may miss some. Names that the design documents give in backticks (`--keep-names DIR`: the
Markdown files under DIR) are reported apart and kept.

    unused_accessors.py [--root DIR] [--folder platform/ui] [--keep-names DIR]

Prints one line per uncalled accessor (`header:line Class::name`) and exits 0.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
SKIPPED_DIRS = {"build", ".git", "node_modules"}
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
DEFINITION = re.compile(r"\b\w+::([a-z]\w*)\(")
CLASS = re.compile(r"^\s*(?:class|struct)\s+(?:\w+\s+)?([A-Z]\w*)\b[^;]*$")
# A member function declared on one line: return type, name, parameters, qualifiers, then ";" or "{".
MEMBER = re.compile(
    r"^\s+(?P<ret>(?:const\s+)?[\w:<>,\s\*&]+?[\s\*&])(?P<name>[a-z]\w*)\((?P<params>[^()]*)\)"
    r"\s*(?P<const>const)?\s*(?:noexcept)?\s*(?P<tail>[;{].*|= 0;|override.*|final.*)?$")


def accessors(header_text):
    """(line, class, name) of each accessor the header declares."""
    result = []
    classes = []  # (name, brace depth inside its body)
    pending = None
    depth = 0
    for number, line in enumerate(header_text.splitlines(), 1):
        code = re.sub(r'"(?:\\.|[^"\\])*"', '""', line.split("//")[0])
        m = CLASS.match(code)
        if m and not code.rstrip().endswith(";"):
            pending = m.group(1)
        m = MEMBER.match(code)
        if m and classes and classes[-1][1] == depth:
            accessor = _accessor(m)
            if accessor:
                result.append((number, classes[-1][0], accessor))
        for ch in code:
            if ch == "{":
                depth += 1
                if pending:
                    classes.append((pending, depth))
                    pending = None
            elif ch == "}":
                if classes and classes[-1][1] == depth:
                    classes.pop()
                depth -= 1
    return result


def _accessor(m):
    ret, name, params, tail = m.group("ret").strip(), m.group("name"), m.group("params").strip(), m.group("tail") or ""
    if "virtual" in ret or "override" in tail or "final" in tail or "= 0" in tail:
        return None
    if ret.startswith(("return", "else", "case")) or "operator" in name:
        return None
    words = ret.replace("*", " ").replace("&", " ").split()
    if "static" in words or "friend" in words:
        return None
    getter = params == "" and ret not in ("void", "inline void")
    setter = re.match(r"set[A-Z]", name) is not None and params != "" and "," not in params
    return name if getter or setter else None


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED_DIRS and not d.startswith("."))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def design_names(folder):
    names = set()
    if not folder:
        return names
    for dirpath, _, filenames in os.walk(folder):
        for name in filenames:
            if name.endswith(".md"):
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                    for quoted in re.findall(r"`([^`\n]+)`", f.read()):
                        names.update(re.findall(r"[A-Za-z_]\w*", quoted))
    return names


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here), help="repository root")
    parser.add_argument("--folder", default="platform/ui", help="folder whose headers declare the accessors")
    parser.add_argument("--keep-names", help="folder of Markdown files whose names in backticks are kept")
    args = parser.parse_args(argv)

    folder = os.path.join(args.root, args.folder)
    declared = []
    for name in sorted(os.listdir(folder)):
        if name.endswith((".h", ".hpp")):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for line, klass, member in accessors(f.read()):
                    declared.append((os.path.relpath(path, args.root), line, klass, member))

    wanted = {member for _, _, _, member in declared}
    uses = {member: 0 for member in wanted}
    for path in source_files(args.root):
        with open(path, encoding="utf-8", errors="replace") as f:
            for token in IDENTIFIER.findall(f.read()):
                if token in uses:
                    uses[token] += 1

    # Each declaration and out-of-line definition is one occurrence that is no call.
    own = {}
    for path, _, klass, member in declared:
        own[member] = own.get(member, 0) + 1
    for path in source_files(folder):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for member in DEFINITION.findall(text):
            if member in own:
                own[member] += 1

    kept = design_names(args.keep_names)
    unused = [(p, l, k, m) for p, l, k, m in declared if uses[m] <= own[m]]
    named = [d for d in unused if d[3] in kept]
    for path, line, klass, member in unused:
        if (path, line, klass, member) not in named:
            print(f"{path}:{line} {klass}::{member}")
    if named:
        print("\nkept (named by the design documents):")
        for path, line, klass, member in named:
            print(f"{path}:{line} {klass}::{member}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
