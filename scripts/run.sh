#!/usr/bin/env bash
# Installs what is missing, builds the release configuration (the program and the developer
# tools in build/release/tools/) and starts Quorvane. Arguments are passed to the application
# (for example --selftest).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quorvane qv-parse qv-replay qv-ea-sim qv-screens
exec build/release/quorvane "$@"
