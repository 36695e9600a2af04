#!/usr/bin/env python3
"""Compares a host's output file with `mphost run`'s: the same channel count
and rate, and the same samples over the compared frames, bit for bit or
(--values) as float values, so that -0.0 equals +0.0.

--frames N compares the first N frames (both files must hold them; default:
every frame of the reference, which the host's file must hold too).
--offset N compares from frame N of the host's file.
--map 0,0 compares the host's channel i with the reference's channel map[i]:
for a host that copies a mono output to both channels of its master bus.
--find looks for the reference's first frames in the host's file first and
compares from there: for a host that records silence before the plug-in's
output arrives."""
import argparse
import sys

import wavfile

ANCHOR = 64  # frames of the reference that must match where --find stops


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("reference")
    parser.add_argument("--values", action="store_true")
    parser.add_argument("--frames", type=int)
    parser.add_argument("--find", action="store_true")
    parser.add_argument("--offset", type=int, default=0)
    parser.add_argument("--map", help="comma-separated reference channel of each host channel")
    parser.add_argument("--label", default="the host")
    args = parser.parse_args()
    try:
        channels, rate, host = wavfile.read(args.host)
        ref_channels, ref_rate, reference = wavfile.read(args.reference)
    except (OSError, wavfile.WavError) as error:
        sys.exit(f"FAIL: {error}")
    label = args.label
    if args.map:
        sources = [int(c) for c in args.map.split(",")]
        if any(c < 0 or c >= ref_channels for c in sources):
            sys.exit(f"FAIL: --map {args.map}: mphost run wrote {ref_channels} channels")
        reference = [tuple(frame[c] for c in sources) for frame in reference]
        ref_channels = len(sources)
    if (channels, rate) != (ref_channels, ref_rate):
        sys.exit(f"FAIL: {label} wrote {channels} channels at {rate} Hz, "
                 f"mphost run {ref_channels} at {ref_rate} Hz")
    frames = args.frames if args.frames is not None else len(reference)
    if frames <= 0 or len(reference) < frames:
        sys.exit(f"FAIL: mphost run wrote {len(reference)} frames, {frames} to compare")
    if args.values:
        def same(a, b):
            return all(wavfile.value(x) == wavfile.value(y) for x, y in zip(a, b))
    else:
        def same(a, b):
            return a == b
    start = args.offset
    if args.find:
        anchor = reference[:min(ANCHOR, frames)]
        start = next((s for s in range(len(host) - len(anchor) + 1)
                      if all(same(host[s + i], anchor[i]) for i in range(len(anchor)))), None)
        if start is None:
            sys.exit(f"FAIL: {label}'s output ({len(host)} frames) never shows the "
                     f"first {len(anchor)} frames of mphost run's")
    if len(host) - start < frames:
        sys.exit(f"FAIL: {label} wrote {len(host) - start} frames, {frames} expected")
    for i in range(frames):
        if not same(host[start + i], reference[i]):
            shown = [wavfile.value(v) for v in host[start + i]]
            expected = [wavfile.value(v) for v in reference[i]]
            sys.exit(f"FAIL: {label} differs from mphost run at frame {i}: {shown!r}, "
                     f"expected {expected!r}")
    kind = "values" if args.values else "bits"
    where = f" from frame {start} of its output" if start else ""
    print(f"{label}: {frames} frames x {channels} channels, the same {kind} as mphost run{where}")


main()
