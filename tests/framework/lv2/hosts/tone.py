#!/usr/bin/env python3
"""Writes the hosts' input: a mono 32-bit float WAV file at 48 kHz holding a
440 Hz tone at half scale that starts at phase 0.3 (so its first sample is not
zero and a host's output can be found in a recording that starts with
silence), then as many frames of silence as --pad asks for."""
import argparse
import math

import wavfile

parser = argparse.ArgumentParser()
parser.add_argument("output")
parser.add_argument("--frames", type=int, default=48000)
parser.add_argument("--pad", type=int, default=0, help="frames of silence after the tone")
args = parser.parse_args()
rate = 48000
frames = [(0.5 * math.sin(2 * math.pi * 440 * i / rate + 0.3),) for i in range(args.frames)]
wavfile.write(args.output, rate, frames + [(0.0,)] * args.pad)
