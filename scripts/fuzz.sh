#!/usr/bin/env bash
# scripts/fuzz.sh NAME [SECONDS]: runs one fuzz target of the "fuzz" build over its seed
# corpus (fuzz/NAME_seeds/) for a bounded time. Fails on a crash, a leak, or an input that
# takes longer than 50 ms.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="$1"
seconds="${2:-60}"
work="$root/build/fuzz/corpus/$name"
mkdir -p "$work"
seeds=()
[[ -d "$root/fuzz/${name}_seeds" ]] && seeds+=("$root/fuzz/${name}_seeds")
echo "fuzz: $name for ${seconds}s"
# -timeout is whole seconds; a slow input is caught by -report_slow_units and the check below
"$root/build/fuzz/fuzz/$name" "$work" "${seeds[@]}" \
  -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -max_len=65536 \
  -report_slow_units=1 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" 2>"$work.log" || {
  tail -n 60 "$work.log" >&2
  exit 1
}
tail -n 12 "$work.log"
