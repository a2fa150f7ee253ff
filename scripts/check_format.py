#!/usr/bin/env python3
"""Fails when a C++ file of the tree is not laid out as .clang-format says.

Fix a reported file with `clang-format -i <file>`. Files are the repository's tracked ones (or, without
git, every .cpp/.h outside build folders and the browser journey's packages).
"""
import argparse
import os
import shutil
import subprocess
import sys

SUFFIXES = (".cpp", ".h")
SKIP_DIRS = {".git", "build", "node_modules"}


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.cpp", "*.h"], check=True,
                             capture_output=True).stdout
        return [f for f in out.decode().split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
            files += [os.path.relpath(os.path.join(folder, n), root) for n in names if n.endswith(SUFFIXES)]
        return sorted(files)


def unformatted(root, files, tool):
    bad = []
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        run = subprocess.run([tool, "--dry-run", "--Werror", "--style=file"] + batch, cwd=root,
                             capture_output=True, text=True)
        if run.returncode == 0:
            continue
        # clang-format names each file it would change in its diagnostics; keep the order of the batch.
        named = {line.split(":", 1)[0] for line in run.stderr.splitlines() if ":" in line}
        bad += [f for f in batch if f in named] or batch
    return bad


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    tool = shutil.which("clang-format") or shutil.which("clang-format-14")
    if not tool:
        print("clang-format is not installed (scripts/install-deps.sh installs it)")
        return 1
    files = tracked_files(root)
    bad = unformatted(root, files, tool)
    for f in bad:
        print(f"not formatted: {f}")
    if bad:
        print(f"{len(bad)} of {len(files)} C++ files differ from .clang-format; run: clang-format -i <file>")
        return 1
    print(f"all {len(files)} C++ files formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
