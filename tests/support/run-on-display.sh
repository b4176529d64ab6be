#!/usr/bin/env bash
# Runs one test program on a real X server of its own with a window manager: a private Xvfb on a
# free display (Xvfb picks it itself through -displayfd) and openbox on it. Each test gets its
# own display, so tests running in parallel never take the focus or the active window from one
# another. The server and the window manager are stopped whatever happens to the test, and a
# watchdog stops them too if this script is killed outright (a CTest time-out).
#
# Usage: run-on-display.sh PROGRAM [ARGUMENTS...]
set -uo pipefail

if [[ $# -eq 0 ]]; then
    echo "uso: $0 PROGRAMA [ARGUMENTOS...]" >&2
    exit 2
fi
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "run-on-display: '$tool' não encontrado (veja deps/debian-packages.txt)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/display.XXXXXX")
xvfb_pid=""
wm_pid=""
watchdog_pid=""

stop_all() {
    [[ -n "$watchdog_pid" ]] && kill "$watchdog_pid" 2>/dev/null
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    [[ -n "$wm_pid" ]] && wait "$wm_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# 1280x1024 holds the host's main window and its dialogs with room to spare.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

for _ in $(seq 1 200); do
    [[ -s "$work/display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "run-on-display: o Xvfb não iniciou:" >&2
        cat "$work/xvfb.log" >&2
        exit 2
    fi
    sleep 0.05
done
if [[ ! -s "$work/display" ]]; then
    echo "run-on-display: o Xvfb não informou a tela a tempo" >&2
    exit 2
fi
export DISPLAY=":$(head -n1 "$work/display")"

HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!

# The watchdog outlives a SIGKILL of this script and takes the X server and the WM with it.
parent=$$
( trap '' HUP INT TERM
  while kill -0 "$parent" 2>/dev/null; do sleep 1; done
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null ) </dev/null >/dev/null 2>&1 &
watchdog_pid=$!

# The window manager is ready once it has claimed the root window (EWMH supporting check).
ready=""
for _ in $(seq 1 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        ready=yes
        break
    fi
    if ! kill -0 "$wm_pid" 2>/dev/null; then break; fi
    sleep 0.05
done
if [[ -z "$ready" ]]; then
    echo "run-on-display: o openbox não iniciou:" >&2
    cat "$work/openbox.log" >&2
    exit 2
fi

# Claimed is not running: openbox claims the root window before it reads its configuration and
# enters its event loop, and a window mapped in between may be framed late, or not at all, and
# never given the focus it asks for. A window of our own that gets its frame shows the loop is
# running; one left unframed is put up again.
framed=""
for _ in 1 2 3 4 5 6; do
    xmessage -title run-on-display-probe -timeout 120 "" >/dev/null 2>&1 &
    probe_pid=$!
    for _ in $(seq 1 100); do
        if xprop -name run-on-display-probe _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
            framed=yes
            break
        fi
        sleep 0.05
    done
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    [[ -n "$framed" ]] && break
done
if [[ -z "$framed" ]]; then
    echo "run-on-display: o openbox não enquadrou uma janela de teste a tempo" >&2
    exit 2
fi

export QT_QPA_PLATFORM=xcb
"$@"
exit $?
