# The release packages: scripts/package builds them once, then each is checked
# the way its user gets it. The zip's DLLs are stripped, export only
# MP_GetFactory, import only system DLLs, carry both resources, name their
# debug files and are at most 250 KiB; its two mphost.exe are programs of
# their folder's architecture; the .deb passes lintian and, unpacked into a scratch root, has
# a man page and an mphost that prints its version; the tarball's SDK builds
# the example module out of tree, which that mphost validates. (Two runs
# giving the same bytes is checked by hand: a second run costs minutes.)
source "$(dirname "$0")/../lib/common.sh"
ensure_packages lintian unzip python3 python3-pefile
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
# What a host downloads with the module: 250 KiB at most for either DLL.
dll_limit=256000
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
for command in describe run validate; do
    grep -q "^\.SS $command\$" <<<"$manpage" ||
        fail "the man page does not describe mphost $command"
done
# The installed mphost, with the libraries the package depends on, validates
# the library of the release build.
"$mphost" validate build/package/linux/Quorvale.so

echo "== tarball"
tar -xzf "$DIST/quorvale-sdk-$VERSION-linux-x86_64.tar.gz" -C "$SCRATCH"
prefix=$SCRATCH/quorvale-sdk-$VERSION-linux-x86_64
"$prefix/bin/mphost" --version
# The example module, built out of tree against the tarball's SDK alone, and
# validated by the mphost installed from the .deb.
cmake -S examples/panner -B "$SCRATCH/panner" -DCMAKE_BUILD_TYPE=Release -DPANNER_TESTS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
found=$(sed -n 's/^MpFramework_DIR:PATH=//p' "$SCRATCH/panner/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/MpFramework" ] || fail "the example found the SDK in $found"
cmake --build "$SCRATCH/panner" -j"$JOBS" >/dev/null
"$mphost" validate "$SCRATCH/panner/Panner.so"

echo "== packages built and checked in $(($(date +%s) - start)) s"
