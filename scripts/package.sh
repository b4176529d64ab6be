#!/usr/bin/env bash
# Builds the Debian packages appserver_<version>_<arch>.deb and retaguarda_<version>_<arch>.deb
# into build/packages (CPack, one per install component) and has lintian check them.
#   scripts/package.sh            then, as root: apt install ./build/packages/appserver_*.deb
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/build.sh"
rm -f "$here"/build/packages/*.deb
(cd "$here/build" && cpack -G DEB >/dev/null)
# Errors fail the script; warnings are shown.
lintian --fail-on error "$here"/build/packages/*.deb
ls "$here"/build/packages/*.deb
