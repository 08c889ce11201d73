#!/usr/bin/env bash
# The whole program cross-built for Windows and tried under Wine:
#  - the Windows libraries from the shared cache (scripts/windows_deps.sh; built once per
#    machine), then every folder, the tools and dist/Quorvane.exe (preset "mingw");
#  - the unit suites of every folder, the window's under Wine on a private Xvfb;
#  - end to end: "Quorvane.exe --selftest" prints what the Linux build prints, qv-replay.exe
#    gives the Linux build's log lines and files, qv-screens.exe draws every tab.
# The Wine prefix lives in the build folder and its server lingers a few minutes after the run,
# so a second run starts at once. The Linux programs compared against come from the first of
# QV_LINUX_BUILD, build/asan, build/debug, build/release that holds them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS

wine="$(command -v wine64 || true)"
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver || true)"
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64

deps="$(scripts/windows_deps.sh)"
jobs="${QV_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The build finds the same set itself (scripts/windows_deps.sh --print).
cmake --preset mingw "${launcher[@]}" >/dev/null
cmake --build --preset mingw -j "$jobs"
build="$root/build/mingw"
echo "test_windows: built in $((SECONDS - started)) s"

export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Tcl/Tk for the programs of the build folder (the one-file program carries its own).
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
mkdir -p "$WINEPREFIX"
"$wineserver" -p 300 2>/dev/null || true
timeout 300 "$wine" wineboot -u >/dev/null 2>&1 || true
WINEPATH="$(winpath "$deps/tcl/bin");$(winpath "$deps/tk/bin")"
TCL_LIBRARY="$(winpath "$deps/tcl/lib/tcl8.6")"
TK_LIBRARY="$(winpath "$deps/tk/lib/tk8.6")"
export WINEPATH TCL_LIBRARY TK_LIBRARY

# A private X server for whatever opens a window; none for the rest.
Xvfb_log="$build/xvfb.log"
exec 8< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$Xvfb_log")
xvfb_pid=$!
read -r -t 20 display <&8 || {
  echo "test_windows: Xvfb did not start" >&2
  exit 1
}
cleanup() { kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

status=0
fail() {
  echo "test_windows: FAILED: $*" >&2
  status=1
}

# Tests that hang under Wine and are not mended yet: a pattern whose builder throws is used
# again through std::call_once, which mingw-w64 builds on pthread_once and leaves taken; the
# offline TDLib client does not reach the phone-number state with tdjson.dll under Wine.
declare -A hanging=(
  [qv_parser_tests.exe]="LazyRegex.CompilesOnFirstUseAndNamesABrokenPattern"
  [qv_tdlib_tests.exe]="TdlibClient.*"
)

# Unit suites: every test binary of the build.
mapfile -t suites < <(find "$build" -name '*_tests.exe' -not -path '*/wine/*' | sort)
for test in "${suites[@]}"; do
  echo "== wine: ${test#"$build"/}"
  args=(--gtest_brief=1)
  name="$(basename "$test")"
  [[ -z ${hanging[$name]-} ]] || args+=("--gtest_filter=-${hanging[$name]}")
  if [[ $test == */ui/* ]]; then
    DISPLAY=":$display" timeout 900 "$wine" "$test" "${args[@]}" || fail "$test"
  else
    timeout 900 "$wine" "$test" "${args[@]}" || fail "$test"
  fi
done

# The Linux build to compare against.
linux=""
for candidate in "${QV_LINUX_BUILD:-}" build/asan build/debug build/release; do
  if [[ -n $candidate && -x $candidate/quorvane && -x $candidate/tools/qv-replay ]]; then
    linux="$candidate"
    break
  fi
done
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv_win_e2e.XXXXXX")"
trap 'cleanup; rm -rf "$scratch"' EXIT

# The self-test, from the one-file program and from the plain one, byte for byte.
echo "== wine: Quorvane.exe --selftest"
dist_exe="$(find "$root/dist" "$build/dist" -maxdepth 1 -name Quorvane.exe -newer "$build/build.ninja" 2>/dev/null | head -n1 || true)"
if [[ -z $dist_exe ]]; then
  fail "no Quorvane.exe built"
else
  timeout 300 "$wine" "$dist_exe" --selftest >"$scratch/selftest_onefile.txt" || fail "Quorvane.exe --selftest"
  timeout 300 "$wine" "$build/quorvane.exe" --selftest >"$scratch/selftest_plain.txt" || fail "quorvane.exe --selftest"
  cmp -s "$scratch/selftest_onefile.txt" "$scratch/selftest_plain.txt" || fail "self-test: Quorvane.exe differs from quorvane.exe"
  if [[ -n $linux ]]; then
    "$linux/quorvane" --selftest >"$scratch/selftest_linux.txt" 2>/dev/null
    if ! cmp -s "$scratch/selftest_onefile.txt" "$scratch/selftest_linux.txt"; then
      diff "$scratch/selftest_linux.txt" "$scratch/selftest_onefile.txt" | head -n 20 >&2
      fail "self-test: Windows and Linux differ"
    fi
  fi
fi

# A user named José: the data folder goes under an %APPDATA% whose name is not ASCII.
if [[ -n $dist_exe ]]; then
  echo "== wine: Quorvane.exe with a non-ASCII APPDATA"
  appdata="$scratch/users/José/AppData/Roaming"
  mkdir -p "$appdata"
  LC_ALL=C.UTF-8 APPDATA="$(LC_ALL=C.UTF-8 winpath "$appdata")" timeout 300 "$wine" "$dist_exe" --selftest \
    >/dev/null || fail "Quorvane.exe with a non-ASCII APPDATA"
  [[ -d $appdata/Quorvane ]] || fail "no data folder under the non-ASCII APPDATA"
fi

# A recorded stream replayed on both systems: same log lines, same files.
if [[ -n $linux ]]; then
  echo "== wine: qv-replay.exe"
  sample="$root/tools/replay/sample"
  for side in linux windows; do
    mkdir -p "$scratch/$side"
    cp -r "$sample/data" "$scratch/$side/data"
  done
  (cd "$scratch/linux" && "$root/$linux/tools/qv-replay" --data data --out out "$sample/updates.jsonl" >log.txt 2>&1) ||
    fail "qv-replay on Linux"
  (cd "$scratch/windows" && timeout 300 "$wine" "$build/tools/qv-replay.exe" --data data --out out \
    "$(winpath "$sample/updates.jsonl")" >log.txt 2>&1) || fail "qv-replay.exe"
  # The log is console text (lines end in CR LF on Windows): the same lines. The files the
  # expert advisor and the program read: the same bytes.
  tr -d '\r' <"$scratch/windows/log.txt" >"$scratch/windows/log.lf" && mv "$scratch/windows/log.lf" "$scratch/windows/log.txt"
  if ! diff -r "$scratch/linux" "$scratch/windows" >"$scratch/replay.diff"; then
    head -n 30 "$scratch/replay.diff" >&2
    fail "qv-replay: Windows and Linux differ"
  fi
else
  echo "test_windows: no Linux build to compare with (build/asan, build/debug or build/release)" >&2
fi

# Every tab drawn by the Windows Tk.
echo "== wine: qv-screens.exe"
rm -rf "$build/screens"
mkdir -p "$build/screens"
DISPLAY=":$display" timeout 600 "$wine" "$build/tools/qv-screens.exe" "$(winpath "$build/screens")" ||
  fail "qv-screens.exe"
pictures=$(find "$build/screens" -name '*.png' | wc -l)
echo "test_windows: $pictures pictures in $build/screens"
((pictures > 0)) || fail "qv-screens.exe drew nothing"

echo "test_windows: whole run took $((SECONDS - started)) s"
exit "$status"
