#!/usr/bin/env bash
# Refuses Linux-only code in the client outside its platform seam (framework/platform/, where
# each concern has a _posix.cpp and a _windows.cpp half): POSIX headers and shared-library
# names spelled ".so". server/, tests/, bench/ and fuzz/ run on Linux only and are not checked.
# Usage: check-portability.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
client=(core framework module screen filter service db/local db/demo host)
seam=framework/platform

headers='unistd\.h|sys/[A-Za-z0-9_/]+\.h|strings\.h|poll\.h|dlfcn\.h|csignal|signal\.h|fcntl\.h|pthread\.h|pwd\.h|grp\.h|termios\.h|syslog\.h|dirent\.h|netdb\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|spawn\.h|sched\.h|semaphore\.h|execinfo\.h|link\.h|elf\.h'
found=0
while IFS= read -r hit; do
    echo "POSIX header outside $seam/: $hit"
    found=1
done < <(grep -rnE --include='*.cpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)>" "${client[@]}" \
             | grep -v "^$seam/[A-Za-z0-9]*_posix\.cpp:" || true)
while IFS= read -r hit; do
    echo "shared-library name spelled .so outside $seam/: $hit"
    found=1
done < <(grep -rnE --include='*.cpp' --include='*.h' '"[^"]*\.so(\.[0-9]+)*"' "${client[@]}" \
             | grep -v "^$seam/[A-Za-z0-9]*_posix\.cpp:" || true)
if [ "$found" -ne 0 ]; then
    echo "check-portability: put the Linux side behind framework/platform/ (a _posix.cpp and a _windows.cpp)."
    exit 1
fi
echo "check-portability: the client is free of POSIX headers and .so names outside $seam/."
