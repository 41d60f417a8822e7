#!/usr/bin/env bash
# Renders every window and dialog the screenshot program knows into
# docs/screenshots/, at 100 % (NAME.png) and 200 % (NAME@2x.png) scale, on
# the offscreen platform (no display needed).
#   scripts/screenshots.sh [BUILD_DIR] [NAME...]   (all windows without NAME)
# A new window is one entry in src/Gui/Screenshot/ScreenshotMain.cpp;
# `velarix-screenshot --list` names them all.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
bash scripts/build.sh "$BUILD_DIR" >/dev/null
TOOL="$BUILD_DIR/src/Gui/velarix-screenshot"
OUT=docs/screenshots
mkdir -p "$OUT"
export QT_QPA_PLATFORM=offscreen
# The same look wherever it runs: Qt's own style and fonts.
export QT_STYLE_OVERRIDE=Fusion
QT_SCALE_FACTOR=1 "$TOOL" --out "$OUT" "$@"
QT_SCALE_FACTOR=2 "$TOOL" --out "$OUT" --suffix @2x "$@"
