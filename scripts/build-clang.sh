#!/usr/bin/env bash
# Builds every library and program a second time, with clang, into build-clang, with every
# warning an error: a construct that only GCC takes (or a warning only clang gives) fails here,
# before it fails on another platform's compiler. The suites and benches are left out
# (BUILD_TESTING=OFF): they run in the GCC build, and leaving them out halves the time.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build-clang"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
mkdir -p "$build"
buildlog="$build/build.log"
echo "clang: building the libraries and programs into build-clang"
if { [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING=OFF; } >"$buildlog" 2>&1 \
    && cmake --build "$build" -j "$(nproc)" >>"$buildlog" 2>&1; then
    :
else
    grep -E -A8 'error|warning' "$buildlog" | head -60 >&2 || tail -40 "$buildlog" >&2
    echo "the clang build failed; the whole output is in $buildlog" >&2
    exit 1
fi
