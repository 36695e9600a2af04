"""Plants the faults of scripts/mutations.txt one at a time and runs the tests.

For each fault: the file's exact text is replaced, the build folder rebuilt
(make rebuilds only what depends on the file), the fault's tests run with
ctest, and the file written back as it was, whatever happens (an error,
Ctrl-C, SIGTERM). Before the first fault every test runs on the unchanged
tree, so a test that fails anyway cannot pass for a catch. A fault is caught
when at least one test fails; it survives when all pass; one that does not
build is an error in the list.

With --generate A..B the faults are not the list's but made by rule on the
lines the commit range changed (scripts/lib/mutgen.py): a seed orders them,
the first N that build are tried, each against the tests of its folder, and
one that does not build is reported apart and not counted.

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
    """Puts a fault into its file and takes it out again, also on signals.
    make_mutant turns the file's text into the text with the fault."""

    def __init__(self, path, journal, make_mutant):
        self.path = path
        self.journal = journal
        self.make_mutant = make_mutant
        self.original = None

    def __enter__(self):
        self.original = open(self.path, encoding="utf-8").read()
        mutant = self.make_mutant(self.original)
        with open(self.journal, "w", encoding="utf-8") as out:
            json.dump({"file": self.path, "original": self.original, "mutant": mutant}, out)
        self._write(mutant)
        return self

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


def planted_record(root, journal, record):
    """A fault of the list: its text replaced once."""
    return PlantedFault(os.path.join(root, record["file"]), journal,
                        lambda text: text.replace(record["find"], record["replace"], 1))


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


# ---- faults generated by rule (--generate) ----------------------------------

def compiled_sources(root, build_dir):
    """The files of the tree the build compiles, from the compiler's
    dependency files: a file no build of this folder reads (a Windows-only
    source on Linux) cannot be caught by its tests."""
    found = set()
    for folder, _, files in os.walk(build_dir):
        for name in files:
            if not name.endswith(".o.d"):
                continue
            path = os.path.join(folder, name)
            # The compiler ran in the folder that holds CMakeFiles/.
            base = path[:path.rfind(os.sep + "CMakeFiles" + os.sep)] if \
                (os.sep + "CMakeFiles" + os.sep) in path else folder
            text = open(path, encoding="utf-8", errors="replace").read()
            for dependency in text.replace("\\\n", " ").split():
                if dependency.endswith(":"):
                    continue
                full = os.path.normpath(os.path.join(base, dependency))
                relative = os.path.relpath(full, root)
                if not relative.startswith(".."):
                    found.add(relative.replace(os.sep, "/"))
    return found


def test_commands(build_dir):
    """{test name: its command line} of the build folder's tests."""
    result = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    tests = {}
    for test in json.loads(result.stdout or "{}").get("tests", []):
        tests[test["name"]] = test.get("command", [])
    return tests


def _runs_program(command, programs):
    return any(os.path.basename(part.split("=")[-1]) in programs for part in command)


# Which tests can see a fault in a folder. A test sees it when the folder's
# code is linked into its program, or runs inside a program it starts (every
# test that names mphost on its command line, the test programs that run
# mphost themselves, and the SDK's tests, which install the build and run
# the mphost they installed), or is part of an LV2 bundle it loads. A folder
# not listed here (the framework's core, the module, host/core) is in every
# program: its faults run every test.
MPHOST_USERS = ("mphost", "host_tests", "validate_tests", "lv2_tests")
BUNDLE_USERS = ("lv2_tests", "validate_tests")
FOLDER_TESTS = (
    # (folder, the programs that hold its code, whether tests of an LV2
    # bundle or of the installed SDK see it)
    ("host/cli/", MPHOST_USERS, False),
    ("host/validate/", MPHOST_USERS, False),
    ("host/run/", MPHOST_USERS + ("run_report_tests", "run_tests", "run_file_tests"), False),
    ("host/lv2/", MPHOST_USERS + BUNDLE_USERS + ("lv2_generator_tests",), True),
    ("framework/lv2/", MPHOST_USERS + BUNDLE_USERS, True),
    ("framework/testing/", ("framework_tests", "lv2_tests", "panner_tests", "interval_tests"),
     False),
)


def tests_for(path, tests):
    """The ctest names of the tests that can catch a fault in path (None:
    every test)."""
    for folder, programs, lv2 in FOLDER_TESTS:
        if path.startswith(folder):
            chosen = [name for name, command in tests.items()
                      if _runs_program(command, programs)
                      or (folder.startswith("host/") and name.startswith("sdk."))
                      or (lv2 and "lv2" in name.lower())]
            return sorted(chosen)
    return None


def names_regex(names):
    """A ctest regular expression matching exactly these test names."""
    def escape(name):
        return "".join("\\" + c if c in ".[]()*+?^$|\\" else c for c in name)
    return "^(" + "|".join(escape(name) for name in names) + ")$"


def folder_of(path):
    return os.path.dirname(path)


def run_generated(options, root, build_dir, journal, log, junit):
    """Plants the generated faults in the seed's order until the sample's
    count of them has built, and reports each, the score by folder and the
    survivors."""
    import mutgen

    operators = options.operators.split(",") if options.operators else list(mutgen.OPERATORS)
    unknown = [name for name in operators if name not in mutgen.OPERATORS]
    if unknown:
        print(f"mutate: no operator {', '.join(unknown)} (of {', '.join(mutgen.OPERATORS)})",
              file=sys.stderr)
        return 2
    compiled = compiled_sources(root, build_dir)
    try:
        mutants = mutgen.generate(root, options.generate, operators, compiled or None)
    except ValueError as error:
        print(f"mutate: {error}", file=sys.stderr)
        return 2
    order = mutgen.shuffled(mutants, options.seed)
    if options.list:
        for mutant in order:
            print(f"{mutant.file}:{mutant.line}  {mutant.operator:10}  {mutant.change()}")
        return 0
    print(f"mutate: {len(mutants)} faults on the lines {options.generate} changed; "
          f"{options.sample} of them that build, in the order of seed {options.seed}",
          flush=True)
    tests = test_commands(build_dir)

    results = []  # (mutant, "caught" | "survived" | "unbuilt" | "error", detail)
    counted = 0
    # Faults that do not build are not counted; give up after three times
    # the sample.
    for mutant in order[:options.sample * 3]:
        if counted == options.sample:
            break
        begun = time.monotonic()
        chosen = tests_for(mutant.file, tests)
        with PlantedFault(os.path.join(root, mutant.file), journal, mutant.apply):
            built = build(build_dir, options.jobs, log)
            if built:
                failed, output = run_tests(build_dir, names_regex(chosen) if chosen else "",
                                           options.jobs, options.timeout, junit)
        seconds = f"{time.monotonic() - begun:5.0f} s"
        where = f"{mutant.file}:{mutant.line}"
        if not built:
            results.append((mutant, "unbuilt", ""))
            print(f"no build  {where:44} {mutant.operator:10} {seconds}  {mutant.change()}")
        elif failed is None:
            results.append((mutant, "error", ""))
            print(f"ERROR     {where:44} {mutant.operator:10} {seconds}  no test ran")
        elif failed:
            counted += 1
            more = f" (+{len(failed) - 1} more)" if len(failed) > 1 else ""
            results.append((mutant, "caught", failed[0]))
            print(f"caught    {where:44} {mutant.operator:10} {seconds}  {mutant.change()}  "
                  f"by {failed[0]}{more}")
        else:
            counted += 1
            results.append((mutant, "survived", ""))
            print(f"SURVIVED  {where:44} {mutant.operator:10} {seconds}  {mutant.change()}")
        sys.stdout.flush()
    return report_generated(results)


def report_generated(results):
    """The score by folder, the survivors and the count line; the exit
    status."""
    folders = {}
    for mutant, outcome, _ in results:
        folders.setdefault(folder_of(mutant.file), {}).setdefault(outcome, 0)
        folders[folder_of(mutant.file)][outcome] += 1
    print("\nscore by folder (faults that do not build are not counted):")
    print(f"  {'folder':28} {'caught':>6} {'survived':>8} {'score':>6} {'no build':>8}")
    for folder in sorted(folders):
        counts = folders[folder]
        caught, survived = counts.get("caught", 0), counts.get("survived", 0)
        score = f"{100 * caught / (caught + survived):5.0f}%" if caught + survived else "    -"
        print(f"  {folder:28} {caught:6} {survived:8} {score:>6} {counts.get('unbuilt', 0):8}")
    survivors = [mutant for mutant, outcome, _ in results if outcome == "survived"]
    if survivors:
        print("\nsurvivors:")
        for mutant in survivors:
            print(f"  {mutant.file}:{mutant.line}  {mutant.operator:10}  {mutant.change()}")
    caught = sum(1 for _, outcome, _ in results if outcome == "caught")
    unbuilt = sum(1 for _, outcome, _ in results if outcome == "unbuilt")
    errors = sum(1 for _, outcome, _ in results if outcome == "error")
    counted = caught + len(survivors)
    score = f"{100 * caught / counted:.1f}%" if counted else "-"
    print(f"\n{counted} faults: {caught} caught, {len(survivors)} survived, score {score}; "
          f"{unbuilt} did not build (not counted)" + (f", {errors} errors" if errors else ""))
    return 0 if not survivors and not errors else 1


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
    generated = parser.add_argument_group(
        "faults generated by rule", "instead of the list: faults made by fixed operators on the "
        "C++ lines of framework/, module/ and host/ that a commit range changed")
    generated.add_argument("--generate", metavar="A..B",
                           help="the commit range whose changed lines are mutated")
    generated.add_argument("--sample", type=int, default=60, metavar="N",
                           help="how many faults that build are tried (default 60)")
    generated.add_argument("--seed", type=int, default=1, help="the sample's seed (default 1)")
    generated.add_argument("--operators", metavar="A,B",
                           help="only these operators (default all)")
    options = parser.parse_args()
    if options.generate:
        if options.names or options.check:
            parser.error("--generate takes no fault names and no --check")
        if options.sample < 1:
            parser.error("--sample must be at least 1")
        return run(options, root, None)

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
    return run(options, root, chosen)


def run(options, root, chosen):
    """The run of the listed faults chosen, or with chosen None the
    generated ones."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    if chosen is None and options.list:
        return run_generated(options, root, os.path.abspath(options.build_dir), None, None, None)
    build_dir = os.path.abspath(options.build_dir)
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        print(f"mutate: {build_dir} is not a configured build folder "
              "(cmake --preset default makes build/default)", file=sys.stderr)
        return 2
    journal = os.path.join(build_dir, "mutate-pending.json")
    recover(journal)
    if chosen is not None and not fits_the_tree(root, chosen):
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

    if chosen is None:
        try:
            status = run_generated(options, root, build_dir, journal, log, junit)
        except KeyboardInterrupt:
            print("mutate: interrupted; the file is as it was", file=sys.stderr)
            build(build_dir, options.jobs, log)
            return 130
        build(build_dir, options.jobs, log)
        print(f"({(time.monotonic() - started) / 60:.1f} min)")
        return status

    caught = survived = errors = 0
    try:
        for record in chosen:
            begun = time.monotonic()
            with planted_record(root, journal, record):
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
