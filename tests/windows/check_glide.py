#!/usr/bin/env python3
"""The glide (tests/framework/lv2/GlideModule.cpp, a module that reads the sample rate
and sleeps while its audio input holds) as a DLL under an emulator (wine),
against the native library of the same source: `mphost.exe run` and the
native `mphost run` drive both with a step input at 44100, 48000 and
96000 Hz, and every block must agree: processed or asleep, the host calls
the module made and the bits of every output sample. The native run must
also glide for the same time at every rate, sleep before the step and wake
on it, so that two runs that render nothing cannot agree by chance.

Exits 77 (skipped) when the emulator does, because this machine cannot run
the program, or when the native build (mphost and the glide library, from
the default preset) is not there."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
RATES = [44100, 48000, 96000]
BLOCK = 64
STEP_SECONDS = 0.005  # the input steps from 0 to 1 here
GLIDE_SECONDS = 0.01  # Time: the step takes this long to follow
RUN_SECONDS = 0.03

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command):
    """Runs a command with its output in files: a wineserver started along
    with the program keeps a pipe open for seconds after it ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, stdout=out, stderr=err, timeout=120).returncode
        out.seek(0)
        err.seek(0)
        return (status, out.read().decode("utf-8").replace("\r\n", "\n"),
                err.read().decode("utf-8", "replace"))


def glide_run(prefix, mphost, library, rate):
    arguments = ["run", library, "--module", "Test Glide", "--block-size", str(BLOCK),
                 "--sample-rate", str(rate), "--seconds", str(RUN_SECONDS),
                 "--input", f"0=step:{STEP_SECONDS}", "--set", f"1={GLIDE_SECONDS}@0",
                 "--format", "json"]
    status, out, err = run(prefix + [mphost] + arguments)
    if prefix and status == SKIPPED:
        sys.stderr.write(err)
        sys.exit(SKIPPED)
    if not check(status == 0, f"{' '.join(prefix + [mphost])} at {rate} Hz exited with "
                 f"{status}: {err}"):
        return None
    return json.loads(out)["blocks"]


def samples(blocks):
    """The output's samples as bit patterns, from its runs."""
    bits = []
    for block in blocks:
        for r in block["outputs"][0]["runs"]:
            bits += [r["bits"]] * r["count"]
    return bits


def compare(native, windows, at):
    """One block of the two runs: what the DLL did differently, or nothing."""
    for key in ("firstSample", "processed", "calls"):
        if native[key] != windows[key]:
            return f"{at}: {key} {windows[key]}, natively {native[key]}"
    a, b = samples([native]), samples([windows])
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"{at}: sample {i} is {y}, natively {x}"
    if len(a) != len(b):
        return f"{at}: {len(b)} samples, natively {len(a)}"
    return None


def check_native(blocks, rate):
    """The glide as it should be: asleep before the step, awake from it, at 1
    exactly Time seconds (to the sample) after it, and asleep again."""
    step = round(STEP_SECONDS * rate)
    reached = step + round(GLIDE_SECONDS * rate)
    bits = samples(blocks)
    one = "0x3F800000"
    at = f"native run at {rate} Hz"
    check(bits[:step] == ["0x00000000"] * step, f"{at}: output not 0 before the step")
    if check(one in bits, f"{at}: the output never reaches 1"):
        first = bits.index(one)
        # A slew of 1 / (Time x rate) per sample: within a sample of Time.
        check(abs(first - reached) <= 1, f"{at}: reaches 1 at sample {first}, expected {reached}")
        check(all(b == one for b in bits[first:]), f"{at}: leaves 1 after reaching it")
    processed = [b["processed"] for b in blocks]
    step_block = step // BLOCK
    check(not all(processed[:step_block]), f"{at}: never asleep before the step")
    check(processed[step_block], f"{at}: asleep in the block of the step")
    check(not processed[-1], f"{at}: still awake {RUN_SECONDS} s in")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--mphost", required=True, help="mphost.exe")
    parser.add_argument("--library", required=True, help="the glide DLL")
    parser.add_argument("--native-mphost", required=True)
    parser.add_argument("--native-library", required=True)
    args = parser.parse_args()
    for path in (args.native_mphost, args.native_library):
        if not os.path.exists(path):
            print(f"no native build to compare with: {path} is missing (build the default "
                  "preset's mphost and Glide first)", file=sys.stderr)
            return SKIPPED
    for rate in RATES:
        native = glide_run([], args.native_mphost, args.native_library, rate)
        windows = glide_run([args.emulator] if args.emulator else [], args.mphost,
                            args.library, rate)
        if native is None or windows is None:
            continue
        check_native(native, rate)
        if not check(len(native) == len(windows),
                     f"{rate} Hz: {len(windows)} blocks, natively {len(native)}"):
            continue
        for index, (a, b) in enumerate(zip(native, windows)):
            difference = compare(a, b, f"{rate} Hz, block {index}")
            check(difference is None, difference)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
