#!/usr/bin/env bash
# Builds and runs every test. Tests start the servers they need themselves (the application
# server, a private PostgreSQL cluster) and run the GUI on the offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" "$@"
# The fuzz targets, briefly (FUZZ_SECONDS each); scripts/fuzz.sh documents the long run.
"$here/scripts/fuzz.sh"
