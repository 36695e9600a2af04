#!/bin/sh
# The placement of the hot loops in a built binary, from its disassembly: every
# loop of each named function (a backward jump and the code from its target
# to the jump's end) starts on a 32-byte boundary, and a loop of up to 32
# bytes therefore lies within one 32-byte block of code and never straddles a
# 64-byte boundary, which costs some processors cycles on every iteration.
# A function without a loop fails too: its hot loop is gone or unrolled away.
# Loaders place code at page granularity, so the offsets hold in memory too.
# Usage: check_loop_placement.sh NM OBJDUMP BINARY SYMBOL...
set -eu
nm=$1
objdump=$2
binary=$3
shift 3

status=0
for symbol in "$@"; do
    # The function runs from its symbol to the next code symbol.
    range=$("$nm" -n "$binary" | awk -v s="$symbol" '
        found && $2 ~ /^[TtWw]$/ && $1 != start { print start, $1; exit }
        $3 == s { found = 1; start = $1 }')
    if [ -z "$range" ]; then
        echo "cannot find $symbol in $binary"
        status=1
        continue
    fi
    set -- $range
    report=$("$objdump" -d --start-address="0x$1" --stop-address="0x$2" "$binary" | awk -F'\t' -v name="$symbol" '
        function hex(text,    i, c, v) {
            v = 0
            text = tolower(text)
            for (i = 1; i <= length(text); i++) {
                c = index("0123456789abcdef", substr(text, i, 1))
                v = v * 16 + c - 1
            }
            return v
        }
        function text(v,    t) {
            t = ""
            do { t = substr("0123456789abcdef", v % 16 + 1, 1) t; v = int(v / 16) } while (v > 0)
            return "0x" t
        }
        # An instruction: "  address:\tbytes\tmnemonic operands".
        NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ {
            sub(/^ +/, "", $1)
            address = hex(substr($1, 1, length($1) - 1))
            size = split($2, bytes, " ")
            if (first == "") first = address
            if ($3 ~ /^j/ && match($3, /[0-9a-f]+ </)) {
                target = hex(substr($3, RSTART, RLENGTH - 2))
                if (target < address && target >= first) {
                    loops++
                    end = address + size
                    length_ = end - target
                    offset = target % 32
                    where = sprintf("%s: loop at %s, %d bytes", name, text(target), length_)
                    if (offset != 0) {
                        printf "FAIL %s, starts %d bytes into a 32-byte block", where, offset
                        if (int(target / 64) != int((end - 1) / 64)) printf " and straddles a 64-byte boundary"
                        print ""
                        failed = 1
                    } else if (length_ > 32) {
                        print "note " where ", starts on a 32-byte boundary but is longer than 32 bytes"
                    } else {
                        print "ok   " where ", within one 32-byte block"
                    }
                }
            }
        }
        END {
            if (loops == 0) { print "FAIL " name ": no loop found"; failed = 1 }
            exit failed
        }') || status=1
    echo "$report"
done
exit $status
