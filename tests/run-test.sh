#!/usr/bin/env bash
# Runs one test program with XDG folders of its own (settings, window state,
# browser profile), so tests can run side by side. With --display it gets an
# X server of its own too: its own keyboard focus and windows, and room for a
# window manager the test starts. The server picks a free display number
# itself (-displayfd), so parallel runs never race for one.
#   tests/run-test.sh [--display] <program> [args...]
set -euo pipefail

display=0
if [ "${1:-}" = --display ]; then
  display=1
  shift
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vendrix-test.XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for dir in config data cache state; do
  mkdir -p "$scratch/$dir"
done
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_CACHE_HOME=$scratch/cache XDG_STATE_HOME=$scratch/state

if [ "$display" = 1 ]; then
  : >"$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  number=$(tr -dc 0-9 <"$scratch/display")
  if [ -z "$number" ]; then
    echo "run-test.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
fi

# Not exec: the X server and the scratch folder go when the test ends.
status=0
"$@" || status=$?
exit "$status"
