#!/usr/bin/env bash
# Installs whatever this machine lacks to build and test Quorvane: Debian packages
# through apt-get and the TDLib JSON library from its npm package into third_party/tdlib.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libpcre2-dev libutf8proc-dev nlohmann-json3-dev libasio-dev
  tcl8.6-dev tk8.6-dev libzstd-dev libsodium-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth nodejs npm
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
