# The installed SDK used the way a module author uses it: install it into a
# scratch prefix, then configure and build against that prefix only: every
# module in examples/ for Windows x86 (the DLL's tables and __stdcall
# symbols); modules written against SDK 1.0, unchanged (tests/sdk/compat10),
# built and validated; and the walk-through of docs/writing-a-module.md,
# copied from the page, built, tested, validated and run. The examples' and a
# new skeleton's Linux and Windows x64 builds, tests and validation are the
# package stage's (70-package.sh), from the .deb.
source "$(dirname "$0")/../lib/common.sh"
ensure_sets build windows

cmake --preset default >/dev/null
cmake --build --preset default -j"$JOBS" --target mphost
sdk=$ROOT/build/sdk
prefix=$sdk/prefix
rm -rf "$sdk"
cmake --install build/default --prefix "$prefix" >/dev/null
toolchains=$prefix/share/MpFramework/toolchains
manifest=$prefix/share/MpFramework/library/MpDefault.manifest

# configure_and_build SOURCE BUILD [CMAKE OPTIONS...]
configure_and_build() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$build" -j"$JOBS"
}

# the_library BUILD SUFFIX: the one module library the build made.
the_library() {
    local found
    found=$(find "$1" -maxdepth 1 -name "*.$2")
    if [ "$(echo "$found" | wc -w)" -ne 1 ]; then
        echo "expected one .$2 in $1, found: ${found:-none}" >&2
        exit 1
    fi
    echo "$found"
}

# validate_cleanly LIBRARY NAME: every check of mphost validate must pass,
# with no warning.
validate_cleanly() {
    local status=0 report
    report=$(build/default/host/mphost validate "$1") || status=$?
    echo "$report"
    if [ $status -ne 0 ] || ! echo "$report" | tail -n 1 | grep -q ', 0 warnings,'; then
        echo "mphost validate: $2 has failures or warnings" >&2
        exit 1
    fi
}

for example in examples/*/; do
    example=$ROOT/${example%/}
    name=$(basename "$example")
    description=$(ls "$example"/*.xml)
    echo "== example $name, Windows x86"
    configure_and_build "$example" "$sdk/$name/windows-x86" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-w64-i686.cmake"
    dll=$(the_library "$sdk/$name/windows-x86" dll)
    /usr/bin/python3 tests/windows/check_dll.py --machine x86 --xml "$description" \
        --manifest "$manifest" "$dll"
    sh tests/windows/check_stdcall.sh i686-w64-mingw32-nm i686-w64-mingw32-objdump "$dll"
done

# 1.x adds and does not break: modules written against 1.0 build unchanged.
echo "== modules written against SDK 1.0"
configure_and_build tests/sdk/compat10 "$sdk/compat10" -DCMAKE_PREFIX_PATH="$prefix"
validate_cleanly "$sdk/compat10/Compat10.so" "the 1.0 modules"

# The walk-through of docs/writing-a-module.md as a newcomer follows it: its
# build file, description, module class and test copied from the page (the
# blocks marked file=NAME, and the cmake and xml blocks) into an empty folder,
# built against the installed SDK, tested, validated, and run as the page
# shows (Gain 0.1 posted; a constant 0.5 comes out as 0.05, then as 0.5 once
# Decibels is 0).
echo "== the walk-through of docs/writing-a-module.md"
level=$sdk/walkthrough/Level
mkdir -p "$level"
/usr/bin/python3 - docs/writing-a-module.md "$level" <<'PY'
import pathlib, re, sys
page = pathlib.Path(sys.argv[1]).read_text()
folder = pathlib.Path(sys.argv[2])
blocks = re.findall(r"^```(\w+)( file=\S+)?\n(.*?)^```$", page, re.S | re.M)
unmarked = {"cmake": "CMakeLists.txt", "xml": "Level.xml"}
files = dict.fromkeys(["CMakeLists.txt", "Level.xml", "Level.h", "Level.cpp", "tests/LevelTest.cpp"])
for language, marked, body in blocks:
    name = marked[len(" file="):] if marked else unmarked.get(language)
    if name in files and files[name] is None:
        files[name] = body
for name, text in files.items():
    if text is None:
        sys.exit(f"docs/writing-a-module.md has no block for {name}")
    (folder / name).parent.mkdir(parents=True, exist_ok=True)
    (folder / name).write_text(text)
PY
configure_and_build "$level" "$level/build" -DCMAKE_PREFIX_PATH="$prefix"
ctest --test-dir "$level/build" --output-on-failure
validate_cleanly "$level/build/Level.so" "the walk-through's Level"
run=$(build/default/host/mphost run "$level/build/Level.so" --input Signal=const:0.5 \
    --set Decibels=-20@0 --set Decibels=0@0.01s)
if ! echo "$run" | grep -q 'postPinValue(0, 4, 0.1 ' || ! echo "$run" | grep -q 'x 0.05 (' ||
    ! echo "$run" | grep -q 'x 0.5 ('; then
    echo "$run"
    echo "mphost run: the walk-through's Level does not post Gain 0.1 and give 0.05, then 0.5" >&2
    exit 1
fi
echo "the walk-through builds, passes its test, validates and runs as the page says"

# The second walk-through, Glide: the blocks marked file=glide/NAME, built,
# tested (the glide takes 10 ms at 44.1 and 96 kHz, sleeps while its input
# holds, wakes on a step), validated, and run at 44.1 kHz as the page shows,
# where it sleeps once the output has reached its constant input.
echo "== the Glide walk-through of docs/writing-a-module.md"
glide=$sdk/walkthrough/Glide
mkdir -p "$glide"
/usr/bin/python3 - docs/writing-a-module.md "$glide" <<'PY'
import pathlib, re, sys
page = pathlib.Path(sys.argv[1]).read_text()
folder = pathlib.Path(sys.argv[2])
names = ["CMakeLists.txt", "Glide.xml", "Glide.cpp", "tests/GlideTest.cpp"]
for name in names:
    found = re.findall(r"^```\w+ file=glide/" + re.escape(name) + r"\n(.*?)^```$", page, re.S | re.M)
    if len(found) != 1:
        sys.exit(f"docs/writing-a-module.md has {len(found)} blocks for glide/{name}")
    (folder / name).parent.mkdir(parents=True, exist_ok=True)
    (folder / name).write_text(found[0])
PY
configure_and_build "$glide" "$glide/build" -DCMAKE_PREFIX_PATH="$prefix"
ctest --test-dir "$glide/build" --output-on-failure
validate_cleanly "$glide/build/Glide.so" "the walk-through's Glide"
run=$(build/default/host/mphost run "$glide/build/Glide.so" --input In=const:0.5 \
    --set Time=0.01@0 --sample-rate 44100 --blocks 8)
echo "$run" | tail -n 3
if ! echo "$run" | grep -q 'asleep'; then
    echo "$run"
    echo "mphost run: the walk-through's Glide does not sleep on a constant input" >&2
    exit 1
fi
echo "the Glide walk-through builds, passes its test, validates and runs as the page says"
