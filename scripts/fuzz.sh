#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (in build-fuzz, with
# AddressSanitizer and UBSan) and runs each on its committed seeds.
#   scripts/fuzz.sh [SECONDS [NAME...]]    60 s per harness, all harnesses
# NAME is chaintext, sigfile, ini or xml. A crash, a failed check, an input
# that takes over 30 s or 2 GB fails the run; the input is kept in
# build-fuzz/crashes/NAME/ and the script says how to replay it. Inputs that
# reach new code collect in build-fuzz/corpus/NAME/ (copy the useful ones to
# fuzz/corpus/NAME/ to keep them).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
NAMES=("$@")
if [ ${#NAMES[@]} -eq 0 ]; then NAMES=(chaintext sigfile ini xml); fi
BUILD_DIR=build-fuzz

bash scripts/install-deps.sh
CLANG=$(command -v clang-14 || command -v clang || true)
CLANGXX=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$CLANGXX" ] || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' |
  "$CLANGXX" -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "fuzz: skipped, no clang with libFuzzer here" >&2
  exit 0
fi

CC=$CLANG CXX=$CLANGXX VELARIX_BUILD_TARGET=fuzzers bash scripts/build.sh "$BUILD_DIR" \
  -DVELARIX_FUZZ=ON -DVELARIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

declare -A MAX_LEN=([chaintext]=8192 [sigfile]=4096 [ini]=16384 [xml]=65536)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for name in "${NAMES[@]}"; do
  program=$BUILD_DIR/fuzz/fuzz_$name
  corpus=$BUILD_DIR/corpus/$name
  crashes=$BUILD_DIR/crashes/$name
  log=$BUILD_DIR/logs/$name.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  echo "fuzz: $name for ${SECONDS_EACH} s" >&2
  if "$program" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 \
    -max_len="${MAX_LEN[$name]:-4096}" -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed "s/^/fuzz: $name /" >&2 || true
  else
    tail -n 40 "$log" >&2
    echo "fuzz: $name FAILED; reproducer(s) in $crashes/, replay with: $program FILE" >&2
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (logs in $BUILD_DIR/logs/)" >&2
  exit 1
fi
