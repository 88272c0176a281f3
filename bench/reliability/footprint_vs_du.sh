#!/usr/bin/env bash
# Puts the footprint walk over 100,000 cache files next to `du -s` of the same tree.
# Usage: bench/reliability/footprint_vs_du.sh <path to the reliability benchmark binary>
# Both read a warm tree (the benchmark makes it once and keeps it); best of 5 runs for du.
set -euo pipefail

bench="${1:?usage: $0 <benchmark binary>}"
[ -x "$bench" ] || { echo "not an executable: $bench" >&2; exit 2; }
tree="${VELMORIA_BENCH_TREE:-${TMPDIR:-/tmp}/velmoria-footprint-bench}"
export VELMORIA_BENCH_TREE="$tree"

csv="$("$bench" --benchmark_filter='BM_DirSize100k' --benchmark_format=csv 2>/dev/null)"
ours_ms="$(echo "$csv" | awk -F, '/BM_DirSize100k/ {print $3}')"

now_ns() { date +%s%N; }
best_ns=""
for _ in 1 2 3 4 5; do
  start=$(now_ns)
  du -s "$tree/cache" >/dev/null
  elapsed=$(($(now_ns) - start))
  if [ -z "$best_ns" ] || [ "$elapsed" -lt "$best_ns" ]; then best_ns=$elapsed; fi
done
du_ms=$(awk -v ns="$best_ns" 'BEGIN { printf "%.2f", ns / 1e6 }')
ratio=$(awk -v a="$ours_ms" -v b="$du_ms" 'BEGIN { printf "%.2f", a / b }')
echo "footprint walk: ${ours_ms} ms   du -s: ${du_ms} ms   ratio: ${ratio} (aim: at most 1.5)"
