# The installed SDK used the way a module author uses it: install it into a
# scratch prefix, then configure and build every module in examples/ against
# that prefix only, for Linux (its tests, then mphost validate), Windows x64
# (its tests under wine, the DLL's tables) and Windows x86 (the DLL's tables
# and __stdcall symbols); then the walk-through of docs/writing-a-module.md,
# copied from the page, built, validated and run.
source "$(dirname "$0")/../lib/common.sh"
ensure_packages g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 \
    wine64 googletest python3 python3-pefile

cmake --preset default >/dev/null
cmake --build --preset default -j"$JOBS" --target mphost
sdk=$ROOT/build/sdk
prefix=$sdk/prefix
rm -rf "$sdk"
cmake --install build/default --prefix "$prefix" >/dev/null
toolchains=$prefix/share/MpFramework/toolchains
manifest=$prefix/share/MpFramework/library/MpDefault.manifest

# wine keeps its state in a prefix; the Windows stage's is reused when present.
export WINEPREFIX=$ROOT/build/windows-x64/wineprefix WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=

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
    echo "== example $name"

    echo "-- Linux"
    configure_and_build "$example" "$sdk/$name/linux" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    ctest --test-dir "$sdk/$name/linux" --output-on-failure
    library=$(the_library "$sdk/$name/linux" so)
    # mp_add_module_library compiles every source of the library, the
    # framework's among them, with its loop placement.
    /usr/bin/python3 - "$sdk/$name/linux/compile_commands.json" "$(basename "$library" .so)" <<'PY'
import json, sys
target = f"CMakeFiles/{sys.argv[2]}.dir/"
commands = [c for c in json.load(open(sys.argv[1])) if f" -o {target}" in c["command"]]
if not any("/share/MpFramework/src/" in c["file"] for c in commands):
    sys.exit(f"no framework source among the compile commands of {target}")
unplaced = [c["file"] for c in commands if "-falign-loops=32" not in c["command"]]
if unplaced:
    sys.exit("compiled without -falign-loops=32: " + ", ".join(unplaced))
print(f"{len(commands)} sources of {sys.argv[2]} compiled with -falign-loops=32")
PY
    validate_cleanly "$library" "$name"

    echo "-- Windows x64"
    configure_and_build "$example" "$sdk/$name/windows-x64" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-w64-x86_64.cmake" \
        -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64
    ctest --test-dir "$sdk/$name/windows-x64" --output-on-failure
    /usr/bin/python3 tests/windows/check_dll.py --machine x64 --xml "$description" \
        --manifest "$manifest" "$(the_library "$sdk/$name/windows-x64" dll)"

    echo "-- Windows x86"
    configure_and_build "$example" "$sdk/$name/windows-x86" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-w64-i686.cmake"
    dll=$(the_library "$sdk/$name/windows-x86" dll)
    /usr/bin/python3 tests/windows/check_dll.py --machine x86 --xml "$description" \
        --manifest "$manifest" "$dll"
    sh tests/windows/check_stdcall.sh i686-w64-mingw32-nm i686-w64-mingw32-objdump "$dll"
done

# The walk-through of docs/writing-a-module.md as a newcomer follows it: its
# build file, description and module class copied from the page into an empty
# folder, built against the installed SDK, validated, and run as the page
# shows (a constant 0.5 comes out as 0.25, then as 1 once the gain is 2).
echo "== the walk-through of docs/writing-a-module.md"
gain=$sdk/walkthrough/gain
mkdir -p "$gain"
/usr/bin/python3 - docs/writing-a-module.md "$gain" <<'PY'
import pathlib, re, sys
page = pathlib.Path(sys.argv[1]).read_text()
folder = pathlib.Path(sys.argv[2])
blocks = re.findall(r"^```(\w+)\n(.*?)^```$", page, re.S | re.M)
wanted = {"cmake": "CMakeLists.txt", "xml": "Gain.xml", "cpp": "Gain.cpp"}
for language, name in wanted.items():
    text = next((body for kind, body in blocks if kind == language), None)
    if text is None:
        sys.exit(f"docs/writing-a-module.md has no {language} block for {name}")
    (folder / name).write_text(text)
PY
configure_and_build "$gain" "$gain/build" -DCMAKE_PREFIX_PATH="$prefix"
validate_cleanly "$gain/build/Gain.so" "the walk-through's Gain"
run=$(build/default/host/mphost run "$gain/build/Gain.so" --input Signal=const:0.5 \
    --set Gain=0.5@0 --set Gain=2@0.01s)
if ! echo "$run" | grep -q 'x 0.25 (' || ! echo "$run" | grep -q 'x 1 ('; then
    echo "$run"
    echo "mphost run: the walk-through's Gain does not give 0.25, then 1" >&2
    exit 1
fi
echo "the walk-through builds, validates and runs as the page says"
