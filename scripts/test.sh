#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every tracked C++ file, builds everything
# under address and undefined-behaviour sanitizers, checks every tracked C++ file with
# clang-tidy, runs the whole test suite, checks the expert advisor's MQL sources with clang++
# and a syntax checker, builds the release configuration as the README's commands do (warnings
# stop it here), cross-builds the whole program for Windows and tries it under Wine against
# that release build, then fuzzes every reader of outside data for a bounded time. Every stage
# prints its time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
stage_started=$SECONDS
stage() {
  echo "test: $1 took $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
}

scripts/setup.sh
stage "the set-up"

jobs="$(nproc)"

# Every tracked C++ file must stand as the checked-in .clang-format writes it.
mapfile -d '' -t unformatted < <(git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -n 16 -P "$jobs" sh -c \
    'for f; do clang-format --style=file "$f" | cmp -s - "$f" || printf "%s\0" "$f"; done' sh)
if ((${#unformatted[@]})); then
  printf 'test: not formatted with .clang-format (run clang-format -i on them):\n' >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
stage "the formatting check"

# Compiled objects are kept in a cache outside the clone, so a fresh clone on the same machine
# compiles only what changed. Debug information names the folder of whichever clone compiled
# an object first; nothing reads it but a debugger.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/ccache}"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset asan "${launcher[@]}" >/dev/null
cmake --build --preset asan -j "$jobs"
stage "the sanitizer build"

# The house naming and the bugprone checks (.clang-tidy) on every tracked .cpp and .h: the
# Linux sources through the build above, the Windows ones through the mingw build, which it
# configures when missing. Files that passed before and did not change are not checked again.
scripts/tidy.sh
stage "clang-tidy"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Leaks that the window's libraries keep by design (scripts/lsan.supp says which).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
ctest --preset asan -j "$jobs"
stage "the unit tests"

# The expert advisor's MQL sources: compiled with clang++ -Werror through the MQL model (g++
# built and tested them above) and parsed by a syntax checker on the tree-sitter C++ grammar.
scripts/check_ea.sh
stage "the expert advisor's sources"

# Everything the README's release commands build (scripts/run.sh's program and tools, the
# one-file dist/Quorvane, the benchmarks), from the release preset, so none of them can break
# unnoticed. A user's release build only shows warnings; this one stops on them. Its own
# folder, so that scripts/run.sh's build/release keeps its settings.
cmake --preset release -B build/release-werror -DQV_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build/release-werror -j "$jobs"
stage "the release build"

# The Windows build of the whole program, tested under Wine and compared with the Linux
# release build above (no second Linux build).
QV_LINUX_BUILD="$root/build/release-werror" scripts/test_windows.sh
stage "the Windows build and its checks"

# Fuzz targets (clang + libFuzzer): the parser for QV_FUZZ_SECONDS seconds, every other reader
# of outside data (bridge files, settings, state, custom rules, TDLib's JSON, qv-replay's input)
# for QV_FUZZ_SECONDS_OTHER seconds each.
if command -v clang++ >/dev/null && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  cmake --preset fuzz "${launcher[@]}" >/dev/null
  # Only the fuzz targets and what they link: the rest of the tree is built and tested above.
  fuzz_targets=()
  for target in fuzz/*_fuzz.cpp; do fuzz_targets+=("$(basename "$target" .cpp)"); done
  cmake --build --preset fuzz -j "$jobs" --target "${fuzz_targets[@]}"
  # The parser's run goes on beside the others, one after another: one fuzzer per core.
  scripts/fuzz.sh parse_signal_fuzz "${QV_FUZZ_SECONDS:-60}" &
  parser_fuzz=$!
  for target in fuzz/*_fuzz.cpp; do
    name="$(basename "$target" .cpp)"
    [[ $name != parse_signal_fuzz ]] || continue
    scripts/fuzz.sh "$name" "${QV_FUZZ_SECONDS_OTHER:-20}"
  done
  wait "$parser_fuzz"
  stage "fuzzing"
fi
