#!/usr/bin/env bash
# The window's figures under a virtual X server against a local sandbox
# platform, each beside its floor measured in turns with it in the same run, so
# both see the same load on a shared machine:
# - cold start to the window shown; floor: a bare web view (processes in turns);
# - Enter to the result cards in the page for 40 and 200 items once the window
#   has settled; floors, in turns in the same process: writing a page of as
#   many made-up cards whose pictures fail at once into a bare blank view, and
#   writing the very page the window shows, pictures included;
# - the first search of a fresh window, pressed 0.3 s after it is shown and 3 s
#   after start, against settled searches of the same process: of the same
#   page again, and of the next page each time (other items).
# Medians, and the median of the per-turn ratios. Then the stages of a search,
# down to when every picture of the page had come in.
# With "memory" after the runs: also the memory of the process and its helpers
# over 100 searches.
# Usage: bench/ui-bench.sh [runs] [memory]
#        bench/ui-bench.sh trace [ms after shown]
#        bench/ui-bench.sh threads [runs]
#        bench/ui-bench.sh profile [runs]
# "trace": one first search (1500 ms after the window is shown unless given),
# three settled and three of the next page, with where the page renderer's
# time went in each (bench/renderer_trace.py; needs python3-websocket).
# VENDRIX_TRACE_JSON=file keeps the whole trace (chrome://tracing, Perfetto).
# "threads": first searches 3 s after start as in the runs (3 processes unless
# given), each search followed by the CPU and waiting time of every thread of
# the window's processes and of the sandbox platform, and their page faults.
# Unlike a trace, this costs the engine nothing, so it shows first searches
# as they are.
# "profile": first searches 3 s after start as in the runs (6 processes unless
# given) under `perf record` of the whole machine, then what the first search
# costs each thread beyond a search of the next page, in user and kernel time,
# before the page is written and after, and the system calls and faults the
# kernel time goes to (bench/perf_profile.py; needs perf, from linux-perf).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
memory=${2:-}
trace_delay= threads= profile=
if [ "$runs" = trace ]; then
  trace_delay=${2:-1500} runs=1 memory=
elif [ "$runs" = threads ]; then
  threads=${2:-3} runs=1 memory=
elif [ "$runs" = profile ]; then
  profile=${2:-6} runs=1 memory=
  command -v perf >/dev/null || { echo "ui-bench.sh profile needs perf (apt-get install linux-perf)" >&2; exit 1; }
fi
BIN=build/bin
UIBENCH=${VENDRIX_UIBENCH:-$BIN/vendrix-uibench} # another build of the harness, to compare
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

pids=()
work=$(mktemp -d)
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
display=:$((600 + RANDOM % 300))
# Wide enough for the window and the bare view side by side.
Xvfb "$display" -screen 0 2100x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1

"$BIN/vendrix-sandbox" --port 0 >"$work/sandbox.log" 2>&1 &
pids+=($!)
export VENDRIX_BENCH_SANDBOX_PID=$!
for _ in $(seq 1 100); do grep -q 'listening on' "$work/sandbox.log" && break; sleep 0.1; done
base=$(grep -o 'http://[0-9.:]*' "$work/sandbox.log" | head -n 1)
router="$base/router/rest?"
export VENDRIX_PIC_HOST=$base VENDRIX_ITEM_SITE=$base

if [ -n "$trace_delay" ]; then
  port=$((9300 + RANDOM % 600))
  # The recording starts once the engine is up, about a second in; the
  # harness waits long enough afterwards for it to end.
  VENDRIX_BENCH_T0_NS=$(date +%s%N) QTWEBENGINE_REMOTE_DEBUGGING=$port VENDRIX_BENCH_LINGER_MS=4000 \
    "$UIBENCH" first 40 "$router" "$trace_delay" shown 3 >"$work/trace-run" 2>"$work/trace-err" &
  pids+=($!)
  seconds=$(((trace_delay + 4500) / 1000 + 1))
  if ! /usr/bin/python3 bench/renderer_trace.py "$port" "$seconds" "$work/trace-run" ${VENDRIX_TRACE_JSON:+"$VENDRIX_TRACE_JSON"}; then
    tail -n 5 "$work/trace-err" "$work/trace-run"
    exit 1
  fi
  exit 0
fi

if [ -n "$threads" ]; then
  for _ in $(seq 1 "$threads"); do
    VENDRIX_BENCH_T0_NS=$(date +%s%N) VENDRIX_BENCH_THREADS=1 "$UIBENCH" first 40 "$router" 3000 start 3 2>&1 |
      awk '/^threads/ && !/warm-up/ {$1=$2=""; t=$0} /^(first|settled|fresh)-40 / {print $1, $2 " ms," t}'
    echo
  done
  exit 0
fi

if [ -n "$profile" ]; then
  # Samples carry the clock the harness marks its searches with.
  freq=2000
  for i in $(seq 1 "$profile"); do
    VENDRIX_BENCH_T0_NS=$(date +%s%N) VENDRIX_BENCH_MARKS=1 \
      perf record -a -g -F "$freq" -k CLOCK_MONOTONIC -q -o "$work/$i.data" -- \
      "$UIBENCH" first 40 "$router" 3000 start 3 >"$work/$i.out" 2>"$work/$i.err"
  done
  /usr/bin/python3 bench/perf_profile.py "$freq" "$work"
  exit 0
fi

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }
# Totals (second field) of the lines whose first field is $1.
totals() { awk -v n="$1" '$1==n {print $2}'; }
# The value after the column named $1 (-1 where the stage did not happen is left out).
column() { awk -v c="$1" '{for (i=3;i<NF;i+=2) if ($i==c && $(i+1)>=0) print $(i+1)}'; }
# Median of the ratios of the nth $1 line to the nth $2 line.
pair_ratio() {
  awk -v a="$1" -v b="$2" '$1==a {x[++na]=$2} $1==b {y[++nb]=$2}
    END {for (i=1;i<=na && i<=nb;i++) if (y[i]>0) print x[i]/y[i]}' | median |
    awk '{if ($1=="n/a") print; else printf "%.2fx\n", $1}'
}
# Per process: the first search over the median of the settled ones after it.
first_ratio() {
  awk -v f="$1" -v s="$2" '
    function flush(   i, j, t, m) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] > v[j]; j--) { t = v[j]; v[j] = v[j-1]; v[j-1] = t }
      if (fv > 0 && n > 0) { m = (n%2) ? v[(n+1)/2] : (v[n/2]+v[n/2+1])/2; print fv/m }
      n = 0; fv = 0 }
    $1==f {flush(); fv=$2} $1==s {v[++n]=$2} END {flush()}' | median |
    awk '{if ($1=="n/a") print; else printf "%.2fx\n", $1}'
}

: >"$work/start"
for _ in $(seq 1 "$runs"); do
  for mode in start bare-start; do
    VENDRIX_BENCH_T0_NS=$(date +%s%N) "$UIBENCH" "$mode" 2>/dev/null >>"$work/start" || true
  done
done
for n in 40 200; do
  "$UIBENCH" enter "$n" "$router" "$runs" 2>/dev/null | grep -v warm-up >"$work/enter-$n" || true
done
for f in shown start; do
  delay=300
  [ "$f" = start ] && delay=3000
  : >"$work/first-$f"
  for _ in $(seq 1 "$runs"); do
    VENDRIX_BENCH_T0_NS=$(date +%s%N) "$UIBENCH" first 40 "$router" "$delay" "$f" 3 2>/dev/null |
      grep -v warm-up >>"$work/first-$f" || true
  done
done

row() { printf '%-44s %9s %9s %8s\n' "$@"; }
row "figure (median of $runs, ms)" "Vendrix" "floor" "ratio"
row "start to window shown (floor: bare view)" "$(totals start <"$work/start" | median)" \
  "$(totals bare-start <"$work/start" | median)" "$(pair_ratio start bare-start <"$work/start")"
for n in 40 200; do
  row "Enter to $n cards (floor: bare write)" "$(totals enter-$n <"$work/enter-$n" | median)" \
    "$(totals bare-write-$n <"$work/enter-$n" | median)" \
    "$(pair_ratio enter-$n bare-write-$n <"$work/enter-$n")"
  row "  floor: the same page, pictures included" "" \
    "$(totals bare-same-$n <"$work/enter-$n" | median)" \
    "$(pair_ratio enter-$n bare-same-$n <"$work/enter-$n")"
done
for f in shown start; do
  what="0.3 s after shown"
  [ "$f" = start ] && what="3 s after start"
  row "first search to 40 cards, $what" "$(totals first-40 <"$work/first-$f" | median)" \
    "$(totals settled-40 <"$work/first-$f" | median)" "$(first_ratio first-40 settled-40 <"$work/first-$f")"
  row "  floor: settled, the next page each time" "" \
    "$(totals fresh-40 <"$work/first-$f" | median)" "$(first_ratio first-40 fresh-40 <"$work/first-$f")"
  row "  cards in the page, ms after process start" "$(totals first-40-at <"$work/first-$f" | median)" "" ""
done
echo "(first searches: floors = settled searches of the same processes, the same page"
echo " again, or the next page each time: other items, pictures and words not shown before)"

echo
echo "stages of one search, ms after Enter (median; - where it did not happen in most runs)"
printf '%-14s' "stage"
# column:file:lines
sets="enter-40:enter-40:enter-40 enter-200:enter-200:enter-200 first-shown:first-shown:first-40
      first-start:first-start:first-40 fresh-start:first-start:fresh-40"
for s in $sets; do printf ' %12s' "${s%%:*}"; done
echo
for stage in late blank-ready loading-sent loading-done handed fetch-running fetch-ended answer state result-sent result-done total pictures; do
  printf '%-14s' "$stage"
  for s in $sets; do
    file=${s#*:} name=${s##*:}
    file=$work/${file%%:*}
    all=$(awk -v n="$name" '$1==n' "$file" | wc -l)
    if [ "$stage" = total ]; then
      values=$(totals "$name" <"$file")
    else
      values=$(awk -v n="$name" '$1==n' "$file" | column "$stage")
    fi
    seen=$(printf '%s' "$values" | grep -c . || true)
    if [ $((seen * 2)) -gt "$all" ]; then printf ' %12s' "$(printf '%s\n' "$values" | median)"; else printf ' %12s' "-"; fi
  done
  echo
done

if [ "$memory" = memory ]; then
  echo
  echo "memory of the process and its helpers over 100 searches"
  "$UIBENCH" memory "$router" 100 2>&1 >/dev/null | grep -E '^(settled|right) after'
fi
