#!/usr/bin/env bash
# Start-up of the Windows program under Wine, warm (Wine's server running, files cached):
# the time from starting it to its main window being mapped, for dist/Quorvane.exe (unpacking
# included) and for the unpacked program of the build folder, alternately in one run. Prints
# the median and the spread of each, and the size of Quorvane.exe.
#   scripts/bench_windows_start.sh [runs]     (after scripts/test_windows.sh built everything)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
runs="${1:-5}"
build="$root/build/mingw"
# shellcheck source=scripts/wine_env.sh
source "$root/scripts/wine_env.sh"
deps="$(scripts/windows_deps.sh --print)"
onefile="$root/dist/Quorvane.exe"  # written there by the release preset

"$wineserver" -p 300 2>/dev/null || true
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv_win_start.XXXXXX")"
start_xvfb /dev/null
export DISPLAY=":$display"
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
plain_env=(WINEPATH="$(winpath "$deps/tcl/bin");$(winpath "$deps/tk/bin")"
  TCL_LIBRARY="$(winpath "$deps/tcl/lib/tcl8.6")" TK_LIBRARY="$(winpath "$deps/tk/lib/tk8.6")")

# Milliseconds from start to the mapped main window; the program is then ended.
one_start() {
  local t0 t1 mapped=0
  t0=$(date +%s%N)
  env "$@" >/dev/null 2>&1 &
  local pid=$!
  wait_for_main_window 30 && mapped=1
  t1=$(date +%s%N)
  "$wine" taskkill /F /IM quorvane.exe >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
  # Let the single-instance port go before the next start.
  sleep 0.5
  ((mapped)) && echo $(((t1 - t0) / 1000000)) || echo "-1"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)] " ms (min " a[1] ", max " a[NR] ")"}'; }

# One start of each first, not counted: Wine and the file cache warm up.
one_start "$wine" "$onefile" >/dev/null
one_start "${plain_env[@]}" "$wine" "$build/quorvane.exe" >/dev/null
: >"$scratch/onefile" && : >"$scratch/plain"
for _ in $(seq 1 "$runs"); do
  one_start "$wine" "$onefile" >>"$scratch/onefile"
  one_start "${plain_env[@]}" "$wine" "$build/quorvane.exe" >>"$scratch/plain"
done
echo "start to window mapped, Quorvane.exe (one file): $(median <"$scratch/onefile")"
echo "start to window mapped, unpacked program:        $(median <"$scratch/plain")"
echo "size of Quorvane.exe: $(stat -c %s "$onefile") bytes"
