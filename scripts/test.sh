#!/usr/bin/env bash
# Builds Velarix (installing whatever is missing) and runs every test.
#   scripts/test.sh            normal build
#   scripts/test.sh --sanitize the same tests under AddressSanitizer + UBSan
#   scripts/test.sh --tsan     the tests of the threaded code (the folders
#                              VELARIX_TSAN_FOLDERS of tests/CMakeLists.txt names) under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build
CMAKE_ARGS=()
CTEST_ARGS=()
if [ "${1:-}" = "--sanitize" ]; then
  BUILD_DIR=build-asan
  CMAKE_ARGS=(-DVELARIX_SANITIZE=ON -DVELARIX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  # The FFmpeg libraries are not built with the sanitizer; leaks are checked
  # in our own code.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_odr_violation=0}
elif [ "${1:-}" = "--tsan" ]; then
  BUILD_DIR=build-tsan
  CMAKE_ARGS=(-DVELARIX_TSAN=ON -DVELARIX_BENCH=OFF)
fi
bash scripts/build.sh "$BUILD_DIR" "${CMAKE_ARGS[@]}"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "${CTEST_ARGS[@]}"
