# The conformance validator on the shipped DLL: mphost.exe under wine, with its
# report in the log (the windows-x64 stage has built both).
source "$(dirname "$0")/../lib/common.sh"
ensure_sets windows
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j"$JOBS" --target mphost Quorvale
export WINEPREFIX="$ROOT/build/windows-x64/wineprefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
/usr/lib/wine/wine64 build/windows-x64/host/mphost.exe validate build/windows-x64/Quorvale.dll
