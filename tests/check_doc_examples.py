#!/usr/bin/env python3
"""Runs the mphost examples shown in README.md and docs/*.md and compares their
output with what the page shows.

An example is a fenced block whose first line is "$ mphost ARGUMENTS"; the
rest of the block is the output. Examples run in a scratch folder in which
build/default/Quorvale.so is the library under test, each --extra PATH=FILE
puts FILE at PATH, and docs/ exists, so the paths in the pages work as
written. A file an example writes into docs/ must
equal the repository's copy, so a page's picture shows what mphost makes
today."""
import argparse
import filecmp
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```[^\n]*\n(.*?)^```", re.M | re.S)


def examples(root):
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    for page in pages:
        for block in FENCE.findall(page.read_text(encoding="utf-8")):
            lines = block.splitlines()
            if lines and lines[0].startswith("$ mphost "):
                yield page.relative_to(root), lines[0][2:], lines[1:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mphost", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--extra", action="append", default=[],
                        help="PATH=FILE: another library the pages use, at PATH in the build folder")
    options = parser.parse_args()
    root = pathlib.Path(options.root)
    failures = 0
    count = 0
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        (scratch / "build" / "default").mkdir(parents=True)
        (scratch / "docs").mkdir()
        os.symlink(os.path.abspath(options.library), scratch / "build/default/Quorvale.so")
        for extra in options.extra:
            path, _, file = extra.partition("=")
            (scratch / path).parent.mkdir(parents=True, exist_ok=True)
            os.symlink(os.path.abspath(file), scratch / path)
        for page, command, expected in examples(root):
            count += 1
            arguments = shlex.split(command)[1:]
            done = subprocess.run([os.path.abspath(options.mphost)] + arguments, cwd=scratch,
                                  capture_output=True, text=True)
            shown = [line.rstrip() for line in expected]
            printed = [line.rstrip() for line in done.stdout.splitlines()]
            if done.returncode != 0 or printed != shown:
                failures += 1
                print(f"{page}: '{command}' exited {done.returncode}; it printed:")
                print(done.stdout + done.stderr)
                print("the page shows:")
                print("\n".join(expected))
        for written in sorted((scratch / "docs").iterdir()):
            kept = root / "docs" / written.name
            if not kept.exists() or not filecmp.cmp(written, kept, shallow=False):
                failures += 1
                print(f"docs/{written.name} differs from what the examples write now")
    if count == 0:
        print("no mphost examples found")
        return 1
    print(f"{count} examples, {failures} failing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
