#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) into
# build-fuzz and runs each for a while on its seed corpus.
#   scripts/fuzz.sh            each target 5 s (what scripts/test.sh runs; FUZZ_SECONDS=0 skips)
#   FUZZ_SECONDS=3600 scripts/fuzz.sh   the long run; or one target: scripts/fuzz.sh packet
# New inputs that widen coverage go to build-fuzz/corpus/<target> (seeds stay in fuzz/corpus);
# a failing input is saved as build-fuzz/crash-* and the script fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build-fuzz"
seconds=${FUZZ_SECONDS:-5}
[ "$seconds" -gt 0 ] || exit 0 # FUZZ_SECONDS=0 skips them
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(packet answer listtext request)

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
mkdir -p "$build"
buildlog="$build/build.log"
if { [ -f "$build/CMakeCache.txt" ] || cmake -S "$here/fuzz" -B "$build" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++; } >"$buildlog" 2>&1 \
    && cmake --build "$build" -j "$(nproc)" >>"$buildlog" 2>&1; then
    :
else
    tail -40 "$buildlog" >&2
    echo "the fuzz targets did not build; the whole output is in $buildlog" >&2
    exit 1
fi

for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target"
    echo "fuzz_$target: ${seconds} s"
    log="$build/fuzz_$target.log"
    # Qt's own allocations at exit are not ours to chase.
    status=0
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/" "$build/corpus/$target" "$here/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -40 "$log" >&2
        echo "fuzz_$target found a failing input (build-fuzz/crash-*); the whole output is in $log" >&2
        exit 1
    fi
    grep -E '^Done [0-9]+ runs' "$log" || true
done
