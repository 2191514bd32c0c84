#!/usr/bin/env bash
# Medians of the window's figures over several runs, under a virtual X server,
# against a local sandbox platform, each beside its floor measured in the same
# run: cold start to the window shown (floor: a bare web view), Enter to the
# result cards in the page for 40 and 200 items once the window has settled
# (floor: writing the same page into a bare blank view), and the first search
# of a fresh window, pressed 0.3 s after it is shown and 3 s after start
# (compared with the settled figure). Then the stages of one search.
# Usage: bench/ui-bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
BIN=build/bin
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

pids=()
work=$(mktemp -d)
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
display=:$((600 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

"$BIN/vendrix-sandbox" --port 0 >"$work/sandbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'listening on' "$work/sandbox.log" && break; sleep 0.1; done
base=$(grep -o 'http://[0-9.:]*' "$work/sandbox.log" | head -n 1)
router="$base/router/rest?"
export VENDRIX_PIC_HOST=$base VENDRIX_ITEM_SITE=$base

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a+0 > 0 && b+0 > 0) printf "%.2fx", a/b; else print "n/a"}'; }
# The value after the column named $1 in each line (the total is column "total").
column() { awk -v c="$1" '{if (c=="total") print $2; else for (i=3;i<NF;i+=2) if ($i==c && $(i+1)>=0) print $(i+1)}'; }

one_per_process() { # mode args... -> its output lines, one process per run
  for _ in $(seq 1 "$runs"); do
    VENDRIX_BENCH_T0_NS=$(date +%s%N) "$BIN/vendrix-uibench" "$@" 2>/dev/null || true
  done
}

one_per_process start >"$work/start"
one_per_process bare-start >"$work/bare-start"
for n in 40 200; do
  "$BIN/vendrix-uibench" enter "$n" "$router" "$runs" 2>/dev/null | grep -v warm-up >"$work/enter-$n"
  "$BIN/vendrix-uibench" bare-write "$n" "$runs" 2>/dev/null >"$work/bare-$n"
done
one_per_process first 40 "$router" 300 shown >"$work/first-shown"
one_per_process first 40 "$router" 3000 start >"$work/first-start"

m() { column "${2:-total}" <"$work/$1" | median; }
row() { printf '%-40s %9s %9s %8s\n' "$@"; }
row "figure (median of $runs, ms)" "Vendrix" "floor" "ratio"
row "start to window shown (floor: bare view)" "$(m start)" "$(m bare-start)" "$(ratio "$(m start)" "$(m bare-start)")"
for n in 40 200; do
  row "Enter to $n cards (floor: bare write)" "$(m enter-$n)" "$(m bare-$n)" "$(ratio "$(m enter-$n)" "$(m bare-$n)")"
done
for f in shown start; do
  label="first search to 40 cards, 0.3 s after shown"
  [ "$f" = start ] && label="first search to 40 cards, 3 s after start"
  row "$label" "$(m first-$f)" "" ""
  row "  against Enter to 40 cards (settled)" "" "$(m enter-40)" "$(ratio "$(m first-$f)" "$(m enter-40)")"
  row "  against bare write of 40 cards" "" "$(m bare-40)" "$(ratio "$(m first-$f)" "$(m bare-40)")"
done

echo
echo "stages of one search, ms after Enter (median; - where it did not happen in most runs)"
stages="blank-ready loading-sent loading-done handed answer state result-sent result-done total"
printf '%-14s' "stage"
for f in enter-40 enter-200 first-shown first-start; do printf ' %11s' "$f"; done
echo
for s in $stages; do
  printf '%-14s' "$s"
  for f in enter-40 enter-200 first-shown first-start; do
    seen=$(column "$s" <"$work/$f" | wc -l)
    all=$(wc -l <"$work/$f")
    if [ $((seen * 2)) -gt "$all" ]; then printf ' %11s' "$(m "$f" "$s")"; else printf ' %11s' "-"; fi
  done
  echo
done
