#!/usr/bin/env bash
# Builds and runs every test. Tests start the servers they need themselves (the application
# server, a private PostgreSQL cluster). GUI suites run twice: on an X server of their own with a
# window manager (Xvfb and openbox, started and stopped per suite by
# tests/support/run-on-display.sh) and on the offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/build.sh"
# The same libraries and programs with clang, warnings as errors: what only GCC takes fails here.
"$here/scripts/build-clang.sh"
# The fuzz targets, briefly (FUZZ_SECONDS each); scripts/fuzz.sh documents the long run.
"$here/scripts/fuzz.sh"
# The zone of the suite's users: wire date-times must survive its daylight-saving gaps.
export TZ=America/Sao_Paulo
# The suites last, so that their summary closes the output.
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" "$@"
