#!/usr/bin/env python3
"""mphost.exe run with WAV files under an emulator (wine), through the gain
test library at gain 1, whose output is its input: inputs of every encoding
it reads come out as the floats they hold, float output keeps every bit,
integer output is full scale and clipped, other containers and encodings are
refused, and a run that fails or is interrupted leaves no file behind. The
input files are made here (Python's wave module, sox); the written ones are
read back here and by sox. Exits 77 (skipped) when the emulator does,
because this machine cannot run the program."""

import argparse
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
GAIN_RUN = ["--set", "0=1@0"]
PCM, IEEE_FLOAT, EXTENSIBLE = 1, 3, 0xFFFE

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def start(args, arguments):
    """mphost.exe started with its output going to files, not pipes: a
    wineserver started along with it keeps a pipe open, so that reading to
    its end would wait until the server goes (seconds later)."""
    command = ([args.emulator] if args.emulator else []) + [args.mphost] + arguments
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    return subprocess.Popen(command, stdout=out, stderr=err), out, err


def finish(args, process, out, err, timeout=300):
    """Waits for it; (exit status, stdout, stderr)."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    texts = []
    for file in (out, err):
        file.seek(0)
        texts.append(file.read().decode("utf-8", "replace").replace("\r\n", "\n"))
        file.close()
    if args.emulator and process.returncode == SKIPPED:
        sys.stderr.write(texts[1])
        sys.exit(SKIPPED)
    return process.returncode, texts[0], texts[1]


def mphost(args, arguments):
    return finish(args, *start(args, arguments))


def run_gain(args, arguments):
    return mphost(args, ["run", args.gain] + GAIN_RUN + arguments)


# --- WAV files made and read here ---------------------------------------------

def pcm_bytes(values, width):
    """Little-endian integers of `width` bytes; 8-bit ones are unsigned."""
    if width == 1:
        return bytes(values)
    return b"".join(v.to_bytes(width, "little", signed=True) for v in values)


def write_wav(path, frames, channels, rate, width, tag=PCM, extensible=False):
    """A WAV file of the given sample bytes: the format chunk plain (16
    bytes) or extensible (40 bytes, the tag in the sub-format GUID)."""
    block = channels * width
    fmt = struct.pack("<HHIIHH", EXTENSIBLE if extensible else tag, channels, rate,
                      rate * block, block, 8 * width)
    if extensible:
        guid_tail = bytes.fromhex("000000001000800000aa00389b71")
        fmt += struct.pack("<HHI", 22, 8 * width, 0) + struct.pack("<H", tag) + guid_tail
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(frames)) + frames + b"\0" * (len(frames) & 1)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def sox_wav(path, frames, channels, rate, encoding, bits):
    """A WAV written by sox from raw samples (extensible for more than two
    channels)."""
    subprocess.run(["sox", "-t", "raw", "-r", str(rate), "-c", str(channels), "-e", encoding,
                    "-b", str(bits), "-", path], input=frames, check=True)


def read_wav(path):
    """(format tag, channels, rate, bits, data bytes) of a WAV file, the
    extensible format's sub-format taken as the tag."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a RIFF WAVE file")
    chunks = {}
    position = 12
    while position + 8 <= len(data):
        ident, size = struct.unpack_from("<4sI", data, position)
        chunks.setdefault(ident, data[position + 8:position + 8 + size])
        position += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", chunks[b"fmt "])
    if tag == EXTENSIBLE:
        (tag,) = struct.unpack_from("<H", chunks[b"fmt "], 24)
    return tag, channels, rate, bits, chunks[b"data"], chunks.get(b"fact")


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def floats_of(data):
    return [struct.unpack_from("<I", data, i)[0] for i in range(0, len(data), 4)]


def ints_of(data, width):
    return [int.from_bytes(data[i:i + width], "little", signed=True)
            for i in range(0, len(data), width)]


def soxi(path, option):
    result = subprocess.run(["soxi", option, path], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else f"soxi failed: {result.stderr}"


# --- the checks -----------------------------------------------------------------

def inputs(args, folder):
    """Each encoding the reader takes, at a rate of its own, comes out of a
    float file as the floats it holds: integers over 2^(bits-1), 8-bit ones
    unsigned around 128; a channel of a multichannel file is that channel."""
    ints16 = [-32768, -1, 0, 1, 32767]
    ints24 = [-8388608, -1, 0, 1, 8388607]
    ints32 = [-2147483648, -256, 0, 256, 2147483520]
    plain = [-1.0, -0.5, 2.0 ** -24, 0.75, 1.0]
    three = [(-1.0, 0.5, 0.25), (0.0, -0.125, 0.375), (0.5, 1.0, -0.75)]
    cases = [
        # name, how it is made, rate, --input suffix, the floats expected
        ("int8.wav", lambda p: write_wav(p, pcm_bytes([0, 64, 128, 129, 255], 1), 1, 8000, 1),
         8000, "", [v / 128 for v in [-128, -64, 0, 1, 127]]),
        ("int16.wav", lambda p: write_wav(p, pcm_bytes(ints16, 2), 1, 22050, 2),
         22050, "", [v / 32768 for v in ints16]),
        ("int24.wav", lambda p: write_wav(p, pcm_bytes(ints24, 3), 1, 44100, 3),
         44100, "", [v / 8388608 for v in ints24]),
        ("int32.wav", lambda p: write_wav(p, pcm_bytes(ints32, 4), 1, 48000, 4),
         48000, "", [v / 2147483648 for v in ints32]),
        ("float.wav", lambda p: write_wav(p, struct.pack("<5f", *plain), 1, 96000, 4, IEEE_FLOAT),
         96000, "", plain),
        ("double.wav", lambda p: write_wav(p, struct.pack("<5d", *plain), 1, 32000, 8,
                                           IEEE_FLOAT), 32000, "", plain),
        # Made by sox, which writes the extensible format for three channels.
        ("int24x3.wav", lambda p: sox_wav(p, pcm_bytes([round(v * 8388607) for frame in three
                                                         for v in frame], 3),
                                          3, 88200, "signed-integer", 24),
         88200, ":3", [round(frame[2] * 8388607) / 8388608 for frame in three]),
        ("int16x3.wav", lambda p: write_wav(p, pcm_bytes([round(v * 32767) for frame in three
                                                          for v in frame], 2),
                                            3, 11025, 2, PCM, extensible=True),
         11025, ":1", [round(frame[0] * 32767) / 32768 for frame in three]),
        ("floatx3.wav", lambda p: write_wav(p, struct.pack("<9f", *[v for frame in three
                                                                  for v in frame]),
                                            3, 16000, 4, IEEE_FLOAT, extensible=True),
         16000, ":2", [frame[1] for frame in three]),
    ]
    for name, make, rate, channel, expected in cases:
        source = os.path.join(folder, name)
        make(source)
        if name.endswith("x3.wav"):
            with open(source, "rb") as f:
                header = f.read(22)
            check(struct.unpack_from("<H", header, 20)[0] == EXTENSIBLE,
                  f"{name}: not in the extensible format, so the case tests nothing")
        output = os.path.join(folder, "out-" + name)
        status, out, err = run_gain(args, ["--input", "1=" + source + channel, "--output", output])
        if not check(status == 0, f"{name}: exit status {status}: {err}"):
            continue
        tag, channels, got_rate, bits, data, fact = read_wav(output)
        check((tag, channels, got_rate, bits) == (IEEE_FLOAT, 1, rate, 32),
              f"{name}: output format {(tag, channels, got_rate, bits)}")
        check(fact is not None and struct.unpack("<I", fact)[0] == len(expected),
              f"{name}: the fact chunk does not count {len(expected)} frames: {fact!r}")
        want = [float_bits(v) for v in expected]
        check(floats_of(data) == want,
              f"{name}: samples {[hex(b) for b in floats_of(data)]}, "
              f"expected {[hex(b) for b in want]}")
    # sox reads what mphost.exe wrote.
    written = os.path.join(folder, "out-int24x3.wav")
    check(soxi(written, "-e") == "Floating Point PCM" and soxi(written, "-r") == "88200",
          f"sox reads {written} as {soxi(written, '-e')} at {soxi(written, '-r')}")


SPECIAL = [0x7FC12345, 0xFFC00001, 0x7F800000, 0xFF800000, 0x80000000, 0x00000001,
           0x807FFFFF, 0x7F7FFFFF, 0x3F800000, 0x00000000]


def float_bits_kept(args, folder):
    """Float in, float out: NaN payloads, infinities, -0 and denormals come out
    bit for bit, in a long file (several write stretches) too."""
    data = struct.pack(f"<{len(SPECIAL)}I", *SPECIAL)
    source = os.path.join(folder, "special.wav")
    write_wav(source, data, 1, 48000, 4, IEEE_FLOAT)
    output = os.path.join(folder, "special-out.wav")
    status, out, err = run_gain(args, ["--input", source, "--output", output])
    if check(status == 0, f"special values: exit status {status}: {err}"):
        got = floats_of(read_wav(output)[4])
        check(got == SPECIAL, f"special values came out as {[hex(b) for b in got]}")

    # 300,000 frames of a ramp of distinct bit patterns, one block size
    # that does not divide it: every sample where it belongs.
    count = 300000
    ramp = [(0x3F000000 + 37 * i) & 0xFFFFFFFF for i in range(count)]
    source = os.path.join(folder, "long.wav")
    write_wav(source, struct.pack(f"<{count}I", *ramp), 1, 44100, 4, IEEE_FLOAT)
    output = os.path.join(folder, "long-out.wav")
    status, out, err = run_gain(args, ["--input", source, "--output", output,
                                       "--block-size", "1000"])
    if check(status == 0, f"long file: exit status {status}: {err}"):
        got = floats_of(read_wav(output)[4])
        check(got == ramp, f"long file: {len(got)} samples, first difference at "
              f"{next((i for i, (a, b) in enumerate(zip(got, ramp)) if a != b), None)}")


def integer_outputs(args, folder):
    """--output-format int16/int24/int32: -1..1 at full scale, rounded to the
    nearest, clipped outside (NaN as 0) with one warning per file."""
    values = [-1.0, -0.5, 0.0, 0.25, 0.999, 1.0, 1.5, -2.0, float("nan")]
    source = os.path.join(folder, "levels.wav")
    write_wav(source, struct.pack(f"<{len(values)}f", *values), 1, 48000, 4, IEEE_FLOAT)
    for name, width, sox_bits in [("int16", 2, "16"), ("int24", 3, "24"), ("int32", 4, "32")]:
        full = 2 ** (8 * width - 1)
        want = []
        for v in values:
            v = struct.unpack("<f", struct.pack("<f", v))[0]  # as the file holds it
            v = 0.0 if math.isnan(v) else max(-1.0, min(1.0, v))
            want.append(max(-full, min(full - 1, round(v * full))))
        output = os.path.join(folder, f"levels-{name}.wav")
        status, out, err = run_gain(args, ["--input", source, "--output", output,
                                           "--output-format", name])
        if not check(status == 0, f"{name}: exit status {status}: {err}"):
            continue
        tag, channels, rate, bits, data, _ = read_wav(output)
        check((tag, channels, rate, bits) == (PCM, 1, 48000, 8 * width),
              f"{name}: output format {(tag, channels, rate, bits)}")
        check(ints_of(data, width) == want, f"{name}: {ints_of(data, width)}, expected {want}")
        warning = f"3 samples outside -1..1 (or NaN) clipped to fit {name}"
        check(warning in err, f"{name}: no clipping warning in {err!r}")
        check(soxi(output, "-b") == sox_bits and soxi(output, "-e") == "Signed Integer PCM",
              f"{name}: sox reads {soxi(output, '-b')} bits, {soxi(output, '-e')}")


def truncated(args, folder):
    """A file cut short, whose data chunk claims more than it holds, is read
    as far as it goes: the run lasts as long as the samples there are."""
    source = os.path.join(folder, "cut.wav")
    write_wav(source, pcm_bytes(list(range(100)), 2), 1, 48000, 2)
    with open(source, "r+b") as f:
        f.truncate(44 + 2 * 60 + 1)
    output = os.path.join(folder, "cut-out.wav")
    status, out, err = run_gain(args, ["--input", source, "--output", output,
                                       "--block-size", "7"])
    if check(status == 0, f"cut-short file: exit status {status}: {err}"):
        got = floats_of(read_wav(output)[4])
        want = [float_bits(v / 32768) for v in range(60)]
        # The run is whole blocks long; past the samples there is silence.
        check(got[:60] == want and not any(got[60:]),
              f"cut-short file gave {len(got)} samples: {got[:62]}")


def refused(args, folder):
    """Other containers and encodings are refused with a message that says
    what this build reads; a failed run leaves no file. (The rules the
    platforms share are tested on Linux.)"""
    tone = os.path.join(folder, "tone.wav")
    write_wav(tone, pcm_bytes([0, 1000, 2000, 1000], 2), 1, 44100, 2)
    aiff = os.path.join(folder, "tone.aiff")
    subprocess.run(["sox", tone, aiff], check=True)
    text = os.path.join(folder, "text.wav")
    with open(text, "w") as f:
        f.write("not a sound file\n")
    mulaw = os.path.join(folder, "mulaw.wav")
    subprocess.run(["sox", tone, "-e", "mu-law", mulaw], check=True)
    huge = os.path.join(folder, "huge.wav")  # sparse: no space taken
    write_wav(huge, pcm_bytes([0, 1000], 2), 1, 44100, 2)
    with open(huge, "r+b") as f:
        f.truncate(2 ** 31)
    out_folder = os.path.join(folder, "outputs")
    os.mkdir(out_folder)
    only_wav = "WAV is the one format this build of mphost reads and writes"
    cases = [
        (["--input", aiff], f"'{aiff}' as a sound file: it is not a WAV file, and {only_wav}"),
        (["--input", text], "it is not a WAV file"),
        (["--input", mulaw], "compressed or unknown encoding"),
        (["--input", huge], "it is larger than 2 GiB, which this build does not read"),
        (["--input", tone, "--output", os.path.join(out_folder, "out.flac")],
         f"cannot write '{os.path.join(out_folder, 'out.flac')}': {only_wav}"),
        (["--input", tone, "--output", os.path.join(folder, "missing", "out.wav")],
         "the folder"),
        # The first file is created before the second fails: it goes too.
        (["--input", tone, "--output", "2=" + os.path.join(out_folder, "first.wav"),
          "--output", os.path.join(folder, "missing", "second.wav")], "does not exist"),
    ]
    for arguments, message in cases:
        status, out, err = run_gain(args, arguments + ["--output",
                                                       os.path.join(out_folder, "also.wav")])
        check(status == 1 and message in err,
              f"{arguments}: exit status {status}, stderr {err!r}, expected 1 and {message!r}")
        check(os.listdir(out_folder) == [],
              f"{arguments}: left {os.listdir(out_folder)} behind")


def interrupted(args, folder):
    """Ctrl-C during a run: the run stops, says so, and the file being
    written is removed."""
    out_folder = os.path.join(folder, "outputs")
    os.mkdir(out_folder)
    process, out, err = start(args, [
        "run", args.gain, "--set", "0=1@0", "--input", "1=sine:440", "--seconds", "36000",
        "--sample-rate", "8000", "--block-size", "1", "--output-format", "int16",
        "--output", os.path.join(out_folder, "long.wav")])
    deadline = time.monotonic() + 60
    while not os.listdir(out_folder) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.1)
    started = os.listdir(out_folder)
    time.sleep(0.5)
    process.send_signal(signal.SIGINT)
    status, _, err = finish(args, process, out, err, timeout=60)
    check(len(started) == 1 and started[0].startswith(".long.wav."),
          f"while running, the folder held {started}, not one temporary file")
    check(status == 1 and "interrupted; no output file written" in err,
          f"interrupted run: exit status {status}, stderr {err!r}")
    check(os.listdir(out_folder) == [], f"interrupted run left {os.listdir(out_folder)}")


CHECKS = {"inputs": inputs, "float_bits": float_bits_kept, "integer_outputs": integer_outputs,
          "truncated": truncated, "refused": refused, "interrupted": interrupted}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--mphost", required=True)
    parser.add_argument("--gain", required=True, help="the gain test library")
    parser.add_argument("check", choices=sorted(CHECKS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="mphost-wav-") as folder:
        CHECKS[args.check](args, folder)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
