#!/usr/bin/env bash
# Runs one test program with an accessibility bus of its own, as a screen reader's desktop has
# it: a private session bus (dbus-daemon, with no service files, so nothing starts behind the
# test's back), the AT-SPI bus launcher on it, and Qt's bridge switched on for every program the
# test starts (QT_LINUX_ACCESSIBILITY_ALWAYS_ON). Run it on a display (run-on-display.sh). The
# buses are stopped whatever happens to the test, and a watchdog stops them if this script is
# killed outright (a CTest time-out).
#
# Usage: with-accessibility-bus.sh PROGRAM [ARGUMENTS...]
set -uo pipefail

if [[ $# -eq 0 ]]; then
    echo "uso: $0 PROGRAMA [ARGUMENTOS...]" >&2
    exit 2
fi
launcher=/usr/libexec/at-spi-bus-launcher
for tool in dbus-daemon gdbus "$launcher"; do
    if ! command -v "$tool" >/dev/null; then
        echo "with-accessibility-bus: '$tool' não encontrado (veja deps/debian-packages.txt)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/a11ybus.XXXXXX")
bus_pid=""
launcher_pid=""
watchdog_pid=""

stop_all() {
    [[ -n "$watchdog_pid" ]] && kill "$watchdog_pid" 2>/dev/null
    # The launcher takes its own bus and registry with it; the session bus goes last.
    [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null
    [[ -n "$launcher_pid" ]] && wait "$launcher_pid" 2>/dev/null
    [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null
    [[ -n "$bus_pid" ]] && wait "$bus_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir -m 700 "$work/run"
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --nosyslog --print-address=3 \
    3>"$work/address" >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 1 200); do
    [[ -s "$work/address" ]] && break
    if ! kill -0 "$bus_pid" 2>/dev/null; then
        echo "with-accessibility-bus: o dbus-daemon não iniciou:" >&2
        cat "$work/bus.log" >&2
        exit 2
    fi
    sleep 0.05
done
if [[ ! -s "$work/address" ]]; then
    echo "with-accessibility-bus: o dbus-daemon não informou o endereço a tempo" >&2
    exit 2
fi
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address")
export XDG_RUNTIME_DIR="$work/run"

"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!

parent=$$
( trap '' HUP INT TERM
  while kill -0 "$parent" 2>/dev/null; do sleep 1; done
  kill "$launcher_pid" 2>/dev/null
  kill "$bus_pid" 2>/dev/null ) </dev/null >/dev/null 2>&1 &
watchdog_pid=$!

# The accessibility bus is up once its launcher answers for it on the session bus.
ready=""
for _ in $(seq 1 200); do
    if gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress >/dev/null 2>&1; then
        ready=yes
        break
    fi
    if ! kill -0 "$launcher_pid" 2>/dev/null; then break; fi
    sleep 0.05
done
if [[ -z "$ready" ]]; then
    echo "with-accessibility-bus: o barramento de acessibilidade não iniciou:" >&2
    cat "$work/launcher.log" >&2
    exit 2
fi

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
exit $?
