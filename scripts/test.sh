#!/usr/bin/env bash
# Installs what is missing, builds everything under address and undefined-behaviour
# sanitizers and runs the whole test suite, then fuzzes the parser for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh

jobs="$(nproc)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset asan -j "$jobs"

# Fuzz targets (clang + libFuzzer), each for QV_FUZZ_SECONDS seconds.
if command -v clang++ >/dev/null && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  for target in fuzz/*_fuzz.cpp; do
    name="$(basename "$target" .cpp)"
    scripts/fuzz.sh "$name" "${QV_FUZZ_SECONDS:-60}"
  done
fi
