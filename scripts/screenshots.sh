#!/usr/bin/env bash
# Renders every window and dialog the screenshot programs know into
# docs/screenshots/, at 100 % (NAME.png) and 200 % (NAME@2x.png) scale, on
# the offscreen platform (no display needed).
#   scripts/screenshots.sh [BUILD_DIR] [NAME...]   (all windows without NAME)
# A new window is one entry in src/Gui/Screenshot/ScreenshotMain.cpp (the
# player's: src/Player/Screenshot/PlayerScreenshotMain.cpp); `--list` names
# them all. A NAME that one program does not know it leaves to the other.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
bash scripts/build.sh "$BUILD_DIR" >/dev/null
OUT=docs/screenshots
mkdir -p "$OUT"
export QT_QPA_PLATFORM=offscreen
# The same look wherever it runs: Qt's own style and fonts.
export QT_STYLE_OVERRIDE=Fusion
for TOOL in "$BUILD_DIR/bin/velarix-screenshot" "$BUILD_DIR/bin/velarix-player-screenshot"; do
  NAMES=()
  for NAME in "$@"; do
    if "$TOOL" --list | grep -qx -- "$NAME"; then NAMES+=("$NAME"); fi
  done
  if [ $# -gt 0 ] && [ ${#NAMES[@]} -eq 0 ]; then continue; fi
  QT_SCALE_FACTOR=1 "$TOOL" --out "$OUT" "${NAMES[@]}"
  QT_SCALE_FACTOR=2 "$TOOL" --out "$OUT" --suffix @2x "${NAMES[@]}"
done
