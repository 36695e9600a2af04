# ThreadSanitizer: several threads drive instances of the one factory at once,
# natively and through the LV2 plug-in. The bundle's files come from the
# default build's mphost (built by the default stage), so this stage builds
# no sanitized mphost.
source "$(dirname "$0")/../lib/common.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j"$JOBS" --target mphost
cmake --preset tsan -DQUORVALE_LV2_GENERATOR="$ROOT/build/default/host/mphost" >/dev/null
cmake --build --preset tsan -j"$JOBS"
ctest --preset tsan -j"$JOBS"
