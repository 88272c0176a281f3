#!/usr/bin/env bash
# Builds the fuzzers (the `fuzz` preset, clang) and runs each for a bounded time from its committed
# seeds; new inputs go to a scratch folder, never into the repository. A crash leaves its input in
# build/fuzz/findings/ and fails the run.
#   fuzz/run.sh [seconds per fuzzer, default 60]
set -euo pipefail
seconds=${1:-60}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
findings="$root/build/fuzz/findings"
rm -rf "$findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for name in dispatch accounts; do
  mkdir -p "$scratch/$name"
  echo "fuzzing $name for ${seconds}s"
  "$root/build/fuzz/fuzz/velmoria_${name}_fuzzer" "$scratch/$name" "$root/fuzz/corpus/$name" \
    -dict="$root/fuzz/$name.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/$name-" 2>"$findings/$name.log" ||
    { tail -n 40 "$findings/$name.log" >&2; echo "fuzz: $name found a failing input in $findings" >&2; exit 1; }
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$findings/$name.log" || true
done
