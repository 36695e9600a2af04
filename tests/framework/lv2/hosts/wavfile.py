"""Reading and writing mono or multichannel 32-bit float WAV files, as the
LV2 hosts and `mphost run` write them (WAVE_FORMAT_IEEE_FLOAT, or
WAVE_FORMAT_EXTENSIBLE with that subformat; other chunks are skipped)."""
import struct
from array import array

FLOAT = 3
EXTENSIBLE = 0xFFFE


class WavError(Exception):
    pass


def read(path):
    """(channels, rate, frames as a list of tuples of 32-bit patterns)."""
    data = open(path, "rb").read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(f"{path}: not a WAV file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            fmt = data[at + 8:at + 8 + size]
        elif kind == b"data":
            samples = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or len(fmt) < 16:
        raise WavError(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == EXTENSIBLE and len(fmt) >= 26:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag != FLOAT or bits != 32 or channels < 1:
        raise WavError(f"{path}: not 32-bit float (format {tag}, {bits} bits)")
    patterns = array("I")
    patterns.frombytes(samples[: len(samples) // (4 * channels) * 4 * channels])
    if patterns.itemsize != 4:
        raise WavError("this Python's array('I') is not 32 bits wide")
    frames = [tuple(patterns[i:i + channels]) for i in range(0, len(patterns), channels)]
    return channels, rate, frames


def write(path, rate, frames):
    """Writes frames (a list of tuples of floats, one per channel)."""
    channels = len(frames[0])
    values = array("f", [v for frame in frames for v in frame])
    data = values.tobytes()
    fmt = struct.pack("<HHIIHH", FLOAT, channels, rate, rate * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)


def value(pattern):
    """The float of a 32-bit pattern."""
    return struct.unpack("<f", struct.pack("<I", pattern))[0]
