#!/usr/bin/env bash
# Installs what is missing, builds Vendrix with its tests and runs the whole
# suite. GUI and browser tests run under a virtual X server.
# VENDRIX_PRESET=asan ./test.sh runs the suite under ASan and UBSan instead;
# VENDRIX_PRESET=tsan ./test.sh runs the fetch and window suites under
# ThreadSanitizer. The default run ends with a short smoke run of each fuzz
# target (VENDRIX_PRESET=fuzz runs only those).
set -euo pipefail
cd "$(dirname "$0")"

preset=${VENDRIX_PRESET:-default}
./scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
mkdir -p build/screenshots
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --preset "$preset" --output-on-failure "$@"

# libFuzzer smoke runs: a few seconds per target, built with clang.
if [ "$preset" = default ] && [ "${VENDRIX_FUZZ_SMOKE:-1}" = 1 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  ctest --preset fuzz
fi
