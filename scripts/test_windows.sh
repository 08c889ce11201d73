#!/usr/bin/env bash
# The whole program cross-built for Windows and tried under Wine:
#  - the Windows libraries from the shared cache (scripts/windows_deps.sh; built once per
#    machine), then every folder, the tools and dist/Quorvane.exe (preset "mingw");
#  - the unit suites of every folder under Wine, the window's on a private Xvfb;
#  - end to end: "Quorvane.exe --selftest" prints what the Linux program prints, qv-replay.exe
#    gives the Linux program's log lines and files, the data folder goes under %APPDATA%,
#    qv-screens.exe draws every tab, at 100 % and at 150 % display scaling.
# The Linux programs compared against are those of QV_LINUX_BUILD (the test command passes its
# release build), else of the plain debug build (build/debug; only those two programs are
# built, through the compiler cache), so no sanitizer's output or exit status enters the
# comparison.
# The Wine prefix lives in the build folder and its server lingers a few minutes after the run,
# so a second run starts at once. Every stage prints its time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
stage_started=$SECONDS
stage() {
  echo "test_windows: $1 took $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
}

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
stage "the Windows build"

# The Linux programs to compare with.
linux="${QV_LINUX_BUILD:-}"
if [[ -z $linux ]]; then
  cmake --preset debug "${launcher[@]}" >/dev/null
  cmake --build --preset debug -j "$jobs" --target quorvane qv-replay
  linux="$root/build/debug"
  stage "the Linux programs to compare with"
fi

# shellcheck source=scripts/wine_env.sh
source "$root/scripts/wine_env.sh"
# A private X server for whatever opens a window; none for the rest. Wine's desktop process,
# started with the prefix, keeps the display it found: without one no later program could
# open a window.
start_xvfb "$build/xvfb.log"
mkdir -p "$WINEPREFIX"
"$wineserver" -p 300 2>/dev/null || true
DISPLAY=":$display" timeout 300 "$wine" wineboot -u >/dev/null 2>&1 || true
# Tcl/Tk for the programs of the build folder (the one-file program carries its own).
WINEPATH="$(winpath "$deps/tcl/bin");$(winpath "$deps/tk/bin")"
TCL_LIBRARY="$(winpath "$deps/tcl/lib/tcl8.6")"
TK_LIBRARY="$(winpath "$deps/tk/lib/tk8.6")"
export WINEPATH TCL_LIBRARY TK_LIBRARY
stage "the Wine prefix"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv_win_e2e.XXXXXX")"
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

status=0
fail() {
  echo "test_windows: FAILED: $*" >&2
  status=1
}

# Tests that cannot run under Wine, by suite: a gtest filter of what to leave out, and why.
declare -A leave_out=(
  [qv_telegram_tests.exe]="PipelineLoad.*"
)
declare -A because=(
  [qv_telegram_tests.exe]="2,000 copies in one burst take minutes under Wine's file system (the Linux run covers it)"
)

# Unit suites: every test binary of the build. The window's suite gets the X server; every
# suite's output goes to a log beside it and is shown when the suite fails.
mapfile -t suites < <(find "$build" -name '*_tests.exe' -not -path "$WINEPREFIX/*" | sort)
for test in "${suites[@]}"; do
  name="$(basename "$test")"
  args=()
  if [[ -n ${leave_out[$name]-} ]]; then
    args+=("--gtest_filter=-${leave_out[$name]}")
    echo "test_windows: $name leaves out ${leave_out[$name]}: ${because[$name]}"
  fi
  display_env=()
  [[ $test != */ui/* ]] || display_env=(DISPLAY=":$display")
  # The window's suite spends most of its time waiting on Tk and Wine, so it runs as two
  # GoogleTest shards side by side; the others are quick.
  shards=1
  [[ $test != */ui/* ]] || shards=2
  suite_started=$SECONDS
  pids=()
  for ((shard = 0; shard < shards; shard++)); do
    env "${display_env[@]}" GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$shard" \
      timeout 900 "$wine" "$test" "${args[@]}" >"$test.$shard.log" 2>&1 &
    pids+=("$!")
  done
  for ((shard = 0; shard < shards; shard++)); do
    if wait "${pids[$shard]}"; then
      summary="$(grep -E '^\[  (PASSED|SKIPPED) *\] [0-9]+ tests?' "$test.$shard.log" | sed 's/, listed below://' | tr -s ' \n' ' ' || true)"
      ((shards == 1)) || summary="shard $((shard + 1)) of $shards: $summary"
      echo "== wine: ${test#"$build"/}: ${summary}in $((SECONDS - suite_started)) s"
    else
      tail -n 40 "$test.$shard.log" >&2
      fail "$test (whole output in $test.$shard.log)"
    fi
  done
done
stage "the unit suites"

# The self-test, from the one-file program and from the plain one, byte for byte.
echo "== wine: Quorvane.exe --selftest"
# The release preset writes the one-file program into dist/ of the clone.
dist_exe="$root/dist/Quorvane.exe"
if [[ ! -f $dist_exe || $dist_exe -ot $build/quorvane.exe ]]; then
  fail "no Quorvane.exe built"
else
  # The first start of the program makes its data folder.
  rm -rf "$wine_appdata/Quorvane"
  timeout 300 "$wine" "$dist_exe" --selftest >"$scratch/selftest_onefile.txt" || fail "Quorvane.exe --selftest"
  timeout 300 "$wine" "$build/quorvane.exe" --selftest >"$scratch/selftest_plain.txt" || fail "quorvane.exe --selftest"
  cmp -s "$scratch/selftest_onefile.txt" "$scratch/selftest_plain.txt" || fail "self-test: Quorvane.exe differs from quorvane.exe"
  "$linux/quorvane" --selftest >"$scratch/selftest_linux.txt" || fail "the Linux self-test"
  if ! cmp -s "$scratch/selftest_onefile.txt" "$scratch/selftest_linux.txt"; then
    diff "$scratch/selftest_linux.txt" "$scratch/selftest_onefile.txt" | head -n 20 >&2 || true
    fail "self-test: Windows and Linux differ"
  fi

  # The data folder under %APPDATA% of the user José.
  [[ -d $wine_appdata/Quorvane ]] ||
    fail "no data folder under %APPDATA% of the Wine user"
fi
stage "the self-test"

# The window of Quorvane.exe for the user José: it opens; a second start brings the first
# window to the front and ends by itself without a second window; closing the first saves
# the settings in the data folder under %APPDATA%, with that user's Common Files folder as
# the output folder.
echo "== wine: Quorvane.exe, twice"
if [[ -f $dist_exe ]]; then
  rm -rf "$wine_appdata/Quorvane"
  export DISPLAY=":$display"
  "$wine" "$dist_exe" >"$scratch/first.txt" 2>&1 &
  first=$!
  if ! wait_for_main_window 120; then
    fail "Quorvane.exe: no window within 120 s"
  else
    timeout 60 "$wine" "$dist_exe" >"$scratch/second.txt" 2>&1 ||
      fail "Quorvane.exe: the second start did not end by itself"
    windows=$(main_windows | wc -l)
    ((windows == 1)) || fail "Quorvane.exe: $windows main windows after a second start"
    # As the user closes it: the window is asked to close, not the process killed.
    "$wine" taskkill /IM quorvane.exe >/dev/null 2>&1 || true
    timeout 60 tail --pid="$first" -f /dev/null || fail "Quorvane.exe: the window did not close"
    expected="C:\\users\\$USER\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files"
    saved="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["output_dir"])' \
      "$wine_appdata/Quorvane/config.json" 2>&1 || true)"
    [[ $saved == "$expected" ]] ||
      fail "Quorvane.exe: output folder saved as '$saved', not the Common Files default '$expected'"
  fi
  "$wine" taskkill /F /IM quorvane.exe >/dev/null 2>&1 || true
  wait "$first" 2>/dev/null || true
  unset DISPLAY
fi
stage "the window, twice"

# A recorded stream replayed on both systems: same log lines, same files.
echo "== wine: qv-replay.exe"
sample="$root/tools/replay/sample"
for side in linux windows; do
  mkdir -p "$scratch/$side"
  cp -r "$sample/data" "$scratch/$side/data"
done
(cd "$scratch/linux" && "$linux/tools/qv-replay" --data data --out out "$sample/updates.jsonl" >log.txt 2>&1) ||
  fail "qv-replay on Linux"
(cd "$scratch/windows" && timeout 300 "$wine" "$build/tools/qv-replay.exe" --data data --out out \
  "$(winpath "$sample/updates.jsonl")" >log.txt 2>&1) || fail "qv-replay.exe"
# The log is console text (lines end in CR LF on Windows): the same lines. The files the
# expert advisor and the program read: the same bytes.
tr -d '\r' <"$scratch/windows/log.txt" >"$scratch/windows/log.lf" && mv "$scratch/windows/log.lf" "$scratch/windows/log.txt"
# The heartbeat holds the wall clock's second of each run: one line, a number, CR LF. The
# lock files name the process that held each folder: each run its own.
if ! diff -r --exclude=quorvane_heartbeat.txt --exclude=quorvane.lock \
  --exclude=quorvane_output.lock "$scratch/linux" "$scratch/windows" >"$scratch/replay.diff"; then
  head -n 30 "$scratch/replay.diff" >&2
  fail "qv-replay: Windows and Linux differ"
fi
grep -qxE $'[0-9]+\r' "$scratch/windows/out/quorvane_heartbeat.txt" ||
  fail "qv-replay.exe: no heartbeat holding a time"
stage "the replay"

# Every tab and dialog drawn by the Windows Tk.
echo "== wine: qv-screens.exe"
rm -rf "$build/screens"
mkdir -p "$build/screens"
DISPLAY=":$display" timeout 600 "$wine" "$build/tools/qv-screens.exe" "$(winpath "$build/screens")" \
  >"$build/screens.log" 2>&1 || {
  tail -n 20 "$build/screens.log" >&2
  fail "qv-screens.exe"
}
# Again at 150 % display scaling (144 dots per inch, common on laptops): the window and its
# columns grow with the fonts, so every tab keeps its controls. The setting is put back after.
echo "== wine: qv-screens.exe at 150 %"
mkdir -p "$build/screens/150"
set_dpi() {
  timeout 120 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1 || fail "setting Wine's dots per inch to $1"
}
set_dpi 144
DISPLAY=":$display" timeout 600 "$wine" "$build/tools/qv-screens.exe" \
  "$(winpath "$build/screens/150")" >"$build/screens_150.log" 2>&1 || {
  tail -n 20 "$build/screens_150.log" >&2
  fail "qv-screens.exe at 150 %"
}
set_dpi 96
find "$build/screens/150" -name '01_account_*.png' | grep -q . ||
  fail "qv-screens.exe at 150 % drew nothing"
pictures=$(find "$build/screens" -name '*.png' | wc -l)
echo "test_windows: $pictures pictures in $build/screens"
((pictures > 0)) || fail "qv-screens.exe drew nothing"
stage "the pictures"

echo "test_windows: whole run took $((SECONDS - started)) s"
exit "$status"
