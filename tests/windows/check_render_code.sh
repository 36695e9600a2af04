#!/bin/sh
# The x86 DLL's block routine, Quorvale::renderVolts, from its disassembly: the
# block is filled with 16-byte stores from an XMM register (the SSE2 build),
# while the conversion stays on the x87 unit (fyl2x is there, and no scalar
# or packed SSE arithmetic or conversion is).
# Usage: check_render_code.sh NM OBJDUMP DLL
set -eu
nm=$1
objdump=$2
dll=$3
symbol=__ZN8Quorvale11renderVoltsEii

# The routine runs from its symbol to the next text symbol.
range=$("$nm" -n "$dll" | awk -v s="$symbol" '
    found && ($2 == "T" || $2 == "t") && $1 != start { print start, $1; exit }
    $3 == s { found = 1; start = $1 }')
if [ -z "$range" ]; then
    echo "cannot find $symbol in $dll"
    exit 1
fi
set -- $range
code=$("$objdump" -d --no-show-raw-insn --start-address=0x$1 --stop-address=0x$2 "$dll" |
    awk -F'\t' 'NF >= 2 { print $2 }')

status=0
# A 16-byte store: movups/movaps/movdqu/movdqa/movntps from %xmm to memory.
stores=$(echo "$code" | grep -Ec '^mov(ups|aps|dqu|dqa|ntps) +%xmm[0-9]+,.*\(' || true)
if [ "$stores" -eq 0 ]; then
    echo "renderVolts has no 16-byte XMM store: the fill is not vectorised"
    status=1
fi
if ! echo "$code" | grep -q '^fyl2x'; then
    echo "renderVolts has no fyl2x: the conversion is not inlined on the x87 unit"
    status=1
fi
arithmetic=$(echo "$code" |
    grep -E '^(add|sub|mul|div|sqrt|min|max)(ss|sd|ps|pd) |^cvt|^ucomis|^comis' || true)
if [ -n "$arithmetic" ]; then
    echo "renderVolts does SSE arithmetic, which would change the conversion's rounding:"
    echo "$arithmetic"
    status=1
fi
if [ $status -eq 0 ]; then
    echo "renderVolts: $stores 16-byte XMM store(s), the conversion on the x87 unit"
fi
exit $status
