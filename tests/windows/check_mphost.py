#!/usr/bin/env python3
"""mphost.exe end to end under an emulator (wine): `describe` reads the
description from the DLL's resource, `run` drives Quorvale.dll block by block,
and bad inputs give an error message and exit status 1. Exits 77 (skipped)
when the emulator does, because this machine cannot run the program."""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
MACHINES = {0x014C: "x86 (32-bit)", 0x8664: "x64 (64-bit)"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def mphost(args, arguments, pipe=False):
    """Runs mphost; its output goes to files unless `pipe`: a wineserver
    started along with the program keeps a pipe open, so that reading it to
    its end waits until the server goes, seconds later."""
    command = ([args.emulator] if args.emulator else []) + [args.mphost] + arguments
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        if pipe:
            result = subprocess.run(command, capture_output=True, timeout=120)
            status, stdout, stderr = result.returncode, result.stdout, result.stderr
        else:
            status = subprocess.run(command, stdout=out, stderr=err, timeout=120).returncode
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
    if args.emulator and status == SKIPPED:
        sys.stderr.write(stderr.decode("utf-8", "replace"))
        sys.exit(SKIPPED)
    # The program writes \n; a console layer may turn it into \r\n.
    return (status, stdout.decode("utf-8").replace("\r\n", "\n"),
            stderr.decode("utf-8", "replace").replace("\r\n", "\n"))


def expected_description(xml_file):
    root = ElementTree.parse(xml_file).getroot()
    modules = []
    for plugin in root.findall("Plugin"):
        pins = [{"id": int(pin.get("id")), "name": pin.get("name"),
                 "direction": pin.get("direction"), "datatype": pin.get("datatype"),
                 "rate": pin.get("rate", "control")}
                for pin in plugin.find("Audio").findall("Pin")]
        modules.append({"id": plugin.get("id"), "name": plugin.get("name"),
                        "category": plugin.get("category"), "pins": pins})
    return {"modules": modules}


def describe(args):
    status, out, err = mphost(args, ["describe", "--json", args.library])
    if not check(status == 0, f"describe --json exited with {status}: {err}"):
        return
    described = json.loads(out)
    expected = expected_description(args.xml)
    check(described == expected, f"describe --json gave {described}, expected {expected}")

    status, out, err = mphost(args, ["describe", args.library])
    check(status == 0, f"describe exited with {status}: {err}")
    check('module "Tarnwick Quorvale"' in out and "Volts (Varrow)" in out,
          f"the table lacks the module or its output pin:\n{out}")

    # Through a pipe the text arrives as UTF-8, whatever the ANSI code page.
    if args.non_ascii_library:
        status, out, err = mphost(args, ["describe", args.non_ascii_library], pipe=True)
        check(status == 0 and 'module "Faulty H\u00f6ld \u266b \U0001d11e"' in out,
              f"describe of the library with a module id beyond ASCII gave {status}:\n{out}{err}")


ONE = "0x3F400000"   # 1 s -> 0.75
TEN = "0x3F800000"   # 10 s -> 1.0
HALF = "0x3ED977DA"  # 0.05 s -> 0.42474252

# Block size 128 at 48 kHz: 1 s from sample 0, 10 s at sample 192 (block 1,
# offset 64, while the module sleeps), 0.05 s at 0.02 s = sample 960 (block 7).
CHANGE_RUN = ["--block-size", "128", "--sample-rate", "48000", "--blocks", "9",
              "--set", "1@0", "--set", "10@192", "--set", "0.05@0.02s", "--format", "json"]

# Per block: processed, host calls, output runs as (count, bits).
CHANGE_BLOCKS = [
    (True, ["postPinStreaming(0, 1, 1)", "postPinStreaming(0, 1, 0)", "requestSleep()"],
     [(128, ONE)]),
    (True, ["postPinStreaming(64, 1, 0)"], [(64, ONE), (64, TEN)]),
    (True, ["requestSleep()"], [(128, TEN)]),
    (False, [], [(128, TEN)]),
    (False, [], [(128, TEN)]),
    (False, [], [(128, TEN)]),
    (False, [], [(128, TEN)]),
    (True, ["postPinStreaming(64, 1, 0)"], [(64, TEN), (64, HALF)]),
    (True, ["requestSleep()"], [(128, HALF)]),
]


def run(args):
    status, out, err = mphost(args, ["run", args.library] + CHANGE_RUN)
    if not check(status == 0, f"run exited with {status}: {err}"):
        return
    result = json.loads(out)
    check(result["module"] == "Tarnwick Quorvale", f"module {result['module']}")
    check(result["outputPins"] == [1], f"output pins {result['outputPins']}")
    blocks = result["blocks"]
    if not check(len(blocks) == len(CHANGE_BLOCKS), f"{len(blocks)} blocks"):
        return
    for index, (block, (processed, calls, runs)) in enumerate(zip(blocks, CHANGE_BLOCKS)):
        got = (block["firstSample"], block["processed"], block["calls"],
               [(r["count"], r["bits"]) for r in block["outputs"][0]["runs"]])
        want = (128 * index, processed, calls, runs)
        check(got == want, f"block {index}: got {got}, expected {want}")

    status, out, err = mphost(args, ["run", args.library, "--blocks", "1", "--set", "0@0",
                                     "--format", "json"])
    if check(status == 0, f"run --set 0@0 exited with {status}: {err}"):
        sample = json.loads(out)["blocks"][0]["outputs"][0]["runs"][0]
        check((sample["value"], sample["bits"]) == ("-inf", "0xFF800000"),
              f"0 s gave {sample}")


def errors(args):
    cases = [
        (["describe", "no-such-library.dll"], "does not exist"),
        (["describe", args.xml], "is not a loadable module library"),
        (["describe", args.mphost], "has no entry MP_GetFactory"),
        (["run", args.library, "--set", "Bogus=1@0"], "has no pin 'Bogus'"),
        (["run", args.library, "--module", "Nobody"], "Nobody"),
    ]
    for arguments, message in cases:
        status, out, err = mphost(args, arguments)
        check(status == 1 and message in err,
              f"{arguments}: exit status {status}, stderr {err!r}, expected 1 and {message!r}")
    architecture_mismatch(args)


def architecture_mismatch(args):
    """The library, its header claiming the other architecture: refused before
    the loader sees it, with both architectures named."""
    with open(args.library, "rb") as f:
        image = bytearray(f.read())
    (pe_offset,) = struct.unpack_from("<I", image, 0x3C)
    (machine,) = struct.unpack_from("<H", image, pe_offset + 4)
    other = 0x8664 if machine == 0x014C else 0x014C
    struct.pack_into("<H", image, pe_offset + 4, other)
    with tempfile.TemporaryDirectory() as folder:
        library = os.path.join(folder, "Other.dll")
        with open(library, "wb") as f:
            f.write(image)
        status, out, err = mphost(args, ["describe", library])
    message = (f"is built for {MACHINES[other]}, but this mphost.exe is built for "
               f"{MACHINES[machine]}")
    check(status == 1 and message in err,
          f"a library for {MACHINES[other]}: exit status {status}, stderr {err!r}, "
          f"expected 1 and {message!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--mphost", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--xml", required=True)
    parser.add_argument("--non-ascii-library", default="",
                        help="a library whose module id is \"Faulty H\u00f6ld \u266b \U0001d11e\"")
    parser.add_argument("check", choices=["describe", "run", "errors"])
    args = parser.parse_args()
    {"describe": describe, "run": run, "errors": errors}[args.check](args)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
