#!/usr/bin/env bash
# Builds the Debian packages from the build tree, unpacks both into a scratch root (dpkg -x)
# and runs their programs from there: appserver --version and a real call, the host's demo with
# a screenshot. Installs the tree with `cmake --install --prefix` too, and runs that install's
# appserver and checks its unit against the installed paths. Where a private mount namespace is allowed, the build tree and the sources are
# hidden under empty folders while the programs run, so nothing can reach them.
#   packages-run-installed.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d /tmp/packages-run-installed.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack did not build the packages"; }
debs=("$scratch"/out/appserver_*.deb "$scratch"/out/retaguarda_*.deb)
for deb in "${debs[@]}"; do
    [ -f "$deb" ] || fail "missing package $deb"
    dpkg -x "$deb" "$scratch/root"
done
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "${debs[@]}" || fail "lintian reports errors"
fi

# No binary may name the build tree or the sources: every run path is relative to the binary.
while IFS= read -r -d '' file; do
    if head -c 4 "$file" | grep -q $'\x7fELF'; then
        runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
        case "$runpath" in
            *"$build"* | *"$source"*) fail "$file keeps a build path in its run path: $runpath" ;;
        esac
        [ -z "$runpath" ] || [[ "$runpath" == '$ORIGIN'* ]] || fail "$file has a run path outside the package: $runpath"
    fi
done < <(find "$scratch/root" -type f -print0)

# The unit as installed: hardened and well formed.
unit="$scratch/root/lib/systemd/system/appserver.service"
[ -f "$unit" ] || fail "the package has no systemd unit"
systemd-analyze security --offline=yes --threshold=20 "$unit" >"$scratch/security.log" 2>&1 \
    || { tail -3 "$scratch/security.log" >&2; fail "the unit's exposure is above 2.0"; }
grep -q '^ExecStart=/usr/bin/appserver --config /etc/appserver/appserver.ini$' "$unit" || fail "the unit does not start the installed server"
dpkg-deb --ctrl-tarfile "$scratch"/out/appserver_*.deb | tar -xO ./conffiles | grep -qx /etc/appserver/appserver.ini \
    || fail "appserver.ini is no conffile"

# `cmake --install --prefix`: the unit names that prefix's program, which systemd takes as it is.
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
verify=$(systemd-analyze verify "$scratch/prefix/lib/systemd/system/appserver.service" 2>&1) \
    || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"

run_installed() {
    local root=$1 work=$2 prefix=$3
    local bin=$root/usr/bin
    # The libraries resolve inside the scratch root.
    for program in appserver retaguarda localdb-create; do
        LD_TRACE_LOADED_OBJECTS=1 "$bin/$program" >"$work/$program.libs"
        grep -q 'libconsdelivery-core.so.0 => '"$root"/ "$work/$program.libs" || { cat "$work/$program.libs" >&2; echo "FAIL: $program takes its core from elsewhere" >&2; return 1; }
    done
    "$bin/appserver" --version | grep -q '^appserver ' || { echo "FAIL: appserver --version" >&2; return 1; }
    "$prefix/bin/appserver" --version | grep -q '^appserver ' || { echo "FAIL: appserver --version, installed with cmake" >&2; return 1; }

    # A real call to the installed server.
    : >"$work/server.out"
    "$bin/appserver" --db "sqlite:$work/server.sqlite" --create-demo --demo-orders 40 --listen 127.0.0.1:0 --stop-delay 0 >"$work/server.out" 2>"$work/server.err" &
    local server=$!
    local port=""
    for _ in $(seq 1 600); do
        port=$(sed -n 's/.*ouvindo em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
        [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null && break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        cat "$work/server.err" >&2
        kill "$server" 2>/dev/null || true
        echo "FAIL: the installed appserver did not start" >&2
        return 1
    fi
    local answer
    answer=$(curl -sS --max-time 30 -H 'Content-Type: application/json' \
        -d '{"jsonrpc":"2.0","id":1,"method":"getDelivery","params":["0001","PFC","","T","","T"]}' \
        "http://127.0.0.1:$port/rdm/Pdx47200.rdmConsDelivery") || true
    kill -TERM "$server"
    wait "$server" || true
    [[ "$answer" == *'"result":{"fields":'* ]] || { echo "FAIL: the installed server answered: ${answer:0:300}" >&2; return 1; }

    # The host's demo: the package, the framework and the demo's server, all from the root.
    QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_RUNTIME_DIR="$work" "$bin/retaguarda" --demo --demo-dir "$work/demo" \
        --screenshot "$work/shot.png" --branch 1 >"$work/host.out" 2>&1 \
        || { cat "$work/host.out" >&2; echo "FAIL: the installed host's demo" >&2; return 1; }
    [ -s "$work/shot.png" ] || { echo "FAIL: the installed host took no picture" >&2; return 1; }
}

# The server package's postinst on a copy of this machine's /etc: it makes the system user
# and gives the configuration to its group.
configure_server() {
    local root=$1 work=$2 deb=$3
    mkdir -p "$work/etc" "$work/sysusers" "$work/control"
    cp -a /etc/. "$work/etc/"
    mount --bind "$work/etc" /etc
    if [ -d /usr/lib/sysusers.d ]; then
        cp -a /usr/lib/sysusers.d/. "$work/sysusers/"
        cp "$root/usr/lib/sysusers.d/appserver.conf" "$work/sysusers/"
        mount --bind "$work/sysusers" /usr/lib/sysusers.d
    fi
    cp -a "$root/etc/appserver" /etc/
    dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work/control"
    sh "$work/control/postinst" configure || { echo "FAIL: the postinst failed" >&2; return 1; }
    getent passwd appserver | grep -q ':/var/lib/appserver:/usr/sbin/nologin$' \
        || { echo "FAIL: no system user appserver after the postinst: $(getent passwd appserver)" >&2; return 1; }
    [ "$(stat -c '%a %G' /etc/appserver/appserver.ini)" = "640 appserver" ] \
        || { echo "FAIL: appserver.ini is $(stat -c '%a %G' /etc/appserver/appserver.ini)" >&2; return 1; }
}

mkdir -p "$scratch/work/home"
if unshare -m --propagation private true 2>/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        unshare -m --propagation private bash -c "$(declare -f configure_server)
            set -euo pipefail
            configure_server '$scratch/root' '$scratch/configure' '$(echo "$scratch"/out/appserver_*.deb)'"
        echo "the postinst made the system user (on a copy of /etc)"
    fi
    echo "running with the build tree and the sources hidden"
    unshare -m --propagation private bash -c "$(declare -f run_installed)
        set -euo pipefail
        mount -t tmpfs none '$build'
        mount -t tmpfs none '$source'
        run_installed '$scratch/root' '$scratch/work' '$scratch/prefix'"
else
    echo "no private mount namespace here: running beside the build tree (run paths checked above)"
    run_installed "$scratch/root" "$scratch/work" "$scratch/prefix"
fi
echo "the packages run from $scratch/root"
