#!/usr/bin/env bash
# Runs the built Vendrix. Starts the sandbox platform first when the router is
# the default one and nothing listens there yet, and stops it afterwards.
# Without a display it runs the window on a virtual X server, presses Enter in
# the keyword box once, saves a screenshot and exits.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=build/bin
DEFAULT_ROUTER="http://127.0.0.1:8930/router/rest?"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if [ "${VENDRIX_ROUTER:-$DEFAULT_ROUTER}" = "$DEFAULT_ROUTER" ] && ! listening 8930; then
  "$BIN/vendrix-sandbox" --port 8930 >build/sandbox.log 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do listening 8930 && break; sleep 0.1; done
  listening 8930 || { echo "the sandbox platform did not start; see build/sandbox.log" >&2; exit 1; }
  echo "sandbox platform on http://127.0.0.1:8930"
fi

if [ -n "${DISPLAY:-}" ]; then
  "$BIN/vendrix"
  exit $?
fi

# No display: show it on a virtual one and take a picture.
mkdir -p build/screenshots
display=:$((90 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$BIN/vendrix" >build/vendrix.log 2>&1 &
app=$!
pids+=($app)
win=
for _ in $(seq 1 100); do
  win=$(xdotool search --name 'Vendrix' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear; see build/vendrix.log" >&2; exit 1; }
sleep 2
xdotool windowfocus "$win" 2>/dev/null || true
xdotool key Return
sleep 4
import -window root build/screenshots/run.png
echo "screenshot: $(pwd)/build/screenshots/run.png"
