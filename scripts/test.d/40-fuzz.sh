# The libFuzzer targets, each for a bounded time (FUZZ_SECONDS, default 15),
# starting from the committed seeds (and the target's dictionary where it has
# one): the library's side (process, factory) and what the tools read from
# outside (description, elf, pe_exports, run_options, lv2). Any finding fails the
# stage and leaves its input in build/fuzz/artifacts.
source "$(dirname "$0")/../lib/common.sh"
ensure_sets fuzz
seconds=${FUZZ_SECONDS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$JOBS"
mkdir -p build/fuzz/artifacts
for target in process factory description elf pe_exports run_options lv2; do
    work=build/fuzz/corpus/$target
    mkdir -p "$work"
    dictionary=()
    [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
    echo "== fuzz_$target for ${seconds} s"
    build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 \
        -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "${dictionary[@]}" \
        "$work" "fuzz/corpus/$target" 2>build/fuzz/fuzz_$target.log ||
        { tail -n 60 build/fuzz/fuzz_$target.log; exit 1; }
    grep -E '^stat::number_of_executed_units|^Done' build/fuzz/fuzz_$target.log || true
done
