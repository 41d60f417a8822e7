#!/usr/bin/env bash
# A demonstration through velarix-cli: makes a short clip, writes a signature,
# converts the clip with a built-in profile and the invisible watermark, and
# looks for the signature in the result.
#   scripts/demo.sh [BUILD_DIR]      (default: build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
CLI="$BUILD_DIR/bin/velarix-cli"
if [ ! -x "$CLI" ]; then
  echo "demo: $CLI is missing; build first (bash scripts/build.sh $BUILD_DIR)" >&2
  exit 1
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velarix-demo-XXXXXX")
PROFILE="Matroska Video"
TEXT="Velarix demo"

echo "== Working in $WORK"
echo "== 1. A six-second clip (ffmpeg test picture and a tone)"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=640x360:rate=25:duration=6 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 \
  -c:v mpeg4 -q:v 2 -c:a mp2 -shortest "$WORK/clip.mkv"
"$CLI" probe "$WORK/clip.mkv"

echo "== 2. A signature file for \"$TEXT\""
"$CLI" gensig --text "$TEXT" "$WORK/demo.sig"
cat "$WORK/demo.sig"

echo "== 3. Convert with the \"$PROFILE\" profile and the invisible watermark"
"$CLI" convert --profile "$PROFILE" --watermark "$WORK/demo.sig" "$WORK/clip.mkv" "$WORK/marked.mkv"
"$CLI" probe "$WORK/marked.mkv"

echo "== 4. Look for the signature in the converted file"
set +e
"$CLI" detect "$WORK/marked.mkv" "$WORK/demo.sig"
code=$?
set -e
case $code in
  0) echo "== Result: the watermark \"$TEXT\" was detected in $WORK/marked.mkv" ;;
  1) echo "== Result: the watermark was not detected in $WORK/marked.mkv" ;;
  *) echo "== Result: detection failed (exit code $code)"; exit "$code" ;;
esac
