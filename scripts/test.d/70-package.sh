# The release packages: scripts/package builds them once, then each is checked
# the way its user gets it. The zip's DLLs are stripped, export only
# MP_GetFactory, import only system DLLs, carry both resources, name their
# debug files and are at most 250 KB; its two mphost.exe are programs of
# their folder's architecture; the .deb passes lintian and, unpacked into a
# scratch root as dpkg installs it, has a man page, an mphost that prints
# its version, and the README for SDK users (not the source tree's). With only
# that SDK, a module author's round: mphost new writes a skeleton, which is
# built with every example the SDK installs, for Linux and Windows x64, with no
# build type named (every source of a module library compiled optimised and
# with the SDK's loop placement); their tests run (under wine for x64) and the
# .deb's mphost validates each Linux library with no failure and no warning.
# The tarball, with the same README at its top, builds an installed example
# too. (Two runs giving the same bytes is
# checked by hand: a second run costs minutes.)
source "$(dirname "$0")/../lib/common.sh"
ensure_sets build package
start=$(date +%s)

scripts/package
DIST=$ROOT/dist
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/linux/CMakeCache.txt)
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
# Debian's python, which has pefile, even where another python3 comes first.
PYTHON=/usr/bin/python3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== checksums"
(cd "$DIST" && sha256sum --check --strict --quiet SHA256SUMS)
expected=$(printf '%s\n' "Quorvale-$VERSION-windows-x64.dll.debug" "Quorvale-$VERSION-windows-x86.dll.debug" \
    "Quorvale-$VERSION-windows.zip" SHA256SUMS "quorvale-sdk-$VERSION-linux-x86_64.tar.gz" \
    "quorvale-sdk_${VERSION}_amd64.deb" | sort)
[ "$(cd "$DIST" && ls | sort)" = "$expected" ] || fail "dist/ holds $(ls "$DIST"), expected $expected"

echo "== windows zip"
zip=$DIST/Quorvale-$VERSION-windows.zip
members=$(unzip -Z1 "$zip" | sort)
[ "$members" = "$(printf '%s\n' INSTALL.txt LICENSE SHA256SUMS x64/Quorvale.dll x64/mphost.exe \
    x86/Quorvale.dll x86/mphost.exe)" ] ||
    fail "the zip holds $members"
unzip -q "$zip" -d "$SCRATCH/zip"
(cd "$SCRATCH/zip" && sha256sum --check --strict --quiet SHA256SUMS)
grep -q "Quorvale $VERSION" "$SCRATCH/zip/INSTALL.txt" || fail "INSTALL.txt does not name version $VERSION"
# What a host downloads with the module: 250 KB (250,000 bytes) at most for either DLL.
dll_limit=250000
for arch in x64 x86; do
    dll=$SCRATCH/zip/$arch/Quorvale.dll
    size=$(stat -c %s "$dll")
    echo "-- $arch/Quorvale.dll: $size bytes (limit $dll_limit)"
    [ "$size" -le $dll_limit ] || fail "$arch/Quorvale.dll is $size bytes, more than $dll_limit"
    "$PYTHON" tests/windows/check_dll.py --machine "$arch" --xml module/Quorvale.xml \
        --manifest framework/library/MpDefault.manifest --stripped \
        --debug-file "$DIST/Quorvale-$VERSION-windows-$arch.dll.debug" "$dll"
    "$PYTHON" - "$SCRATCH/zip/$arch/mphost.exe" "$arch" <<'EOF' || fail "$arch/mphost.exe is not an $arch program"
import sys
import pefile
machines = {"x64": "IMAGE_FILE_MACHINE_AMD64", "x86": "IMAGE_FILE_MACHINE_I386"}
pe = pefile.PE(sys.argv[1], fast_load=True)
dll = pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]
sys.exit(pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE[machines[sys.argv[2]]] or dll != 0)
EOF
done

echo "== deb"
deb=$DIST/quorvale-sdk_${VERSION}_amd64.deb
dpkg-deb --info "$deb"
# lintian lists every tag it finds; an error fails the stage.
lintian --fail-on error --info "$deb"

dpkg -x "$deb" "$SCRATCH/root"
mphost=$SCRATCH/root/usr/bin/mphost
"$mphost" --version | tee "$SCRATCH/version"
grep -q "^mphost $VERSION\b" "$SCRATCH/version" || fail "mphost --version does not print $VERSION"
manpage=$(zcat "$SCRATCH/root/usr/share/man/man1/mphost.1.gz")
for command in describe run validate new; do
    grep -q "^\.SS $command\$" <<<"$manpage" ||
        fail "the man page does not describe mphost $command"
done
# The README is the SDK users' own: it names the first commands, and nothing
# of the source tree's scripts.
readme=$SCRATCH/root/usr/share/doc/quorvale-sdk/README.md
[ -f "$readme" ] || fail "the .deb has no share/doc/quorvale-sdk/README.md"
grep -q "^# Quorvale SDK $VERSION\$" "$readme" || fail "the README does not name version $VERSION"
for phrase in 'mphost new' 'cmake --build' 'ctest --test-dir' 'mphost validate' 'LV2' \
    'mingw-w64-x86_64.cmake' 'share/MpFramework/examples/' 'writing-a-module.md'; do
    grep -qF -- "$phrase" "$readme" || fail "the README does not mention $phrase"
done
for phrase in 'scripts/demo' 'scripts/test' 'build/default' '@VERSION@'; do
    if grep -qF -- "$phrase" "$readme"; then
        fail "the README speaks of $phrase, which an SDK user does not have"
    fi
done
# The installed mphost, with the libraries the package depends on, validates
# the library of the release build.
"$mphost" validate build/package/linux/Quorvale.so

echo "== the SDK from the .deb: mphost new and the installed examples"
round_start=$(date +%s)
sdk=$SCRATCH/root/usr
examples=$sdk/share/MpFramework/examples
# The builds stay in build/package-sdk: scripts/bench measures mphost run on
# the panner built there.
modules=$ROOT/build/package-sdk
rm -rf "$modules"
mkdir -p "$modules"
mkdir "$modules/Skeleton"
"$mphost" new Skeleton --dir "$modules/Skeleton/source"
for example in "$examples"/*/; do
    name=$(basename "$example")
    mkdir "$modules/$name"
    cp -r "$example" "$modules/$name/source"
done
[ -d "$modules/panner" ] && [ -d "$modules/interval" ] ||
    fail "the SDK installs the examples $(ls "$examples"), expected panner and interval"

# wine keeps its state in a prefix; the Windows stage's is reused when present.
export WINEPREFIX=$ROOT/build/windows-x64/wineprefix WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=
mkdir -p "$(dirname "$WINEPREFIX")"
# build PROJECT FOLDER [CMAKE OPTIONS...]: configures against the .deb's SDK
# alone, with no build type named, builds, and runs the project's tests.
build() {
    local project=$1 folder=$2
    shift 2
    cmake -S "$project/source" -B "$project/$folder" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >/dev/null
    cmake --build "$project/$folder" -j"$JOBS" >/dev/null
    local report
    report=$(ctest --test-dir "$project/$folder" --output-on-failure) ||
        fail "the tests of $project/$folder: $report"
    tail -n 1 <<<"$report"
}
for project in "$modules"/*/; do
    project=${project%/}
    echo "-- $(basename "$project")"
    # The skeleton with its LV2 bundle, which the LV2 stages run in their hosts.
    lv2=()
    [ "$(basename "$project")" = Skeleton ] && lv2=(-DSkeleton_LV2=ON)
    build "$project" linux -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${lv2[@]}"
    found=$(sed -n 's/^MpFramework_DIR:PATH=//p' "$project/linux/CMakeCache.txt")
    [ "$found" = "$sdk/lib/cmake/MpFramework" ] || fail "$project found the SDK in $found"
    library=$(ls "$project"/linux/*.so)
    # With no build type named, the SDK builds Release; mp_add_module_library
    # compiles every source of the library, the framework's among them, with
    # its loop placement.
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$project/linux/CMakeCache.txt")
    [ "$type" = Release ] || fail "$project was configured with build type '$type', expected Release"
    "$PYTHON" - "$project/linux/compile_commands.json" "$(basename "$library" .so)" <<'PY'
import json, sys
target = f"CMakeFiles/{sys.argv[2]}.dir/"
commands = [c for c in json.load(open(sys.argv[1])) if f" -o {target}" in c["command"]]
if not any("/share/MpFramework/src/" in c["file"] for c in commands):
    sys.exit(f"no framework source among the compile commands of {target}")
unplaced = [c["file"] for c in commands if "-falign-loops=32" not in c["command"]]
if unplaced:
    sys.exit("compiled without -falign-loops=32: " + ", ".join(unplaced))
unoptimised = [c["file"] for c in commands if " -O3 " not in f" {c['command']} "]
if unoptimised:
    sys.exit("compiled without -O3: " + ", ".join(unoptimised))
print(f"{len(commands)} sources of {sys.argv[2]} compiled with -O3 -falign-loops=32")
PY
    report=$("$mphost" validate "$library") || fail "mphost validate: $library fails: $report"
    tail -n 1 <<<"$report"
    tail -n 1 <<<"$report" | grep -q ', 0 failed, 0 warnings,' ||
        fail "mphost validate: $library has failures or warnings: $report"
    # The LV2 bundle an example's build makes in its folder of bundles.
    for bundle in "$project"/linux/lv2/*.lv2; do
        [ -d "$bundle" ] || continue
        report=$("$mphost" validate "$bundle") || fail "mphost validate: $bundle fails: $report"
        tail -n 1 <<<"$report"
        tail -n 1 <<<"$report" | grep -q ', 0 failed, 0 warnings,' ||
            fail "mphost validate: $bundle has failures or warnings: $report"
    done
    build "$project" windows-x64 \
        -DCMAKE_TOOLCHAIN_FILE="$sdk/share/MpFramework/toolchains/mingw-w64-x86_64.cmake" \
        -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64
    "$PYTHON" tests/windows/check_dll.py --machine x64 --xml "$(ls "$project"/source/*.xml)" \
        --manifest "$sdk/share/MpFramework/library/MpDefault.manifest" \
        "$(ls "$project"/windows-x64/*.dll)"
done

echo "== the module round took $(($(date +%s) - round_start)) s"

echo "== tarball"
tar -xzf "$DIST/quorvale-sdk-$VERSION-linux-x86_64.tar.gz" -C "$SCRATCH"
prefix=$SCRATCH/quorvale-sdk-$VERSION-linux-x86_64
cmp "$prefix/README.md" "$readme" || fail "the tarball's README.md is not the .deb's"
"$prefix/bin/mphost" --version
# An installed example, built out of tree against the tarball's SDK alone.
cmake -S "$prefix/share/MpFramework/examples/interval" -B "$SCRATCH/interval" \
    -DCMAKE_BUILD_TYPE=Release -DINTERVAL_TESTS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
found=$(sed -n 's/^MpFramework_DIR:PATH=//p' "$SCRATCH/interval/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/MpFramework" ] || fail "the example found the SDK in $found"
cmake --build "$SCRATCH/interval" -j"$JOBS" >/dev/null
"$mphost" validate "$SCRATCH/interval/Interval.so" | tail -n 1

echo "== packages built and checked in $(($(date +%s) - start)) s"
