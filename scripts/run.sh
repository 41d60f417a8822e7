#!/usr/bin/env bash
# Builds Velarix (installing whatever is missing) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
build/src/App/Velarix "$@"
# Until the main window exists, a demonstration through velarix-cli follows.
bash scripts/demo.sh build
