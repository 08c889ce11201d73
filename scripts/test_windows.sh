#!/usr/bin/env bash
# Cross-builds for Windows what needs no library Debian lacks for Windows (app/ with its tests,
# the launcher with its test module and test launchers) and runs those tests under Wine, in a
# throw-away prefix, without a display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

wine="$(command -v wine64 || true)"
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver || true)"
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64

jobs="${QV_JOBS:-$(nproc)}"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"

prefix="$(mktemp -d "${TMPDIR:-/tmp}/qv_wine.XXXXXX")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || true
status=0
for test in build/mingw/app/qv_app_tests.exe build/mingw/launcher/test_tools/qv_launcher_tests.exe; do
  echo "== wine: $test"
  timeout 600 "$wine" "$test" --gtest_brief=1 || status=1
done
exit "$status"
