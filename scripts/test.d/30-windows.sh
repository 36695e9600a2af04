# Quorvale.dll and mphost.exe for x64 and x86, cross-built with mingw-w64. Both
# get the static checks of the DLL's tables; the test programs and mphost.exe
# run under 64-bit wine and under 32-bit wine, the latter only on a machine
# whose kernel runs 32-bit programs (elsewhere ctest reports them as skipped).
# sox makes and reads the WAV files of the sound-file tests.
source "$(dirname "$0")/../lib/common.sh"
ensure_sets build windows
ensure_wine32
run_preset windows-x64
run_preset windows-x86
