# Sourced by the scripts that run the Windows build under Wine (needs $root set):
#  - $wine and $wineserver (Debian does not put wine64 on PATH);
#  - the build folder's Wine prefix. Its user is "José": Wine names the user, and so the
#    profile, %APPDATA% and %TEMP%, after $USER, so every test and every start under Wine
#    works below a folder name outside ASCII, as a Windows user of that name would;
#  - winpath, and start_xvfb for what opens a window.

wine="$(command -v wine64 || true)"
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver || true)"
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64

export WINEPREFIX="$root/build/mingw/wine-jose" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads the user name in the system's character set.
export USER="José" LC_ALL=C.UTF-8
# %APPDATA% of that user, as this machine sees it.
wine_appdata="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming"

# Wine's drive Z: is the root of this machine's file system; the path is made here rather than
# by winepath, whose helper processes keep the pipe of a command substitution open.
winpath() {
  local full
  full="$(realpath -m "$1")"
  printf 'Z:%s' "${full//\//\\}"
}

# A private X server; sets $display (its number) and $xvfb_pid. The screen is wider than the
# widest window the tests ask for (1600 pixels): Windows Tk keeps a window within the screen.
start_xvfb() {
  local log="$1"
  exec 8< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp 2>"$log")
  xvfb_pid=$!
  read -r -t 20 display <&8 || {
    echo "Xvfb did not start" >&2
    return 1
  }
}

# The X windows of Quorvane's main window on $DISPLAY, one id per line.
main_windows() {
  xwininfo -root -tree 2>/dev/null | grep '"Quorvane [0-9]' | awk '{print $1}' || true
}

# Waits up to $1 seconds for a main window to be mapped on $DISPLAY; fails when none is.
wait_for_main_window() {
  local deadline=$((SECONDS + $1)) id
  while ((SECONDS < deadline)); do
    for id in $(main_windows); do
      xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && return 0
    done
    sleep 0.01
  done
  return 1
}
