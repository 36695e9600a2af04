#!/bin/sh
# Runs a 32-bit Windows program under 32-bit wine (/usr/lib/wine/wine) in a
# 32-bit prefix: WINEPREFIX as set by the caller, WINEARCH=win32.
#
# wine32 needs a kernel that runs 32-bit (i386) programs. Where it does not
# (a 64-bit kernel built or booted without 32-bit support, or a hypervisor
# without it), every run ends with exit status 77, which the x86 tests declare
# as "skipped", and a message saying why.
#
# Usage: wine-x86.sh PROGRAM [ARGUMENT...]
#        wine-x86.sh --check   exit status 0 when this machine runs 32-bit programs
set -eu

# Assembles and runs a program of three i386 instructions (exit(0)).
runs_32bit() {
    dir=$(mktemp -d)
    printf '.globl _start\n_start:\n\tmovl $1, %%eax\n\txorl %%ebx, %%ebx\n\tint $0x80\n' >"$dir/p.s"
    status=0
    { as --32 -o "$dir/p.o" "$dir/p.s" && ld -m elf_i386 -o "$dir/p" "$dir/p.o" &&
        "$dir/p"; } 2>/dev/null || status=1
    rm -rf "$dir"
    return $status
}

if [ "${1:-}" = "--check" ]; then
    runs_32bit
    exit
fi
if ! runs_32bit; then
    echo "skipped: this machine's kernel does not run 32-bit programs, so 32-bit wine cannot run" >&2
    exit 77
fi
if [ ! -x /usr/lib/wine/wine ]; then
    echo "32-bit wine is not installed (dpkg --add-architecture i386; apt-get install wine32:i386)" >&2
    exit 1
fi
export WINEARCH=win32
exec /usr/lib/wine/wine "$@"
