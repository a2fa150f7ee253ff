#!/usr/bin/env python3
"""Fails when README.md names something the tree does not have, or ARCHITECTURE.md's layer table
misses a CMake target.

README.md, read as its writer's conventions say:
- a `make` command (in a code span or a code line): its target must be a rule of the Makefile, and each
  VAR=value before or after it a variable the code reads;
- a path in a code span or a link: when its first folder is one of the tree's, it exists (up to its
  first placeholder); a path under build/<dir>/ names a program that the CMakeLists.txt of the folder
  it is built in adds; any other path (the data folder's files) has each part named in the code;
- an environment variable ($NAME, or a span of capitals and underscores): read by the code;
- any other word of a code span (a program's command, an option, a setting's key, a file ending), and
  each key of a JSON code line: named in the code;
- a text in double quotes ("Back up now") is a word of the app: an English text of the app's tables
  (an outside site's labels are written in italics instead);
- the fuzz targets' table names exactly the targets of tests/fuzz/fuzz_targets.cmake.
"The code" is every source, script, build and page file of the tree (not the documents, not the
texts tables). Placeholders (<target>, [--option], ...) and shell commands of the system are skipped
in code lines only.

ARCHITECTURE.md: the layer table's targets column names every add_library/add_executable target
outside tests/ and bench/, and no other.

    check_docs.py [--root DIR]

Exit status 0 when both documents hold, 1 with one line per fault otherwise.
"""
import argparse
import json
import os
import re
import sys

SKIPPED_DIRS = {"build", ".git", "node_modules", "corpus", "regressions", "docs"}
CODE_SUFFIXES = (".cpp", ".h", ".sh", ".py", ".mjs", ".js", ".cmake", ".json", ".html", ".css", ".csv", ".txt")
CODE_NAMES = {"Makefile", "CMakeLists.txt", "run"}
# The texts a double-quoted phrase is looked up in.
TEXT_TABLES = ("resources/texts/GUI.en.po", "resources/texts/Localizable.en.po")
WORD_EDGE = r"[A-Za-z0-9_-]"


class Tree:
    def __init__(self, root):
        self.root = root
        parts = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("."))
            for name in sorted(files):
                if name.startswith("check_docs") or name.endswith(".md") or name.endswith(".po"):
                    continue
                if name in CODE_NAMES or name.endswith(CODE_SUFFIXES):
                    try:
                        with open(os.path.join(folder, name), encoding="utf-8") as f:
                            parts.append(f.read())
                    except (UnicodeDecodeError, OSError):
                        continue
        # The CI script lives in a dot folder.
        ci = os.path.join(root, ".ci", "run")
        if os.path.exists(ci):
            with open(ci, encoding="utf-8") as f:
                parts.append(f.read())
        self.code = "\n".join(parts)
        self.tokens = None
        self.texts = set()
        for table in TEXT_TABLES:
            path = os.path.join(root, table)
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    for m in re.finditer(r'^msgstr "((?:[^"\\]|\\.)*)"', f.read(), re.M):
                        self.texts.add(m.group(1).replace('\\"', '"').replace("\\n", "\n"))
        with open(os.path.join(root, "Makefile"), encoding="utf-8") as f:
            makefile = f.read()
        self.make_targets = set(re.findall(r"^([A-Za-z0-9_.-]+)\s*:(?!=)", makefile, re.M))
        for phony in re.findall(r"^\.PHONY:(.*)$", makefile, re.M):
            self.make_targets |= set(phony.split())

    def names(self, word):
        """The code names `word` as a whole (not as part of a longer name)."""
        if self.tokens is None:
            self.tokens = set(re.findall(rf"{WORD_EDGE}+", self.code))
        if re.fullmatch(rf"{WORD_EDGE}+", word):
            return word in self.tokens
        if word not in self.code:
            return False
        return re.search(rf"(?<!{WORD_EDGE}){re.escape(word)}(?!{WORD_EDGE})", self.code) is not None

    def exists(self, path):
        return os.path.exists(os.path.join(self.root, path))


def cmake_targets(root, folder):
    """The add_library/add_executable targets of one folder's CMakeLists.txt."""
    path = os.path.join(root, folder, "CMakeLists.txt")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as f:
        return set(re.findall(r"add_(?:library|executable)\(\s*([A-Za-z0-9_.+-]+)", f.read()))


def programs_built_in(root, folder):
    """The programs whose binaries land in build/<tree>/<folder>: the folder's own, and those another
    folder sends there (RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/<folder>)."""
    found = cmake_targets(root, folder)
    moved = re.compile(r"set_target_properties\(\s*([A-Za-z0-9_.+-]+)\s+PROPERTIES\s+RUNTIME_OUTPUT_DIRECTORY\s+"
                       r"\$\{CMAKE_BINARY_DIR\}/([^\s)]+)\s*\)")
    for here, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and d != "build" and not d.startswith(".")]
        if "CMakeLists.txt" in files:
            with open(os.path.join(here, "CMakeLists.txt"), encoding="utf-8") as f:
                found |= {t for t, out in moved.findall(f.read()) if out.rstrip("/") == folder}
    return found


def product_targets(root):
    """Every target of the product: add_library/add_executable outside tests/, bench/ and build trees."""
    found = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        top = rel.split(os.sep)[0]
        if rel != "." and (top in ("tests", "bench", "build") or top.startswith(".")):
            dirs[:] = []
            continue
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
        if "CMakeLists.txt" in files:
            for t in cmake_targets(root, rel):
                found[t] = "CMakeLists.txt" if rel == "." else rel + "/CMakeLists.txt"
    return found


class ReadmeCheck:
    def __init__(self, tree, readme="README.md"):
        self.tree = tree
        self.readme = readme
        self.faults = []

    def fault(self, line, what):
        self.faults.append(f"{self.readme}:{line}: {what}")

    # --- the kinds of names

    def check_env(self, line, name):
        if not self.tree.names(name):
            self.fault(line, f"environment variable {name} is read nowhere in the code")

    def check_make(self, line, words):
        """`words` from "make" on."""
        targets = []
        for w in words[1:]:
            if "=" in w:
                self.check_env(line, w.split("=", 1)[0])
            elif not w.startswith("-"):
                targets.append(w)
        for t in targets or ["all"][:0]:
            if t not in self.tree.make_targets:
                self.fault(line, f"make {t}: the Makefile has no such target")

    def check_path(self, line, path):
        path = path.rstrip("/")
        m = re.match(r"^\$\{?([A-Z][A-Z0-9_]*)\}?/?(.*)$", path)
        if m:
            self.check_env(line, m.group(1))
            path = m.group(2)
            if not path:
                return
            return self.check_data_path(line, path)
        if path.startswith("~/"):
            return self.check_data_path(line, path[2:])
        if self.tree.exists(path):
            return
        literal = re.split(r"<[^>]*>", path)[0].rstrip("/")
        if path.startswith("build/"):
            parts = path.split("/")
            if len(parts) < 2 or not self.tree.names("build/" + parts[1]):
                self.fault(line, f"{path}: no build folder build/{parts[1] if len(parts) > 1 else ''} in the code")
                return
            inner = parts[2:]
            if inner and "<" not in path:
                folder, program = "/".join(inner[:-1]), inner[-1]
                if not self.tree.exists(folder) or program not in programs_built_in(self.tree.root, folder):
                    self.fault(line, f"{path}: {folder or '.'}/CMakeLists.txt adds no program {program}")
                return
            return self.check_data_path(line, "/".join(inner))
        if os.path.isdir(os.path.join(self.tree.root, path.split("/")[0])):
            # A path of the tree: it, or the folder before its placeholder, is there.
            if literal == path or not literal or not self.tree.exists(literal):
                self.fault(line, f"{path} is not in the tree")
            return
        self.check_data_path(line, path)

    def check_data_path(self, line, path):
        """A path outside the tree (the data folder's, a build folder's): each part named in the code."""
        for part in path.split("/"):
            part = re.sub(r"<[^>]*>", "", part).strip()
            if not part or part in (".", ".."):
                continue
            if not self.tree.names(part):
                self.fault(line, f"{path}: the code names no {part}")

    def check_word(self, line, word):
        word = word.strip(".,;:")
        if not word or re.fullmatch(r"<[^>]*>|\[.*\]|[A-Z]|\.\.\.|…", word):
            return
        if re.fullmatch(r"\$\{?[A-Z][A-Z0-9_]*\}?", word):
            return self.check_env(line, word.strip("${}"))
        if re.fullmatch(r"[A-Z][A-Z0-9]*(_[A-Z0-9]+)+|[A-Z]{3,}", word):
            return self.check_env(line, word)
        if not self.tree.names(word):
            self.fault(line, f"`{word}` is named nowhere in the code")

    # --- the document's parts

    def check_span(self, line, span):
        span = re.sub(r"<[^>]*>", "<x>", span.strip())
        words = span.split()
        if not words:
            return
        while words and re.fullmatch(r"[A-Z][A-Z0-9_]*=\S*", words[0]):
            self.check_env(line, words[0].split("=", 1)[0])
            words = words[1:]
        if words and words[0] == "make":
            return self.check_make(line, words)
        if "://" in span:
            return self.check_url(line, span)
        if re.fullmatch(r'"[a-z_]+"', span):
            return self.check_word(line, span.strip('"'))
        if len(words) == 1 and ("/" in span or span.startswith("$")):
            return self.check_path(line, span)
        for w in words:
            w = w.strip("[]")
            if "/" in w and not w.startswith("<"):
                self.check_path(line, w)
            else:
                self.check_word(line, w)

    def check_url(self, line, url):
        m = re.match(r"^([a-z]+)://([^/\s]*)(/\S*)?$", url)
        if not m:
            return self.fault(line, f"{url}: no address")
        scheme, host, path = m.group(1), m.group(2), m.group(3) or ""
        if scheme not in ("http", "https"):
            if not self.tree.names(url) and url not in self.tree.code:
                self.fault(line, f"{url}: the code knows no such link")
            return
        if host.startswith("127.0.0.1"):
            port = host.partition(":")[2]
            if port and port != "<port>" and not self.tree.names(port):
                self.fault(line, f"{url}: the code names no port {port}")
            bare = path.split("?")[0]
            if bare and bare != "/" and bare not in self.tree.code:
                self.fault(line, f"{url}: the code serves no {bare}")

    def check_code_line(self, line, text):
        text = text.split(" #", 1)[0].strip()
        if not text:
            return
        if text.startswith("{"):
            try:
                value = json.loads(text)
            except ValueError:
                return self.fault(line, f"{text}: not JSON")
            for key in value if isinstance(value, dict) else []:
                self.check_word(line, key)
            return
        words = text.split()
        while words and re.fullmatch(r"[A-Z][A-Z0-9_]*=\S*", words[0]):
            self.check_env(line, words[0].split("=", 1)[0])
            words = words[1:]
        if words and words[0] == "make":
            self.check_make(line, words)
        elif words and (words[0].startswith("build/") or words[0].startswith("./")):
            self.check_path(line, words[0].lstrip("./") if words[0].startswith("./") else words[0])

    def check_quoted(self, line, text):
        if text.startswith("."):
            return self.check_word(line, text)
        if not re.match(r"[A-Za-z0-9]", text):
            return
        if text not in self.tree.texts:
            self.fault(line, f'"{text}" is no English text of the app')

    def check(self, text):
        lines = text.split("\n")
        in_code = False
        fuzz_names = set()
        paragraph = []  # (line number, prose) of the paragraph read so far: a label may span lines

        def end_paragraph():
            if paragraph:
                joined = " ".join(p for _, p in paragraph)
                for quoted in re.findall(r'"([^"]+)"', joined):
                    self.check_quoted(paragraph[0][0], re.sub(r"\s+", " ", quoted))
                paragraph.clear()

        for number, raw in enumerate(lines, 1):
            previous = lines[number - 2] if number > 1 else ""
            code = raw.startswith("    ") and (in_code or not previous.strip()) and not raw.lstrip().startswith("- ")
            if code:
                end_paragraph()
                in_code = True
                self.check_code_line(number, raw)
                continue
            in_code = False if raw.strip() else in_code
            if not raw.strip() or raw.startswith("#") or raw.startswith("|") or re.match(r"\s*(- |\d+\. )", raw):
                end_paragraph()
            for span in re.findall(r"`([^`]+)`", raw):
                self.check_span(number, span)
            if raw.startswith("| `"):
                fuzz_names |= set(re.findall(r"`([a-z0-9_]+)`", raw.split("|")[1]))
            prose = re.sub(r"`[^`]*`", "", raw)
            for target in re.findall(r"\]\(([^)]+)\)", prose):
                if "://" not in target and not self.tree.exists(target.split("#")[0]):
                    self.fault(number, f"link to {target}, which is not in the tree")
            paragraph.append((number, re.sub(r"\]\([^)]*\)", "]", prose)))
        end_paragraph()
        self.check_fuzz_table(fuzz_names)

    def check_fuzz_table(self, named):
        path = os.path.join(self.tree.root, "tests/fuzz/fuzz_targets.cmake")
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            m = re.search(r"set\(KITLIST_FUZZ_TARGETS([^)]*)\)", f.read())
        if not m:
            return self.fault(0, "tests/fuzz/fuzz_targets.cmake lists no KITLIST_FUZZ_TARGETS")
        built = set(m.group(1).split())
        for t in sorted(built - named):
            self.fault(0, f"the fuzz targets' table misses {t}")
        for t in sorted(named - built):
            self.fault(0, f"the fuzz targets' table names {t}, which tests/fuzz/fuzz_targets.cmake does not build")


def check_architecture(root, document="ARCHITECTURE.md"):
    with open(os.path.join(root, document), encoding="utf-8") as f:
        text = f.read()
    start, end = text.find("<!-- layers"), text.find("<!-- end of layers -->")
    if start < 0 or end < start:
        return [f"{document}: no layer table"]
    listed = set()
    for line in text[start:end].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 3 and cells[0].startswith("`"):
            listed |= set(re.findall(r"`([^`]+)`", cells[1]))
    faults = []
    targets = product_targets(root)
    for t in sorted(set(targets) - listed):
        faults.append(f"{document}: the layer table misses the target {t} ({targets[t]})")
    for t in sorted(listed - set(targets)):
        faults.append(f"{document}: the layer table names the target {t}, which no CMakeLists.txt adds")
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    args = parser.parse_args(argv)
    tree = Tree(args.root)
    readme = ReadmeCheck(tree)
    with open(os.path.join(args.root, "README.md"), encoding="utf-8") as f:
        readme.check(f.read())
    faults = readme.faults + check_architecture(args.root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main())
