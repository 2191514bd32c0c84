#!/usr/bin/env bash
# The client as a user who installed both packages meets it, run from an
# unpacked root under the display this suite runs in, as the user running the
# suite (root in CI, without the engine's sandbox switched off beforehand):
# - nothing listens on the built-in router: Return starts the bundled sandbox
#   and 40 cards appear; the sandbox quits by itself after its idle time once
#   the window is gone;
# - a bad setting shows a box whose button reads 确定, and exits 1 once answered.
# usage: check-installed-client.sh ROOT
set -euo pipefail
root=$1
here=$(cd "$(dirname "$0")" && pwd)
client=$root/usr/bin/vendrix
sandbox=$root/usr/bin/vendrix-sandbox
idle=3

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pkill -f "^$sandbox" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; sed 's/^/  /' "$f"; } >&2; done
  exit 1
}

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if listening 8930; then
  echo "SKIP: something listens on 127.0.0.1:8930 already; the built-in start cannot be shown"
  exit 0
fi

# A user's environment: nothing of ours set, fresh folders.
for v in $(env | grep -o '^VENDRIX_[A-Z_]*' || true); do unset "$v"; done
unset QTWEBENGINE_DISABLE_SANDBOX QT_LOGGING_RULES
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
# No session bus: the desk then has no notification service, and libdbus
# autolaunches no bus that would outlive the check.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
export VENDRIX_SANDBOX_IDLE_EXIT=$idle

window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }
wait_window() {
  local pid=$1 w=
  for _ in $(seq 150); do
    w=$(window_of "$pid") && [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# 1. Search out of the box.
debug_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$debug_port "$client" 2>"$work/client.err" &
pid=$!; pids+=("$pid")
window=$(wait_window "$pid") || fail "the installed client showed no window"
cards() { "$here/page-eval.py" "$debug_port" "document.querySelectorAll('.block').length" 2>/dev/null || echo -1; }
for _ in $(seq 100); do
  "$here/page-eval.py" "$debug_port" "document.body ? document.body.innerText : ''" 2>/dev/null \
    | grep -q '演示数据：本地沙盒平台 127.0.0.1:8930' && break
  sleep 0.2
done
"$here/page-eval.py" "$debug_port" "document.body.innerText" | grep -q '演示数据：本地沙盒平台 127.0.0.1:8930' \
  || fail "the start page does not say the items are the sandbox's"
listening 8930 && fail "something listens on 8930 before the first search"
xdotool windowfocus "$window" key Return
n=-1
for _ in $(seq 150); do
  n=$(cards)
  [ "$n" = 40 ] && break
  sleep 0.2
done
[ "$n" = 40 ] || fail "40 cards expected after Return, the page has $n"
pgrep -f "^$sandbox" >/dev/null || fail "no bundled sandbox is running"
echo "installed client: 40 cards from the sandbox it started itself"
kill "$pid"; wait "$pid" 2>/dev/null || true
for _ in $(seq $(( (idle + 15) * 5 ))); do
  pgrep -f "^$sandbox" >/dev/null || break
  sleep 0.2
done
! pgrep -f "^$sandbox" >/dev/null || fail "the sandbox still runs ${idle}+15 s after the last client left"
echo "installed client: the sandbox it started quit after ${idle} s idle"

# 2. A bad setting, started as from a menu: a box in Chinese.
VENDRIX_APP_KEY=12 LANG=C QT_LOGGING_RULES=vendrix.app.debug=true "$client" 2>"$work/box.err" &
pid=$!; pids+=("$pid")
window=$(wait_window "$pid") || fail "no box for a bad setting"
for _ in $(seq 50); do grep -q 'buttons:' "$work/box.err" && break; sleep 0.1; done
grep -q 'message box 提示: 设置有误' "$work/box.err" || fail "the box does not say the settings are wrong"
grep -q 'buttons: 确定$' "$work/box.err" || fail "the box's button does not read 确定"
xdotool windowfocus "$window" key Return
status=0
wait "$pid" || status=$?
[ "$status" = 1 ] || fail "exit $status after the bad-setting box, 1 expected"
echo "installed client: a bad setting shows 提示 with 确定 and exits 1"
