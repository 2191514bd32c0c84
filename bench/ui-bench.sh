#!/usr/bin/env bash
# Medians of the window's figures over several runs, under a virtual X server,
# against a local sandbox platform: cold start to the window shown, and Enter
# to the result cards in the page for 40 and 200 items, each beside a bare web
# view's figure as the floor.  Usage: bench/ui-bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
BIN=build/bin
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
display=:$((600 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

"$BIN/vendrix-sandbox" --port 0 >/tmp/vendrix-uibench-sandbox.log 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'listening on' /tmp/vendrix-uibench-sandbox.log && break; sleep 0.1; done
base=$(grep -o 'http://[0-9.:]*' /tmp/vendrix-uibench-sandbox.log | head -n 1)
router="$base/router/rest?"
export VENDRIX_PIC_HOST=$base VENDRIX_ITEM_SITE=$base

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }

samples() { # mode -> one figure per line
  local mode=$1
  for _ in $(seq 1 "$runs"); do
    VENDRIX_BENCH_T0_NS=$(date +%s%N) "$BIN/vendrix-uibench" "$mode" 2>/dev/null | awk '{print $2}'
  done
}

printf '%-34s %10s\n' "figure (median of $runs)" "ms"
printf '%-34s %10s\n' "start to window shown" "$(samples start | median)"
printf '%-34s %10s\n' "  bare web view (floor)" "$(samples bare-start | median)"
for n in 40 200; do
  printf '%-34s %10s\n' "Enter to $n cards in the page" \
    "$("$BIN/vendrix-uibench" enter "$n" "$router" "$runs" 2>/dev/null | grep -v warm-up | awk '{print $2}' | median)"
  printf '%-34s %10s\n' "  bare view write of $n cards (floor)" \
    "$("$BIN/vendrix-uibench" bare-write "$n" "$runs" 2>/dev/null | awk '{print $2}' | median)"
done
