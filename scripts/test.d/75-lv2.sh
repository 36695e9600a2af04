# The LV2 bundles under hosts nobody here wrote. Reuses the default build
# (Quorvale.lv2 and mphost) and the examples' Linux builds against the .deb's
# SDK that the package stage made (build/package-sdk/<example>/linux), which
# give their bundles (Panner.lv2, …) as an author gets them; run alone, the
# stage builds the examples itself. Then:
# lv2_validate and sord_validate with the LV2 vocabularies from lv2-dev, lv2ls and
# lv2info listing every plug-in and port, lv2apply playing a tone through the
# panner bit for bit as `mphost run` does, lv2bench on every plug-in at
# several block sizes, and jalv running each plug-in for a second under a
# JACK server with the dummy driver, with a control value from its command
# line, and exiting cleanly.
source "$(dirname "$0")/../lib/common.sh"
ensure_sets lv2
start=$(date +%s)

cmake --preset default >/dev/null
cmake --build --preset default -j"$JOBS" --target mphost Quorvale_lv2
mphost=$ROOT/build/default/host/mphost
work=$ROOT/build/lv2
rm -rf "$work"
mkdir -p "$work/path"
# The bundles alone on LV2_PATH, then the LV2 vocabularies in /usr/lib/lv2.
ln -s "$ROOT/build/default/lv2/Quorvale.lv2" "$work/path/Quorvale.lv2"
# example_build NAME: the folder of the example's Linux build.
example_build() {
    if [ -d "$ROOT/build/package-sdk/$1/linux" ]; then
        echo "$ROOT/build/package-sdk/$1/linux"
    else
        echo "$work/$1"
    fi
}
for example in examples/*/; do
    name=$(basename "$example")
    build=$(example_build "$name")
    if [ "$build" = "$work/$name" ]; then
        [ -d "$work/prefix" ] || cmake --install build/default --prefix "$work/prefix" >/dev/null
        cmake -S "$example" -B "$build" -DCMAKE_BUILD_TYPE=Release \
            -D"$(echo "$name" | tr a-z A-Z)_TESTS=OFF" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
        cmake --build "$build" -j"$JOBS" >/dev/null
    fi
    # (A build of the package stage is complete; its SDK, unpacked from the
    # .deb into a scratch folder, is gone, so it is not touched again.)
    for bundle in "$build"/lv2/*.lv2; do
        [ -d "$bundle" ] || { echo "FAIL: example $name made no LV2 bundle; give its mp_add_module_library LV2 and its LV2 facts (docs/lv2.md)" >&2; exit 1; }
        ln -s "$bundle" "$work/path/$(basename "$bundle")"
    done
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export LV2_PATH=$work/path:/usr/lib/lv2
quorvale=urn:mpmodule:Quorvale:Tarnwick%20Quorvale
panner=urn:mpmodule:Panner:Example%20Panner

echo "== lv2_validate, sord_validate"
# The tests' probe bundle too: its int and bool ports (lv2:integer, lv2:toggled).
cmake --build --preset default -j"$JOBS" --target Lv2Probe_lv2 >/dev/null
probe=$ROOT/build/default/lv2/Lv2Probe.lv2
for bundle in "$work"/path/*.lv2 "$probe"; do
    lv2_validate "$bundle"/*.ttl
done
sord_validate $(find /usr/lib/lv2 -name '*.ttl') "$work"/path/*.lv2/*.ttl "$probe"/*.ttl

echo "== lv2ls, lv2info"
# A build's folder of bundles holds bundles only: lilv reads it as LV2_PATH
# without an error.
for folder in "$ROOT/build/default/lv2" "$(example_build panner)/lv2"; do
    listed=$(LV2_PATH=$folder lv2ls 2>&1)
    ! grep -qi 'error\|failed' <<<"$listed" || fail "LV2_PATH=$folder: $listed"
    [ -n "$listed" ] || fail "LV2_PATH=$folder lists no plug-in"
done
# Every plug-in of the bundles: those on LV2_PATH before /usr/lib/lv2.
plugins=$(LV2_PATH=$work/path lv2ls)
for uri in "$panner" "$quorvale"; do
    grep -qxF "$uri" <<<"$plugins" || fail "lv2ls does not list $uri: $plugins"
done
# (Each tool's output is read whole before it is searched, so that no tool
# writes into a pipe a search has closed.)
for uri in $plugins; do
    info=$(lv2info "$uri")
    grep -q 'Symbol:' <<<"$info" || fail "lv2info shows no port of $uri"
done
# expect_ports URI SYMBOL... : lv2info shows exactly these port symbols, in index order.
expect_ports() {
    local uri=$1
    shift
    local symbols
    symbols=$(lv2info "$uri" | sed -n 's/^\t\tSymbol: *//p' | tr '\n' ' ')
    [ "$symbols" = "$* " ] || fail "lv2info $uri: ports $symbols, expected $*"
}
expect_ports "$quorvale" time_floats volts_varrow
expect_ports "$panner" signal pan left right
# Quorvale's output is an audio port (hosts such as Ardour refuse CV ports);
# the probe's output asks for cv in its facts and is an optional CV port.
info=$(lv2info "$quorvale")
grep -q 'lv2core#AudioPort' <<<"$info" || fail "Quorvale's output is not an audio port"
! grep -q 'lv2core#CVPort' <<<"$info" || fail "Quorvale has a CV port"
info=$(LV2_PATH=$ROOT/build/default/lv2 lv2info urn:test:lv2probe)
grep -q 'lv2core#CVPort' <<<"$info" || fail "the probe's output is not a CV port"
grep -q 'connectionOptional' <<<"$info" || fail "the probe's CV port is not optional"
# The facts as lv2info shows them: presets, scale points, the class from the
# description's category.
info=$(lv2info "$quorvale")
for text in 'Class: *Converter Plugin' 'Presets:' ' 10 ms$' ' 10 s$'; do
    grep -q "$text" <<<"$info" || fail "lv2info $quorvale shows no '$text'"
done
info=$(lv2info urn:mpmodule:Interval:Example%20Interval)
for text in '0 = "Up"' '1 = "Down"' 'Octave up'; do
    grep -qF "$text" <<<"$info" || fail "lv2info of the interval shows no '$text'"
done

echo "== lv2apply: the panner equals mphost run, bit for bit"
# A second of a 440 Hz tone at half scale, 32-bit float, mono, 48 kHz.
/usr/bin/python3 - "$work/tone.wav" <<'PY'
import math, struct, sys
frames = 48000
data = b"".join(struct.pack("<f", 0.5 * math.sin(2 * math.pi * 440 * i / 48000)) for i in range(frames))
fmt = struct.pack("<HHIIHH", 3, 1, 48000, 48000 * 4, 4, 32)
with open(sys.argv[1], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY
lv2apply -i "$work/tone.wav" -o "$work/lv2apply.wav" -c pan 0.3 "$panner"
"$mphost" run "$(example_build panner)/Panner.so" --input "$work/tone.wav" --set Pan=0.3@0 \
    --output "$work/mphost.wav" >/dev/null
/usr/bin/python3 - "$work/lv2apply.wav" "$work/mphost.wav" <<'PY'
import struct, sys
def float_samples(path):
    """The channel count, rate and data bytes of a 32-bit float WAV file."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            fmt = data[at + 8:at + 8 + size]
        elif kind == b"data":
            samples = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the format is the subformat's first two bytes
        tag = struct.unpack("<H", fmt[24:26])[0]
    assert bits == 32 and tag == 3, f"{path}: not 32-bit float"
    return channels, rate, samples
a, b = float_samples(sys.argv[1]), float_samples(sys.argv[2])
if a[:2] != b[:2] or a[2] != b[2] or len(a[2]) == 0:
    sys.exit(f"lv2apply and mphost run differ: {a[:2]} {len(a[2])} bytes vs {b[:2]} {len(b[2])} bytes")
print(f"{len(a[2]) // 4 // a[0]} frames x {a[0]} channels: the same bits")
PY

echo "== lv2bench"
for frames in 1 64 512 4096; do
    for uri in $plugins; do
        lv2bench -b "$frames" -n 48000 "$uri" | grep -E "^[0-9.]+ " || fail "lv2bench $uri at $frames frames"
    done
done

echo "== jalv under jackd -d dummy"
export JACK_DEFAULT_SERVER=quorvale-lv2-$$
jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null || true' EXIT
jack_wait --wait --timeout 10 >/dev/null 2>&1 || { cat "$work/jackd.log"; fail "jackd did not start"; }
# A control value on the command line: its first control input at its maximum.
for uri in $plugins; do
    info=$(lv2info "$uri")
    control=$(awk '/^\tPort/ {c = 0; i = 0} /lv2core#ControlPort/ {c = 1} /lv2core#InputPort/ {i = 1}
        /Symbol:/ {s = $2} /Maximum:/ && c && i && !found {print s "=" $2; found = 1}' <<<"$info")
    options=()
    [ -n "$control" ] && options=(-c "$control")
    status=0
    timeout -s INT 1 jalv "${options[@]}" "$uri" </dev/null >"$work/jalv.log" 2>&1 || status=$?
    if [ $status -ne 0 ] || { [ -n "$control" ] && ! grep -q "^${control%%=*} = " "$work/jalv.log"; }; then
        cat "$work/jalv.log"
        fail "jalv $uri exited with status $status"
    fi
    echo "jalv ran $uri ${control:+with $control }and exited cleanly"
done
# jalv's console lists a plug-in's presets by URI and label. (Debian 12's jalv
# has no --preset, and its console's `preset URI` leaves the values it shows
# unchanged, even for the presets of Ardour's own plug-ins.)
listed=$({ sleep 1; echo presets; sleep 1; } | timeout -s INT 4 jalv "$quorvale" 2>&1 || true)
grep -qF 'urn:mpmodule:Quorvale:Tarnwick_Quorvale:preset:10_s (10 s)' <<<"$listed" ||
    fail "jalv lists no preset of Quorvale: $listed"
echo "jalv lists Quorvale's presets"
kill "$jackd_pid"
wait "$jackd_pid" 2>/dev/null || true
trap - EXIT

echo "== LV2 hosts done in $(($(date +%s) - start)) s"
