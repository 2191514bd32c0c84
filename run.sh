#!/usr/bin/env bash
# Installs what is missing, builds Vendrix and runs it against the sandbox platform.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

if [ ! -x build/bin/vendrix ]; then
  echo "Vendrix has no window yet; the build is done."
  exit 0
fi
exec ./scripts/run-app.sh
