#!/usr/bin/env python3
"""Checks compare.py itself, since every host's result rests on it: a file
equals itself; one bit changed in one sample fails; +0.0 for -0.0 fails bit
for bit and passes as values; a missing frame, another channel count or a
host output that never shows the reference fail; --find and --offset find
the reference after leading silence; --map copies a channel."""
import os
import subprocess
import sys
import tempfile

import wavfile

here = os.path.dirname(os.path.abspath(__file__))
frames = [((i % 7) * 0.125 - 0.25,) for i in range(300)]
frames[5] = (-0.0,)
cases = []


def case(name, host, reference, arguments, passes):
    cases.append((name, host, reference, arguments, passes))


with tempfile.TemporaryDirectory() as folder:
    def file(name, content):
        path = os.path.join(folder, name)
        wavfile.write(path, 48000, content)
        return path

    reference = file("reference.wav", frames)
    flipped = list(frames)
    flipped[200] = (wavfile.value(wavfile.read(reference)[2][200][0] ^ 1),)
    positive_zero = list(frames)
    positive_zero[5] = (0.0,)
    late = [(0.0,)] * 100 + frames
    stereo = [(v, v) for (v,) in frames]
    case("a file and itself", reference, reference, [], True)
    case("one bit of one sample", file("flipped.wav", flipped), reference, [], False)
    case("+0.0 for -0.0, bits", file("zero.wav", positive_zero), reference, [], False)
    case("+0.0 for -0.0, values", os.path.join(folder, "zero.wav"), reference, ["--values"], True)
    case("a frame short", file("short.wav", frames[:-1]), reference, [], False)
    case("two channels for one", file("stereo.wav", stereo), reference, [], False)
    case("--map 0,0", os.path.join(folder, "stereo.wav"), reference, ["--map", "0,0"], True)
    case("after silence", file("late.wav", late), reference, [], False)
    case("after silence, --find", os.path.join(folder, "late.wav"), reference, ["--find"], True)
    case("after silence, --offset", os.path.join(folder, "late.wav"), reference,
         ["--offset", "100"], True)
    case("never shows it, --find", os.path.join(folder, "flipped.wav"),
         file("other.wav", [(0.5,)] * 300), ["--find"], False)
    failures = 0
    for name, host, ref, arguments, passes in cases:
        run = subprocess.run([sys.executable, os.path.join(here, "compare.py"), host, ref, *arguments],
                             capture_output=True, text=True)
        if (run.returncode == 0) != passes:
            failures += 1
            print(f"compare.py, {name}: status {run.returncode}, expected it to "
                  f"{'pass' if passes else 'fail'}: {run.stdout}{run.stderr}")
    if failures:
        sys.exit(1)
    print(f"compare.py: {len(cases)} cases as expected")
