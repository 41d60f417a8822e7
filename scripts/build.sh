#!/usr/bin/env bash
# Configures and builds Velarix with Ninja and ccache.
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# VELARIX_BUILD_TARGET=name builds that target only.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, so that another clone of the same sources
# (CI) reuses the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
ccache --max-size=5G >/dev/null 2>&1 || true
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
fi
cmake --build "$BUILD_DIR" ${VELARIX_BUILD_TARGET:+--target "$VELARIX_BUILD_TARGET"}
