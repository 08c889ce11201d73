#!/usr/bin/env bash
# Checks the expert advisor's MQL sources the two ways a machine without MetaEditor allows:
#  - the shells, shared logic and trading layers compiled as C++ through the MQL model with
#    clang++ -Werror (clang catches "text" + number, which MQL joins and C++ does not; g++
#    builds and tests the same sources in the sanitizer build);
#  - every .mq5, .mq4 and .mqh parsed by a checker built on the tree-sitter C++ grammar, which
#    reports a missing ";", ")" or "}".
# The checker is built once per machine into a cache outside the clone, keyed by the versions
# of the npm packages it comes from (each checked against its pinned hash).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

ts_version=0.25.1
ts_integrity="sha512-mrcEdkYtHfrK1A6fs3O6FxkBo0Qig5XUXqHhxUOQu0bmPo00QF4XaSx4edpazdHwxnSCjlGKGgIqWdaN4dvTLA=="
cpp_version=0.23.4
cpp_integrity="sha512-qR5qUDyhZ5jJ6V8/umiBxokRbe89bCGmcq/dk94wI4kN86qfdV8k0GHIUEKaqWgcu42wKal5E97LKpLeVW8sKw=="
cache="${QV_CACHE_DIR:-$HOME/.cache/quorvane}/mql-syntax/ts-$ts_version-cpp-$cpp_version"
checker="$cache/mql_syntax_check-$(sha256sum ea/testing/mql_syntax_check.c | cut -c1-10)"

# Fetches npm package $1 at version $2 into folder $3, after checking it against hash $4.
fetch_npm() {
  local work tarball got
  work="$(mktemp -d)"
  (cd "$work" && npm pack --silent "$1@$2" >/dev/null)
  tarball="$(ls "$work"/*.tgz)"
  got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [[ $got != "$4" ]]; then
    echo "check_ea: $1 $2 does not match its pinned hash" >&2
    rm -rf "$work"
    return 1
  fi
  mkdir -p "$3"
  tar -xzf "$tarball" -C "$3" --strip-components=1
  rm -rf "$work"
}

if [[ ! -x $checker ]]; then
  mkdir -p "$cache"
  if [[ ! -f $cache/cpp/src/parser.o ]]; then
    echo "check_ea: building the tree-sitter C++ grammar (once per machine)" >&2
    rm -rf "$cache/runtime" "$cache/cpp"
    fetch_npm tree-sitter "$ts_version" "$cache/runtime" "$ts_integrity"
    fetch_npm tree-sitter-cpp "$cpp_version" "$cache/cpp" "$cpp_integrity"
    lib="$cache/runtime/vendor/tree-sitter/lib"
    cc -O1 -std=c11 -D_DEFAULT_SOURCE -I"$lib/include" -I"$lib/src" -c "$lib/src/lib.c" \
      -o "$cache/runtime/lib.o"
    cc -O1 -std=c11 -I"$cache/cpp/src" -c "$cache/cpp/src/scanner.c" -o "$cache/cpp/scanner.o"
    cc -O1 -std=c11 -I"$cache/cpp/src" -c "$cache/cpp/src/parser.c" -o "$cache/cpp/parser.o.tmp"
    mv "$cache/cpp/parser.o.tmp" "$cache/cpp/parser.o"
  fi
  cc -O1 -std=c11 -Wall -Wextra -Werror -I"$cache/runtime/vendor/tree-sitter/lib/include" \
    ea/testing/mql_syntax_check.c "$cache/runtime/lib.o" "$cache/cpp/scanner.o" \
    "$cache/cpp/parser.o" -o "$checker.tmp"
  mv "$checker.tmp" "$checker"
fi

mapfile -t sources < <(git ls-files 'ea/*.mq5' 'ea/*.mq4' 'ea/*.mqh')
"$checker" "${sources[@]}"

for unit in ea/model/mt5_expert.cpp ea/model/mt4_expert.cpp; do
  clang++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$root" "$unit"
done
echo "check_ea: the MQL sources compile with clang++ -Werror"
