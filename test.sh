#!/usr/bin/env bash
# Installs what is missing, builds Vendrix with its tests and runs the whole
# suite, several tests at a time: each GUI test gets a virtual X server of its
# own (tests/run-test.sh). The fuzz targets are part of it, each replaying its
# seeds as a plain program.
# VENDRIX_PRESET=asan ./test.sh runs the suite under ASan and UBSan instead;
# VENDRIX_PRESET=tsan ./test.sh runs the fetch and window suites under
# ThreadSanitizer; VENDRIX_PRESET=fuzz ./test.sh builds the libFuzzer targets
# with clang and gives each a short smoke run. VENDRIX_FUZZ_SMOKE=1 adds those
# smoke runs to the default run (.ci/run does). VENDRIX_TEST_JOBS sets how many
# tests run at once (default: cores + 1). Arguments go to ctest, e.g.
# ./test.sh -R tst_window.
set -euo pipefail
cd "$(dirname "$0")"

preset=${VENDRIX_PRESET:-default}
jobs=${VENDRIX_TEST_JOBS:-$(($(nproc) + 1))}
./scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
mkdir -p build/screenshots
ctest --preset "$preset" --output-on-failure -j "$jobs" "$@"

# libFuzzer smoke runs: a few seconds per target, built with clang.
if [ "$preset" = default ] && [ "${VENDRIX_FUZZ_SMOKE:-0}" = 1 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  ctest --preset fuzz --output-on-failure -j "$jobs"
fi
