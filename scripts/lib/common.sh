# Shared helpers for the project's scripts. Source it; it changes to the
# repository root.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
JOBS=$(nproc 2>/dev/null || echo 2)

# Installs the Debian packages that are not installed yet (needs root).
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# 32-bit wine for the x86 tests, with the i386 architecture it comes from, on
# a machine whose kernel runs 32-bit programs; elsewhere it could not run, so
# it is not installed and those tests are skipped.
ensure_wine32() {
    if ! sh tests/windows/wine-x86.sh --check; then
        echo "== this machine runs no 32-bit programs: no 32-bit wine, the x86 runs are skipped"
        return
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo dpkg --add-architecture i386
    fi
    ensure_packages wine32:i386
}

# The packages every build and its tests need (ninja-build for the SDK test
# with a multi-config generator).
ensure_build_packages() {
    ensure_packages cmake make g++ git binutils libgtest-dev libgmock-dev libpugixml-dev \
        clang-format libcli11-dev libelf-dev pkg-config nlohmann-json3-dev libbenchmark-dev \
        libsndfile1-dev lv2-dev liblilv-dev ninja-build
}

# Configures, builds and tests one preset.
run_preset() {
    local preset=$1
    echo "== preset $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$JOBS"
    ctest --preset "$preset" -j"$JOBS"
}
