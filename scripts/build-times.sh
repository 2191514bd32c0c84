#!/usr/bin/env bash
# Measures a contributor's loop on a fresh clone of this checkout's HEAD, step
# by step, as ./test.sh runs it: packages, configure, build, tests, then the
# rebuild after an edit of src/app/MainForm.cpp and of each fetch file given,
# and (with --fuzz) the clang libFuzzer build and its smoke runs. Prints a
# table with each step's wall time and the load average when it ended, the
# slowest build steps from ninja's log and the slowest tests.
#   scripts/build-times.sh [--cache] [--fuzz] [--keep] [fetch-file...]
# The compiler cache is off unless --cache (a fresh machine has none);
# fetch-file defaults to the largest .cpp in src/fetch. The clone goes to a
# temporary folder, removed at the end unless --keep. VENDRIX_CMAKE_ARGS go to
# the configure step (e.g. -DVENDRIX_PCH=OFF, to compare).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

cache=0 fuzz=0 keep=0 files=()
for arg in "$@"; do
  case $arg in
    --cache) cache=1 ;;
    --fuzz) fuzz=1 ;;
    --keep) keep=1 ;;
    *) files+=("$arg") ;;
  esac
done
[ "$cache" = 1 ] || export CCACHE_DISABLE=1
[ ${#files[@]} -gt 0 ] || files=("$(cd "$source_dir" && wc -l src/fetch/*.cpp | sort -n | grep -v ' total$' | tail -1 | awk '{print $2}')")

work=$(mktemp -d "${TMPDIR:-/tmp}/vendrix-times.XXXXXX")
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
git clone -q "$source_dir" "$work/src"
cd "$work/src"
jobs=${VENDRIX_TEST_JOBS:-$(($(nproc) + 1))}
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

rows=()
step() { # step NAME COMMAND...
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" >"$work/$name.log" 2>&1 || { echo "step '$name' failed, see $work/$name.log" >&2; keep=1; trap - EXIT; exit 1; }
  end=$(date +%s.%N)
  rows+=("| $name | $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }') s | $(cut -d' ' -f1-3 /proc/loadavg) |")
}
# A change the compiler sees (a comment alone would be a compiler-cache hit).
edit() { printf '\nnamespace { [[maybe_unused]] const int kEdited%s = 0; }\n' "$(date +%s%N)" >>"$1"; }

step packages ./scripts/deps.sh
step configure cmake --preset default ${VENDRIX_CMAKE_ARGS:-}
step build cmake --build --preset default
cp build/.ninja_log "$work/ninja_log.full"
step ctest ctest --preset default -j "$jobs"
edit src/app/MainForm.cpp
step "rebuild after editing MainForm.cpp" cmake --build --preset default
for file in "${files[@]}"; do
  edit "$file"
  step "rebuild after editing $(basename "$file")" cmake --build --preset default
done
if [ "$fuzz" = 1 ]; then
  step "fuzz configure" cmake --preset fuzz
  step "fuzz build" cmake --build --preset fuzz
  step "fuzz smoke runs" ctest --preset fuzz -j "$jobs"
fi

echo "$(nproc) cores, ccache $([ "$cache" = 1 ] && echo on || echo off), ctest -j $jobs"
echo
echo "| step | wall | load average (1, 5, 15 min) at its end |"
echo "|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "Slowest build steps (ninja's log, wall seconds):"
awk 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$work/ninja_log.full" | sort -rn | head -15
echo
echo "Slowest tests:"
grep -E 'Test +#[0-9]+:' "$work/ctest.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec/\2 \1/' |
  sort -rn | head -15 | awk '{ printf "%8.1f  %s\n", $1, $2 }'
