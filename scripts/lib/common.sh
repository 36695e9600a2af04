# Shared helpers for the project's scripts. Source it; it changes to the
# repository root.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
JOBS=$(nproc 2>/dev/null || echo 2)

# scripts/test installs the packages of the later stages in the background
# while the first builds run (MP_BACKGROUND_INSTALL, the folder of its pid,
# status and log). Anything that installs waits for it first, so two apt runs
# never meet and a failed background install fails the stage that needs it.
wait_for_background_install() {
    local folder=${MP_BACKGROUND_INSTALL:-}
    [ -n "$folder" ] && [ -f "$folder/pid" ] || return 0
    if [ ! -f "$folder/status" ]; then
        echo "== waiting for the packages being installed in the background"
        while [ ! -f "$folder/status" ]; do
            sleep 2
        done
    fi
    if [ ! -f "$folder/reported" ]; then
        cat "$folder/log"
        : >"$folder/reported"
    fi
    local status
    status=$(cat "$folder/status")
    if [ "$status" != 0 ]; then
        echo "the packages installed in the background failed (status $status)" >&2
        return 1
    fi
}

# The packages among $@ that are not installed, a line each.
missing_packages() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$p"
        fi
    done
}

# Installs the Debian packages that are not installed yet (needs root).
ensure_packages() {
    local missing=()
    mapfile -t missing < <(missing_packages "$@")
    if [ ${#missing[@]} -gt 0 ] && [ -n "${MP_BACKGROUND_INSTALL:-}" ]; then
        # They may be on their way.
        wait_for_background_install
        mapfile -t missing < <(missing_packages "$@")
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        # Without an fsync per unpacked file, and without man-db rebuilding
        # its index for every page of the new packages (its flag file is put
        # back afterwards, so the next daily run brings the index up to date).
        local man_flag=/var/lib/man-db/auto-update
        local man_off=0
        if [ -e $man_flag ]; then
            $sudo mv $man_flag $man_flag.off && man_off=1
        fi
        local status=0
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            -o Dpkg::Options::=--force-unsafe-io "${missing[@]}" >/dev/null || status=$?
        [ $man_off -eq 0 ] || $sudo mv $man_flag.off $man_flag
        return $status
    fi
}

# 32-bit wine for the x86 tests, with the i386 architecture it comes from, on
# a machine whose kernel runs 32-bit programs; elsewhere it could not run, so
# it is not installed and those tests are skipped.
ensure_wine32() {
    [ -z "$(missing_packages wine32:i386)" ] || wait_for_background_install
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

# The Debian packages of each part of the project, in one place. Each script
# installs the sets it needs with ensure_sets; scripts/test installs every set
# in one apt call before its first stage (one update, one resolution and one
# round of dpkg triggers instead of one per stage).
declare -A PACKAGE_SETS=(
    # Every build and its tests (ninja-build for the SDK test with a
    # multi-config generator).
    [build]="cmake make g++ git binutils libgtest-dev libgmock-dev libpugixml-dev clang-format
        libcli11-dev libelf-dev pkg-config nlohmann-json3-dev libbenchmark-dev libsndfile1-dev
        lv2-dev liblilv-dev ninja-build"
    # The Windows builds, their tests under wine and the WAV files of those tests.
    [windows]="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 wine64
        googletest python3 python3-pefile sox"
    [fuzz]="clang libclang-rt-14-dev libserd-dev"
    [valgrind]="valgrind"
    # scripts/package and the checks of what it makes.
    [package]="g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 python3
        python3-pefile dpkg-dev help2man lintian unzip googletest wine64"
    # LV2's own tools and a JACK server for jalv.
    [lv2]="lv2-dev lilv-utils sordi jalv jackd2 python3"
    # The LV2 hosts musicians run.
    [lv2-hosts]="lv2-dev python3 ecasound lv2file ffmpeg pipewire-bin ardour"
)

# ensure_sets SET...: installs the packages of these sets.
ensure_sets() {
    local set packages=()
    for set in "$@"; do
        # shellcheck disable=SC2206 # the sets are lists of words
        packages+=(${PACKAGE_SETS[$set]})
    done
    ensure_packages "${packages[@]}"
}

# The packages every build and its tests need.
ensure_build_packages() {
    ensure_sets build
}

# Every set, and 32-bit wine where it runs, in one apt call.
ensure_all_packages() {
    wait_for_background_install
    local set packages=()
    for set in "${!PACKAGE_SETS[@]}"; do
        # shellcheck disable=SC2206 # the sets are lists of words
        packages+=(${PACKAGE_SETS[$set]})
    done
    if sh tests/windows/wine-x86.sh --check; then
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            local sudo=""
            [ "$(id -u)" -eq 0 ] || sudo="sudo"
            $sudo dpkg --add-architecture i386
        fi
        packages+=(wine32:i386)
    fi
    ensure_packages "${packages[@]}"
}

# Starts ensure_all_packages in the background (see
# wait_for_background_install); the caller installs what its first stages need
# before.
start_background_install() {
    local folder=$ROOT/build/background-install
    rm -rf "$folder"
    mkdir -p "$folder"
    (
        unset MP_BACKGROUND_INSTALL
        status=0
        ensure_all_packages >"$folder/log" 2>&1 || status=$?
        echo $status >"$folder/status.new"
        mv "$folder/status.new" "$folder/status"
    ) &
    echo $! >"$folder/pid"
    export MP_BACKGROUND_INSTALL=$folder
}

# Configures, builds and tests one preset.
run_preset() {
    local preset=$1
    echo "== preset $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$JOBS"
    ctest --preset "$preset" -j"$JOBS"
}
