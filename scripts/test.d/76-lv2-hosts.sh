# Every LV2 bundle the project builds, in the hosts musicians run on Debian:
# ecasound, lv2file, ffmpeg's lv2 filter, PipeWire's filter-chain and Ardour,
# each compared with `mphost run` on the same input and control values. The
# plug-ins: Quorvale (a source: no audio input) from the default build, the
# panner and interval examples and the skeleton of `mphost new` (with its LV2
# bundle turned on) from the package stage's builds against the .deb's SDK
# (build/package-sdk/<name>/linux); run alone, the stage builds those itself.
# The helpers are in tests/framework/lv2/hosts/ (compare.py says what is compared).
source "$(dirname "$0")/../lib/common.sh"
ensure_sets lv2-hosts
start=$(date +%s)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --preset default >/dev/null
cmake --build --preset default -j"$JOBS" --target mphost Quorvale Quorvale_lv2
mphost=$ROOT/build/default/host/mphost
helpers=$ROOT/tests/framework/lv2/hosts
work=$ROOT/build/lv2-hosts
rm -rf "$work"
mkdir -p "$work/path"
PYTHON=/usr/bin/python3

# module_build NAME: the folder of a module project's Linux build (panner,
# interval, Skeleton), the package stage's or, without it, one made here.
module_build() {
    local name=$1
    if [ -d "$ROOT/build/package-sdk/$name/linux" ]; then
        echo "$ROOT/build/package-sdk/$name/linux"
        return
    fi
    local build=$work/modules/$name
    [ -d "$work/prefix" ] || cmake --install build/default --prefix "$work/prefix" >/dev/null
    if [ "$name" = Skeleton ]; then
        "$mphost" new Skeleton --dir "$work/modules/Skeleton-source" >/dev/null
        cmake -S "$work/modules/Skeleton-source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
            -DSkeleton_LV2=ON -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    else
        cmake -S "examples/$name" -B "$build" -DCMAKE_BUILD_TYPE=Release \
            -D"$(echo "$name" | tr a-z A-Z)_TESTS=OFF" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    fi
    cmake --build "$build" -j"$JOBS" >/dev/null
    echo "$build"
}

# The plug-ins: name, native library, URI, audio inputs and outputs, control
# input values in port order (as symbol=value), the same values for mphost
# run (pin=value@0). Every output stays within [-1, 1]: ecasound clips to it.
plugins=(quorvale panner interval skeleton)
declare -A library uri audio controls sets
library[quorvale]=$ROOT/build/default/Quorvale.so
uri[quorvale]=urn:mpmodule:Quorvale:Tarnwick%20Quorvale
audio[quorvale]="0 1"
controls[quorvale]="time_floats=0.02"
sets[quorvale]="0=0.02@0"
library[panner]=$(module_build panner)/Panner.so
uri[panner]=urn:mpmodule:Panner:Example%20Panner
audio[panner]="1 2"
controls[panner]="pan=0.3"
sets[panner]="1=0.3@0"
library[interval]=$(module_build interval)/Interval.so
uri[interval]=urn:mpmodule:Interval:Example%20Interval
audio[interval]="0 1"
controls[interval]="semitones=7 down=1"
sets[interval]="0=7@0 1=1@0"
library[skeleton]=$(module_build Skeleton)/Skeleton.so
uri[skeleton]=urn:mpmodule:Skeleton:My%20Skeleton
audio[skeleton]="1 1"
controls[skeleton]="gain=0.75"
sets[skeleton]="1=0.75@0"

# Each plug-in's bundle: in the lv2 folder of the library's build, or beside the library.
for name in "${plugins[@]}"; do
    folder=$(dirname "${library[$name]}")
    bundle=$(basename "${library[$name]}" .so).lv2
    [ -d "$folder/lv2/$bundle" ] && bundle=$folder/lv2/$bundle || bundle=$folder/$bundle
    [ -f "$bundle/manifest.ttl" ] || fail "$name: no LV2 bundle $bundle"
    ln -s "$bundle" "$work/path/"
done
export LV2_PATH=$work/path:/usr/lib/lv2

# The input of every effect: a second of tone, mono, 32-bit float, 48 kHz.
"$PYTHON" "$helpers/tone.py" "$work/tone.wav"
frames=48000

# frames_of FILE: the frames of a WAV file.
frames_of() { PYTHONPATH=$helpers "$PYTHON" -c 'import sys, wavfile; print(len(wavfile.read(sys.argv[1])[2]))' "$1"; }
# inputs NAME: the plug-in's number of audio inputs.
inputs() { echo "${audio[$1]% *}"; }
# values NAME: its control values alone, in port order.
values() { sed 's/[a-z_]*=//g' <<<"${controls[$1]}"; }
# reference NAME OUT [INPUT]: mphost run on INPUT (default the tone) for an
# effect, for as many frames for a source; its outputs in OUT.
reference() {
    local name=$1 out=$2 input=${3:-$work/tone.wav} set=() options=()
    for value in ${sets[$name]}; do set+=(--set "$value"); done
    if [ "$(inputs "$name")" -gt 0 ]; then
        options=(--input "$input")
    else
        local length
        length=$(frames_of "$input")
        options=(--block-size 64 --blocks $(((length + 63) / 64)))
    fi
    "$mphost" run "${library[$name]}" "${options[@]}" "${set[@]}" \
        --output "$out" >/dev/null || fail "mphost run ${library[$name]}"
}
compare() { PYTHONPATH=$helpers "$PYTHON" "$helpers/compare.py" "$@"; }

# Every result below rests on the comparison: it is checked first.
PYTHONPATH=$helpers "$PYTHON" "$helpers/check_compare.py"
for name in "${plugins[@]}"; do
    reference "$name" "$work/$name-mphost.wav"
done

echo "== ecasound"
for name in "${plugins[@]}"; do
    input=("-i" "$work/tone.wav")
    [ "$(inputs "$name")" -gt 0 ] || input=(-i null -t:1)
    elv2="-elv2:${uri[$name]},$(values "$name" | tr ' ' ',')"
    channels=${audio[$name]#* }
    ecasound -q -f:f32_le,"$channels",48000 "${input[@]}" -o "$work/$name-ecasound.wav" "$elv2" \
        </dev/null >"$work/ecasound.log" 2>&1 || { cat "$work/ecasound.log"; fail "ecasound $elv2"; }
    compare --label "ecasound $name" --frames $frames "$work/$name-ecasound.wav" "$work/$name-mphost.wav"
done

# ecasound clips its output to [-1, 1]: interval's ratio 2^(7/12) comes out as 1.
ecasound -q -f:f32_le,1,48000 -i null -o "$work/ecasound-clip.wav" -elv2:"${uri[interval]}",-7,1 -t:0.1 \
    </dev/null >"$work/ecasound.log" 2>&1 || { cat "$work/ecasound.log"; fail "ecasound interval -7"; }
PYTHONPATH=$helpers "$PYTHON" - "$work/ecasound-clip.wav" <<'PY' || fail "ecasound no longer clips at 1: update docs/lv2.md"
import sys, wavfile
channels, rate, frames = wavfile.read(sys.argv[1])
sys.exit(not frames or any(wavfile.value(v) != 1.0 for f in frames for v in f))
PY
echo "ecasound clips: interval's ratio 1.4983 is written as 1"

echo "== lv2file at block sizes 1, 17 and 4096"
for name in "${plugins[@]}"; do
    parameters=()
    for control in ${controls[$name]}; do parameters+=(-p "${control/=/:}"); done
    for block in 1 17 4096; do
        out=$work/$name-lv2file-$block.wav
        # (A source ignores the tone: lv2file takes the run's length from it.)
        lv2file -i "$work/tone.wav" -o "$out" -b $block --ignore-clipping "${parameters[@]}" \
            "${uri[$name]}" >"$work/lv2file.log" 2>&1 || { cat "$work/lv2file.log"; fail "lv2file ${uri[$name]}"; }
        compare --label "lv2file -b $block $name" --frames $frames "$out" "$work/$name-mphost.wav"
    done
done

echo "== ffmpeg's lv2 filter"
for name in "${plugins[@]}"; do
    # A ':' of the URI is escaped twice, '\\:' (once for the filter graph's
    # parser, once for the filter's options); controls are separated by '|'.
    plugin=${uri[$name]//:/\\\\:}
    set_controls=$(tr ' ' '|' <<<"${controls[$name]}")
    if [ "$(inputs "$name")" -gt 0 ]; then
        ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/tone.wav" \
            -af "lv2=p=$plugin:c=$set_controls" -c:a pcm_f32le "$work/$name-ffmpeg.wav" ||
            fail "ffmpeg -af lv2 ${uri[$name]}"
    else
        ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
            -i "lv2=p=$plugin:c=$set_controls:s=48000:d=1" -c:a pcm_f32le "$work/$name-ffmpeg.wav" ||
            fail "ffmpeg -f lavfi lv2 ${uri[$name]}"
    fi
    compare --label "ffmpeg $name" --frames $frames "$work/$name-ffmpeg.wav" "$work/$name-mphost.wav"
done

echo "== PipeWire's filter-chain: pw-play into it, pw-record out of it"
# A private daemon with the dummy driver and no session manager; each plug-in
# in a filter-chain client of its own (tests/framework/lv2/hosts/filter-chain.conf.in),
# linked with pw-link. The recording starts before the tone arrives: the
# comparison looks for mphost run's first frames in it.
pw=$work/pipewire
mkdir -p "$pw/run"
export PIPEWIRE_RUNTIME_DIR=$pw/run
# pw-play drops the last 1792 frames of a file: the tone is padded with silence.
"$PYTHON" "$helpers/tone.py" "$pw/padded.wav" --pad 4096
ports="adapter.auto-port-config = { mode = dsp monitor = false control = false position = preserve }"
pw_pids=()
stop_pipewire() {
    local pid
    for pid in "${pw_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pw_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pw_pids=()
}
trap stop_pipewire EXIT
pipewire -c "$helpers/pipewire.conf" </dev/null >"$pw/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do [ -S "$pw/run/pipewire-0" ] && break; sleep 0.1; done
[ -S "$pw/run/pipewire-0" ] || { cat "$pw/daemon.log"; fail "the PipeWire daemon did not start"; }
# wait_port PORT LOG: until pw-link lists the port (LOG is shown if it never does).
wait_port() {
    for _ in $(seq 100); do
        grep -qxF "$1" <<<"$(timeout 5 pw-link -io)" && return
        sleep 0.1
    done
    cat "$2"
    fail "PipeWire: no port $1"
}
# positions N: the channel positions of N channels.
positions() { [ "$1" = 2 ] && echo "FL FR" || echo "MONO"; }
copy_node="{ type = builtin name = input label = copy }"
# chain_config URI "SYMBOL=VALUE ..." OUTPUTS INPUT_NODE: a filter-chain
# configuration with a mono input.
chain_config() {
    local values="" control
    for control in $2; do values+="\"${control%%=*}\" = ${control#*=} "; done
    sed -e "s|@INPUT_NODE@|$4|" -e "s|@URI@|$1|" -e "s|@CONTROLS@|$values|" \
        -e "s|@INPUT_CHANNELS@|1|" -e "s|@INPUT_POSITION@|MONO|" \
        -e "s|@OUTPUT_CHANNELS@|$3|" -e "s|@OUTPUT_POSITION@|$(positions "$3")|" \
        "$helpers/filter-chain.conf.in"
}
for name in "${plugins[@]}"; do
    outputs=${audio[$name]#* }
    input_node=""
    [ "$(inputs "$name")" -gt 0 ] || input_node=$copy_node
    chain_config "${uri[$name]}" "${controls[$name]}" "$outputs" "$input_node" >"$pw/$name.conf"
    pipewire -c "$pw/$name.conf" </dev/null >"$pw/$name-chain.log" 2>&1 &
    chain=$!
    wait_port chain-in:input_MONO "$pw/$name-chain.log"
    pw-record -P "{ node.name = lv2-test-record $ports }" --format f32 --rate 48000 \
        --channels "$outputs" "$pw/$name.wav" </dev/null >"$pw/record.log" 2>&1 &
    record=$!
    pw_pids=("$record" "$chain" "$daemon")
    for position in $(positions "$outputs"); do
        wait_port "lv2-test-record:input_$position" "$pw/record.log"
        timeout 10 pw-link "chain-out:output_$position" "lv2-test-record:input_$position"
    done
    timeout 30 pw-play -P "{ node.name = lv2-test-play $ports }" "$pw/padded.wav" </dev/null \
        >"$pw/play.log" 2>&1 &
    play=$!
    wait_port lv2-test-play:output_MONO "$pw/play.log"
    timeout 10 pw-link lv2-test-play:output_MONO chain-in:input_MONO
    wait "$play" || { cat "$pw/play.log"; fail "pw-play into the chain of $name"; }
    sleep 0.5
    kill -INT "$record"
    wait "$record" || true
    kill "$chain"
    wait "$chain" || true
    pw_pids=("$daemon")
    compare --label "PipeWire $name" --find --frames $frames "$pw/$name.wav" "$work/$name-mphost.wav"
done
stop_pipewire
trap - EXIT
unset PIPEWIRE_RUNTIME_DIR

echo "== Ardour: ardour7-lua makes a session, ardour7-export renders it"
# Ardour keeps its settings and plug-in cache in its own folders here.
export XDG_CONFIG_HOME=$work/ardour-config XDG_CACHE_HOME=$work/ardour-cache
for name in "${plugins[@]}"; do
    session=$work/ardour-$name
    # (The session also compares Ardour's view of the plug-in's facts with
    # tests/framework/lv2/hosts/ardour-facts.lua.)
    ARDOUR_TEST_SESSION=$session ARDOUR_TEST_URI=${uri[$name]} ARDOUR_TEST_AUDIO=${audio[$name]} \
        ARDOUR_TEST_CONTROLS=$(values "$name") ARDOUR_TEST_FACTS=$helpers/ardour-facts.lua \
        timeout 120 ardour7-lua "$helpers/ardour-session.lua" </dev/null >"$work/ardour.log" 2>&1 || true
    grep -v '^\[' "$work/ardour.log" | grep -E 'audio inputs|facts:|take:|Error' || true
    grep -qx 'session done' "$work/ardour.log" || { cat "$work/ardour.log"; fail "ardour7-lua ${uri[$name]}"; }
    # ardour7-export 7.3 aborts now and then ("double free or corruption") or
    # hangs, on a session without any plug-in too (measured: 4 of 20 runs on
    # one without a plug-in, 3 of 15 on Quorvale's, 0 of 15 on the panner's):
    # an abort or a run longer than a minute (it takes seconds) is tried again,
    # five runs at most.
    for attempt in 1 2 3 4 5; do
        status=0
        timeout 60 ardour7-export -b float -o "$work/$name-ardour.wav" "$session" take </dev/null \
            >"$work/ardour-export.log" 2>&1 || status=$?
        { [ $status -eq 134 ] || [ $status -eq 124 ]; } && [ $attempt -lt 5 ] || break
        echo "ardour7-export stopped with status $status on attempt $attempt: $(tail -c 200 "$work/ardour-export.log" | tr -s "\r\n" "  ")"
    done
    [ $status -eq 0 ] || { cat "$work/ardour-export.log"; fail "ardour7-export $name: status $status"; }
    take=$(ls "$session"/interchange/*/audiofiles/*.wav)
    reference "$name" "$work/$name-ardour-mphost.wav" "$take"
    take_frames=$(frames_of "$take")
    # The master bus is stereo: a mono output is on both of its channels.
    map=()
    [ "${audio[$name]#* }" = 1 ] && map=(--map 0,0)
    # Values: the bus's sum turns -0.0 into +0.0.
    compare --label "Ardour $name" --values --offset 48000 --frames "$take_frames" "${map[@]}" \
        "$work/$name-ardour.wav" "$work/$name-ardour-mphost.wav"
done

echo "== a CV port: what each host does with the tests' probe (a CV output, no audio port)"
# docs/lv2.md's table of the hosts says this; when a host changes, so does the page.
cmake --build --preset default -j"$JOBS" --target Lv2Probe_lv2 >/dev/null
probe=""
for folder in "$ROOT/build/default/lv2" "$ROOT/build/default/tests/framework/lv2/lv2" "$ROOT/build/default/tests/framework/lv2"; do
    [ -n "$probe" ] || [ ! -f "$folder/Lv2Probe.lv2/manifest.ttl" ] || probe=$folder/Lv2Probe.lv2
done
[ -n "$probe" ] || fail "the build made no Lv2Probe.lv2"
mkdir -p "$work/cv/path" "$work/cv/run"
ln -s "$probe" "$work/cv/path/"
probe_uri=urn:test:lv2probe
# refuses HOST LOG MESSAGE: the host's log shows MESSAGE.
refuses() {
    grep -qF "$3" "$2" || { cat "$2"; fail "$1 no longer says \"$3\": update docs/lv2.md"; }
    echo "$1: \"$3\""
}
(
    export LV2_PATH=$work/cv/path:/usr/lib/lv2 PIPEWIRE_RUNTIME_DIR=$work/cv/run
    cd "$work/cv"
    ecasound -q -f:f32_le,1,48000 -i null -o ecasound.wav -elv2:$probe_uri,3,1 -t:1 </dev/null >ecasound.log 2>&1 ||
        { cat ecasound.log; fail "ecasound $probe_uri"; }
    PYTHONPATH=$helpers "$PYTHON" - ecasound.wav <<'PY' || fail "ecasound writes the probe's CV output"
import sys, wavfile
channels, rate, frames = wavfile.read(sys.argv[1])
sys.exit(len(frames) == 0 or any(v for f in frames for v in f))
PY
    echo "ecasound: runs the probe; its CV output is never connected, the chain's output is silence"
    ! lv2file -i "$work/tone.wav" -o lv2file.wav "$probe_uri" </dev/null >lv2file.log 2>&1 ||
        fail "lv2file runs $probe_uri"
    refuses lv2file lv2file.log "Error reading output file: Format not recognised."
    ! ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "lv2=p=urn\\\\:test\\\\:lv2probe:s=48000:d=1" \
        -c:a pcm_f32le ffmpeg.wav >ffmpeg.log 2>&1 || fail "ffmpeg runs $probe_uri"
    refuses ffmpeg ffmpeg.log "Unknown channel layouts not supported"
    chain_config "$probe_uri" "" 1 "$copy_node" >chain.conf
    # (filter-chain refuses the graph before it looks for a daemon.)
    ! timeout 10 pipewire -c "$work/cv/chain.conf" </dev/null >pipewire.log 2>&1 || fail "PipeWire runs $probe_uri"
    refuses PipeWire pipewire.log "plugin has no input and no output ports"
    # And why a source's chain has a copy node: without it filter-chain refuses Quorvale.
    chain_config "${uri[quorvale]}" "${controls[quorvale]}" 1 "" >source.conf
    ! LV2_PATH=$work/path:/usr/lib/lv2 timeout 10 pipewire -c "$work/cv/source.conf" </dev/null >source.log 2>&1 || fail "PipeWire runs a graph without input"
    refuses "PipeWire (Quorvale without the copy node)" source.log "no inputs"
    ARDOUR_TEST_SESSION=$work/cv/ardour ARDOUR_TEST_URI=$probe_uri ARDOUR_TEST_AUDIO="0 1" \
        ARDOUR_TEST_FACTS=$helpers/ardour-facts.lua timeout 120 ardour7-lua "$helpers/ardour-session.lua" \
        </dev/null >ardour.log 2>&1 || true
    ! grep -qx 'session done' ardour.log || fail "Ardour runs $probe_uri"
    refuses Ardour ardour.log "Port 2 ('Out') has no known data type"
)

echo "== LV2 hosts done in $(($(date +%s) - start)) s"
