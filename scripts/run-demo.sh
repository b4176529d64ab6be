#!/usr/bin/env bash
# Builds and opens the host with the delivery screen on the demo databases and a private
# application server (started as the host's child and stopped with it).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/build.sh"
exec "$here/build/bin/retaguarda" --demo "$@"
