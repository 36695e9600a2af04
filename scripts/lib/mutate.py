"""Plants the faults of scripts/mutations.txt one at a time and runs the tests.

For each fault: the file's exact text is replaced, the build folder rebuilt
(make rebuilds only what depends on the file), the fault's tests run with
ctest, and the file written back as it was, whatever happens (an error,
Ctrl-C, SIGTERM). Before the first fault every test runs on the unchanged
tree, so a test that fails anyway cannot pass for a catch. A fault is caught
when at least one test fails; it survives when all pass; one that does not
build is an error in the list.

While a fault is in place its file's original text is also kept in
<build>/mutate-pending.json; a run killed outright (SIGKILL, a power cut) is
put right by the next run before it starts.

Run through scripts/mutate; see docs/robustness.md.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

FIELDS = ("name", "file", "find", "replace", "what", "tests")
REQUIRED = ("name", "file", "find", "replace", "what")


class ListError(Exception):
    pass


def parse_list(path):
    """Reads the records: 'key: value' lines, a record per blank-line-separated
    block, '#' lines are comments. A value given as '|' is the indented block
    of lines after it, four spaces of indentation removed."""
    records = []
    current = {}
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        number = i + 1
        i += 1
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                records.append(current)
                current = {}
            continue
        match = re.match(r"([a-z]+):(?: (.*))?$", line)
        if not match or match.group(1) not in FIELDS:
            raise ListError(f"{path}:{number}: not a 'field: value' line of {', '.join(FIELDS)}")
        key, value = match.group(1), match.group(2) or ""
        if key in current:
            raise ListError(f"{path}:{number}: '{key}' given twice in one record")
        if value == "|":
            block = []
            while i < len(lines) and lines[i].startswith("    "):
                block.append(lines[i][4:])
                i += 1
            value = "\n".join(block)
        current[key] = value
        current.setdefault("line", number)
    if current:
        records.append(current)
    names = set()
    for record in records:
        where = f"{path}:{record['line']}"
        for key in REQUIRED:
            if not record.get(key):
                raise ListError(f"{where}: the record has no '{key}'")
        if record["name"] in names:
            raise ListError(f"{where}: the name '{record['name']}' is used twice")
        names.add(record["name"])
        if record["find"] == record["replace"]:
            raise ListError(f"{where}: '{record['name']}' replaces its text with itself")
    return records


def check_applicable(root, record):
    """The fault's file exists and holds its text exactly once."""
    path = os.path.join(root, record["file"])
    if not os.path.isfile(path):
        raise ListError(f"{record['name']}: the file {record['file']} does not exist "
                        "(moved? fix its 'file' field in scripts/mutations.txt)")
    count = open(path, encoding="utf-8").read().count(record["find"])
    if count != 1:
        raise ListError(f"{record['name']}: its text is found {count} times in {record['file']}, "
                        "not exactly once")


def fits_the_tree(root, records):
    """Whether every fault applies; says which does not."""
    try:
        for record in records:
            check_applicable(root, record)
    except ListError as error:
        print(f"mutate: {error}", file=sys.stderr)
        return False
    return True


class PlantedFault:
    """Puts a fault into its file and takes it out again, also on signals."""

    def __init__(self, root, journal, record):
        self.path = os.path.join(root, record["file"])
        self.journal = journal
        self.record = record
        self.original = None

    def __enter__(self):
        self.original = open(self.path, encoding="utf-8").read()
        with open(self.journal, "w", encoding="utf-8") as out:
            json.dump({"file": self.path, "original": self.original,
                       "mutant": self.mutant()}, out)
        self._write(self.mutant())
        return self

    def mutant(self):
        return self.original.replace(self.record["find"], self.record["replace"], 1)

    def __exit__(self, *exception):
        # The restored file is newer than what the fault's build made, so the
        # next build compiles it again.
        self._write(self.original)
        os.remove(self.journal)
        return False

    def _write(self, text):
        directory = os.path.dirname(self.path)
        handle, temporary = tempfile.mkstemp(dir=directory, prefix=".mutate-")
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(text)
        shutil.copymode(self.path, temporary)
        os.replace(temporary, self.path)


def recover(journal):
    """Puts back a file a killed run left with its fault in it."""
    if not os.path.exists(journal):
        return
    with open(journal, encoding="utf-8") as source:
        pending = json.load(source)
    current = open(pending["file"], encoding="utf-8").read()
    if current == pending["mutant"]:
        with open(pending["file"], "w", encoding="utf-8") as out:
            out.write(pending["original"])
        print(f"mutate: put back {pending['file']}, left with a fault in it by a run that was killed")
    elif current != pending["original"]:
        print(f"mutate: {pending['file']} has changed since a killed run planted a fault in it; "
              "left as it is")
    os.remove(journal)


def build(build_dir, jobs, log):
    command = ["cmake", "--build", build_dir, "-j", str(jobs)]
    with open(log, "w", encoding="utf-8") as out:
        return subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode == 0


def run_tests(build_dir, tests, jobs, timeout, junit):
    """Runs the tests; returns the names of those that failed, or None when
    ctest itself could not run them (no test matched, say)."""
    if os.path.exists(junit):
        os.remove(junit)
    # A planted fault's formatting says nothing about the tests.
    command = ["ctest", "--test-dir", build_dir, "-j", str(jobs), "--timeout", str(timeout),
               "--output-junit", junit, "--no-tests=error", "-E", r"^source\.clang_format$"]
    if tests:
        command += ["-R", tests]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if not os.path.exists(junit):
        return None, result.stdout
    failed = []
    ran = 0
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        ran += 1
        # A skipped test ("notrun", "disabled") neither catches nor fails.
        if case.get("status") == "fail" or case.find("failure") is not None:
            failed.append(case.get("name").split("  # ")[0])
    if ran == 0:
        return None, result.stdout
    return failed, result.stdout


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(
        prog="scripts/mutate",
        description="Plant each fault of scripts/mutations.txt in turn, rebuild, run its tests, "
                    "put the file back, and say whether a test caught it.")
    parser.add_argument("names", nargs="*", metavar="NAME", help="only these faults")
    parser.add_argument("--list", action="store_true", help="list the faults and exit")
    parser.add_argument("--check", action="store_true",
                        help="only check that every fault's file and text are in the tree")
    parser.add_argument("--build-dir", default=os.path.join(root, "build", "default"),
                        help="the configured build folder to rebuild (default build/default)")
    parser.add_argument("--faults", default=os.path.join(root, "scripts", "mutations.txt"),
                        help="the list of faults")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=int, default=120, help="seconds per test")
    parser.add_argument("--no-baseline", action="store_true",
                        help="skip the run of the tests on the unchanged tree")
    options = parser.parse_args()

    try:
        records = parse_list(options.faults)
    except (ListError, OSError) as error:
        print(f"mutate: {error}", file=sys.stderr)
        return 2
    if options.list:
        for record in records:
            print(f"{record['name']:34} {record['file']}: {record['what']}")
        return 0
    known = {record["name"] for record in records}
    unknown = [name for name in options.names if name not in known]
    if unknown:
        print(f"mutate: no fault named {', '.join(unknown)} (scripts/mutate --list names them)",
              file=sys.stderr)
        return 2
    chosen = [r for r in records if not options.names or r["name"] in options.names]

    if options.check:
        if not fits_the_tree(root, chosen):
            return 2
        print(f"{len(chosen)} faults fit the tree")
        return 0

    build_dir = os.path.abspath(options.build_dir)
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        print(f"mutate: {build_dir} is not a configured build folder "
              "(cmake --preset default makes build/default)", file=sys.stderr)
        return 2
    journal = os.path.join(build_dir, "mutate-pending.json")
    recover(journal)
    if not fits_the_tree(root, chosen):
        return 2

    # Signals end the run through the exception, so the planted fault goes.
    def interrupted(number, frame):
        raise KeyboardInterrupt(f"signal {number}")
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, interrupted)

    log = os.path.join(build_dir, "mutate-build.log")
    junit = os.path.join(build_dir, "mutate-tests.xml")
    started = time.monotonic()
    if not options.no_baseline:
        print("mutate: every test on the unchanged tree first", flush=True)
        if not build(build_dir, options.jobs, log):
            print(f"mutate: the unchanged tree does not build; see {log}", file=sys.stderr)
            return 2
        failed, output = run_tests(build_dir, "", options.jobs, options.timeout, junit)
        if failed is None or failed:
            print(output[-3000:], file=sys.stderr)
            print(f"mutate: the tests do not pass on the unchanged tree: {', '.join(failed or [])}",
                  file=sys.stderr)
            return 2

    caught = survived = errors = 0
    try:
        for record in chosen:
            begun = time.monotonic()
            with PlantedFault(root, journal, record):
                built = build(build_dir, options.jobs, log)
                if built:
                    failed, output = run_tests(build_dir, record.get("tests", ""), options.jobs,
                                               options.timeout, junit)
            seconds = f"{time.monotonic() - begun:5.0f} s"
            if not built:
                errors += 1
                kept = log + "." + record["name"]
                shutil.copyfile(log, kept)
                print(f"ERROR     {record['name']:34} {seconds}  does not build; see {kept}")
            elif failed is None:
                errors += 1
                print(f"ERROR     {record['name']:34} {seconds}  no test ran: "
                      f"'{record.get('tests', '')}' matches none")
            elif failed:
                caught += 1
                more = f" (+{len(failed) - 1} more)" if len(failed) > 1 else ""
                print(f"caught    {record['name']:34} {seconds}  by {failed[0]}{more}")
            else:
                survived += 1
                print(f"SURVIVED  {record['name']:34} {seconds}  {record['file']}: "
                      f"{record['what']}")
            sys.stdout.flush()
    except KeyboardInterrupt:
        print("mutate: interrupted; the file is as it was", file=sys.stderr)
        build(build_dir, options.jobs, log)
        return 130
    # Leave the build folder built from the unchanged tree.
    build(build_dir, options.jobs, log)
    minutes = (time.monotonic() - started) / 60
    print(f"{len(chosen)} faults: {caught} caught, {survived} survived"
          + (f", {errors} errors" if errors else "") + f" ({minutes:.1f} min)")
    return 0 if survived == 0 and errors == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
