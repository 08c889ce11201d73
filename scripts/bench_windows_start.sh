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
wine="$(command -v wine64 || true)"
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver || true)"
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64
deps="$(scripts/windows_deps.sh --print)"
onefile="$root/dist/Quorvane.exe"  # written there by the release preset

export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wineserver" -p 300 2>/dev/null || true
# Wine's drive Z: is the root of this machine's file system; the path is made here rather than
# by winepath, whose helper processes keep the pipe of a command substitution open.
winpath() {
  local full
  full="$(realpath -m "$1")"
  printf 'Z:%s' "${full//\//\\}"
}
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv_win_start.XXXXXX")"
exec 8< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&8
export DISPLAY=":$display"
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
# A data folder of its own, so the machine's settings and a running copy do not interfere.
export APPDATA="$(winpath "$scratch/appdata")" LOCALAPPDATA="$(winpath "$scratch/local")"
mkdir -p "$scratch/appdata" "$scratch/local"
plain_env=(WINEPATH="$(winpath "$deps/tcl/bin");$(winpath "$deps/tk/bin")"
  TCL_LIBRARY="$(winpath "$deps/tcl/lib/tcl8.6")" TK_LIBRARY="$(winpath "$deps/tk/lib/tk8.6")")

# The main window's X window once it is mapped, else nothing.
main_window() {
  xwininfo -root -tree 2>/dev/null | grep -m1 '"Quorvane 3' | awk '{print $1}' || true
}

# Milliseconds from start to the mapped main window; the program is then ended.
one_start() {
  local t0 id pid
  t0=$(date +%s%N)
  env "$@" >/dev/null 2>&1 &
  pid=$!
  id=""
  for _ in $(seq 1 3000); do
    id="$(main_window)"
    [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && break
    id=""
    sleep 0.01
  done
  local t1
  t1=$(date +%s%N)
  # Ends the program as a user closing the window would not matter here: its process goes.
  if [[ -n $id ]]; then
    local owner
    owner="$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{print $3}')"
    [[ -n $owner ]] && kill "$owner" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  # Let the single-instance port go before the next start.
  "$wine" taskkill /F /IM quorvane.exe >/dev/null 2>&1 || true
  "$wine" taskkill /F /IM Quorvane.exe >/dev/null 2>&1 || true
  sleep 0.5
  [[ -n $id ]] && echo $(((t1 - t0) / 1000000)) || echo "-1"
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
