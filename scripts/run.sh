#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts Quorvane.
# Arguments are passed to the application (for example --selftest).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quorvane
exec build/release/quorvane "$@"
