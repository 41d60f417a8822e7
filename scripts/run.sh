#!/usr/bin/env bash
# Builds Velarix (installing whatever is missing) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
exec build/src/App/Velarix "$@"
