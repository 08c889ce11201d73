#!/usr/bin/env bash
# Installs whatever this machine lacks to build and test Quorvane: Debian packages
# through apt-get, the TDLib JSON library from its npm package into third_party/tdlib, and
# Debian's zstd source into third_party/zstd-src for the Windows build of the launcher.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libpcre2-dev libutf8proc-dev nlohmann-json3-dev libasio-dev
  tcl8.6-dev tk8.6-dev libzstd-dev libsodium-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth nodejs npm
  patchelf g++-mingw-w64-x86-64-posix wine64 googletest ccache autoconf automake libtool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian's archive; only ask apt when the commands are absent
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# TDLib, pinned by third_party/tdlib/package-lock.json
tdlib="$root/third_party/tdlib"
lib_dir="$tdlib/node_modules/@prebuilt-tdlib/linux-x64-glibc"
if [[ ! -f "$lib_dir/libtdjson.so" ]]; then
  echo "setup: installing TDLib from npm" >&2
  (cd "$tdlib" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
ln -sf libtdjson.so "$lib_dir/libtdjson.so.1.8.67"

# zstd for the Windows build of the launcher: Debian ships no Windows library, so the cross
# build compiles the decoder from Debian's own source package.
zstd_src="$root/third_party/zstd-src"
if [[ ! -f "$zstd_src/lib/zstd.h" ]]; then
  echo "setup: fetching Debian's zstd source" >&2
  sources=/etc/apt/sources.list.d/quorvane-deb-src.sources
  if [[ ! -f $sources ]] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    base=/etc/apt/sources.list.d/debian.sources
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    sed 's/^Types: deb$/Types: deb-src/' "$base" | "${sudo_cmd[@]}" tee "$sources" >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  download="$(mktemp -d)"
  # The newest version may sit where only binaries are served: try each listed version.
  for version in $(apt-cache showsrc libzstd | sed -n 's/^Version: //p'); do
    (cd "$download" && apt-get source --download-only -qq "libzstd=$version" >/dev/null 2>&1) && break
  done
  orig="$(ls "$download"/libzstd_*.orig.tar.* | head -n1)"
  mkdir -p "$zstd_src"
  tar -xf "$orig" -C "$zstd_src" --strip-components=1 --wildcards '*/lib/*' '*/LICENSE'
  rm -rf "$download"
fi
