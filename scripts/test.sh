#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the suite (with its end-to-end run on a
# private PipeWire), once more under AddressSanitizer + UndefinedBehaviorSanitizer, a run of
# near-valid scenarios under the same, the route, controller, platform and PipeWire end-to-end
# tests under ThreadSanitizer, a short fuzz run and a short benchmark run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
quavella_install $QUAVELLA_BUILD_PACKAGES $QUAVELLA_UI_PACKAGES $QUAVELLA_TEST_PACKAGES

jobs=$(nproc)
werror=OFF
if [ "${CI:-}" = "true" ]; then
    werror=ON
    # The end-to-end suite starts its own private PipeWire; in CI it must run, never skip.
    export QUAVELLA_REQUIRE_PIPEWIRE=1
    # Likewise the desktop end-to-end runs (X11 trays, sway): everything they need is installed above.
    export QUAVELLA_REQUIRE_DESKTOP=1
fi
targets=()
build() {  # build DIR [cmake options...]; builds only "${targets[@]}" when set
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -DQUAVELLA_WERROR=$werror "$@" >/dev/null
    cmake --build "$dir" -j"$jobs" ${targets[@]:+--target "${targets[@]}"}
}
start=$SECONDS
section() { printf '\n=== %s (at %ss) ===\n' "$*" $((SECONDS - start)); }

# The builds carry no more debug information than a sanitizer report needs: full debug information made up a
# third of the build's time, and the suite runs on a machine that may have two cores.
section "build and test"
build "$root/build/test" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
(cd "$root/build/test" && ctest --output-on-failure -j"$jobs")

# The sanitizer builds use clang, which compiles this code (templates of the test framework and the JSON
# library, above all) in about half the time GCC takes at -O0 (a test file: 11 s against 25 s); the shipped and
# benchmarked build stays GCC's.
section "AddressSanitizer + UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ build "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DQUAVELLA_SANITIZE=address,undefined \
    -DQUAVELLA_BUILD_UI=OFF -DQUAVELLA_BUILD_BENCH=OFF
(cd "$root/build/asan" && ctest --output-on-failure -j"$jobs" -LE scenario)

section "near-valid scenarios under AddressSanitizer"
"$root/build/asan/tests/scenarios/scenario_fuzz" --runs 1000 --seed 1

# The PipeWire suite is where the main, loop and data threads meet.
section "ThreadSanitizer: routes, controller, platform adapters and the PipeWire suite"
targets=(test_routes test_controller test_platform test_pipewire quavella-pipewire-probe)
CC=clang CXX=clang++ build "$root/build/tsan" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DQUAVELLA_SANITIZE=thread \
    -DQUAVELLA_BUILD_UI=OFF -DQUAVELLA_BUILD_BENCH=OFF
targets=()
(cd "$root/build/tsan" && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -j"$jobs" -L "routes|controller|platform|pipewire")

if [ -d "$root/fuzz" ] && [ -f "$root/fuzz/CMakeLists.txt" ]; then
    section "fuzz the stored settings reader"
    CXX=clang++ cmake -S "$root/fuzz" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build/fuzz" -j"$jobs"
    # New inputs and crash files go to a scratch folder, never into the committed corpus.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    "$root/build/fuzz/fuzz_settings_document" -runs=200000 -seed=1 -artifact_prefix="$scratch/" \
        "$scratch" "$root/fuzz/corpus" > "$scratch/fuzz.log" 2>&1 || { tail -n 40 "$scratch/fuzz.log"; exit 1; }
    tail -n 2 "$scratch/fuzz.log"
fi

section "benchmarks (short run)"
for bench in "$root"/build/test/bench/bench_*; do
    [ -x "$bench" ] || continue
    "$bench" --benchmark_min_time=0.05 --benchmark_repetitions=1
done

echo
echo "all test stages passed in $((SECONDS - start))s"
