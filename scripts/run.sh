#!/usr/bin/env bash
# Builds Velarix (installing whatever is missing) and starts its main window.
#   scripts/run.sh           the Velarix window
#   scripts/run.sh --demo    the headless demonstration through velarix-cli
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
if [ "${1:-}" = "--demo" ]; then
  exec bash scripts/demo.sh build
fi
exec build/bin/Velarix "$@"
