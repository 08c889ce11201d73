#!/usr/bin/env bash
# Checks every tracked .cpp and .h with clang-tidy and the checked-in .clang-tidy (the house
# naming and the bugprone checks): the Linux sources through build/asan's compile commands,
# the Windows-only ones through build/mingw's. A build folder that is not configured yet is
# configured here (the mingw one needs the Windows libraries of scripts/windows_deps.sh).
# Files that passed are remembered outside the clone, so a second run checks only what
# changed. Exit status 1 on any finding.
#
#   scripts/tidy.sh [FILE...]      check (every tracked file, or these)
#   scripts/tidy.sh --fix          apply every fix clang-tidy offers across the tree, then check
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

[[ -f build/asan/compile_commands.json ]] || cmake --preset asan >/dev/null
if [[ ! -f build/mingw/compile_commands.json ]]; then
  scripts/windows_deps.sh >/dev/null
  cmake --preset mingw >/dev/null
fi
exec python3 scripts/tidy.py "$@"
