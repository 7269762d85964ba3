#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb, 1280x1024x24 with RANDR, on a
# display number the server picks itself (-displayfd), so parallel runs do
# not collide. The command's exit code is the script's.
#   scripts/with-xvfb.sh [--wm] command...
# --wm also starts openbox, xcompmgr and a 30 px panel at the bottom that
# reserves its strip of the screen (a strut), so the work area is 1280x994.
# QV_XVFB_SIZE=WIDTHxHEIGHT gives another screen size (2560x1600 is what a
# HiDPI laptop shows at scale 2).
set -euo pipefail

wm=0
if [ "${1:-}" = --wm ]; then
  wm=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--wm] command..." >&2; exit 2; }

size=${QV_XVFB_SIZE:-1280x1024}
[[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "with-xvfb: QV_XVFB_SIZE=$size is not WIDTHxHEIGHT" >&2; exit 2; }
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 1 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "with-xvfb: $what did not come up" >&2
  exit 1
}

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" +extension RANDR -nolisten tcp -noreset \
  3>"$work/displayfd" 2>"$work/xvfb.log" &
pids+=($!)
if ! read -r -t 15 number <"$work/displayfd"; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
# For a caller that must see every process it caused end.
export QV_XVFB_PID=${pids[0]}

if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_for openbox sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
  xcompmgr >"$work/xcompmgr.log" 2>&1 &
  pids+=($!)
  wait_for xcompmgr sh -c "xprop -root _NET_SUPPORTED >/dev/null && xdpyinfo -ext Composite >/dev/null"
  xmessage -geometry "${width}x30+0+$((height - 30))" -name qvpanel -buttons "" " " >/dev/null 2>&1 &
  pids+=($!)
  # openbox can lose a map request that comes while it is still starting
  # (the panel then stays unmapped for good), so the map is asked again
  # until the panel shows.
  wait_for "the panel" sh -c '
    for w in $(xdotool search --classname qvpanel); do xdotool windowmap "$w"; done
    xdotool search --onlyvisible --classname qvpanel'
  panel=$(xdotool search --onlyvisible --classname qvpanel | head -n 1)
  xprop -id "$panel" -f _NET_WM_STRUT_PARTIAL 32c \
    -set _NET_WM_STRUT_PARTIAL "0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, $((width - 1))"
  xprop -id "$panel" -f _NET_WM_STRUT 32c -set _NET_WM_STRUT "0, 0, 0, 30"
  wait_for "the work area" sh -c "xprop -root _NET_WORKAREA | grep -q '0, 0, $width, $((height - 30))'"
fi

set +e
"$@"
status=$?
# What the window manager and the compositor said, to tell a fault of
# theirs from ours.
if [ "$status" != 0 ] && [ "$wm" = 1 ]; then
  for log in openbox xcompmgr; do
    if [ -s "$work/$log.log" ]; then
      echo "with-xvfb: $log said:" >&2
      tail -n 40 "$work/$log.log" >&2
    fi
  done
fi
exit $status
