# The libFuzzer targets, each for a bounded time (FUZZ_SECONDS, default 15),
# starting from the committed seeds (and the target's dictionary where it has
# one): the library's side (process, factory) and what the tools read from
# outside (description, elf, pe_exports, run_options, lv2). A fuzzer uses one
# core, so as many run at once as the machine has cores. Any finding fails the
# stage and leaves its input in build/fuzz/artifacts.
source "$(dirname "$0")/../lib/common.sh"
ensure_sets fuzz
seconds=${FUZZ_SECONDS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$JOBS"
mkdir -p build/fuzz/artifacts

# fuzz TARGET: runs one target; its output goes to build/fuzz/fuzz_TARGET.log.
fuzz() {
    local target=$1 work=build/fuzz/corpus/$1 dictionary=()
    mkdir -p "$work"
    [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
    build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 \
        -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "${dictionary[@]}" \
        "$work" "fuzz/corpus/$target" >"build/fuzz/fuzz_$target.log" 2>&1
}

targets=(process factory description elf pe_exports run_options lv2)
pids=()
for target in "${targets[@]}"; do
    # Waits for a free core: one of the running fuzzers to end.
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
        wait -n || true
    done
    echo "== fuzz_$target for ${seconds} s"
    fuzz "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/fuzz_$target.log" |
            sed "s/^/fuzz_$target: /" || true
    else
        echo "FAIL: fuzz_$target" >&2
        tail -n 60 "build/fuzz/fuzz_$target.log"
        failed=1
    fi
done
exit $failed
