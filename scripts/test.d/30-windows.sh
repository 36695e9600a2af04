# Quorvale.dll and mphost.exe for x64 and x86, cross-built with mingw-w64. Both
# get the static checks of the DLL's tables; the test programs and mphost.exe
# run under 64-bit wine and under 32-bit wine, the latter only on a machine
# whose kernel runs 32-bit programs (elsewhere ctest reports them as skipped).
# sox makes and reads the WAV files of the sound-file tests.
# The x64 tests, which spend much of their time waiting on wine's server, run
# while the x86 build compiles; their output follows when they end.
source "$(dirname "$0")/../lib/common.sh"
ensure_sets build windows
ensure_wine32
echo "== preset windows-x64"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j"$JOBS"
x64_log=build/windows-x64/ctest.log
ctest --preset windows-x64 -j"$JOBS" >"$x64_log" 2>&1 &
x64_tests=$!
echo "== preset windows-x86"
cmake --preset windows-x86 >/dev/null
x86_status=0
cmake --build --preset windows-x86 -j"$JOBS" || x86_status=$?
x64_status=0
wait $x64_tests || x64_status=$?
echo "== windows-x64 tests"
cat "$x64_log"
[ $x64_status -eq 0 ] || exit $x64_status
[ $x86_status -eq 0 ] || exit $x86_status
ctest --preset windows-x86 -j"$JOBS"
