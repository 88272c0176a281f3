#!/usr/bin/env bash
# Puts the catalog walk over 100,000 files (1,000 folders, 10,000 Markdown notes) next to
# `find DIR -type f | wc -l` of the same tree, warm, in the same run.
# Usage: bench/documents/catalog_vs_find.sh <path to the documents benchmark binary>
set -euo pipefail

bench="${1:?usage: $0 <benchmark binary>}"
[ -x "$bench" ] || { echo "not an executable: $bench" >&2; exit 2; }
tree="${VELMORIA_BENCH_TREE:-${TMPDIR:-/tmp}/velmoria-catalog-bench}"
export VELMORIA_BENCH_TREE="$tree"

csv="$("$bench" --benchmark_filter='BM_Catalog100k' --benchmark_format=csv 2>/dev/null)"
ours_ms="$(echo "$csv" | awk -F, '/BM_Catalog100k/ {print $3}')"

now_ns() { date +%s%N; }
best_ns=""
for _ in 1 2 3 4 5; do
  start=$(now_ns)
  find "$tree/home/Notes" -type f | wc -l >/dev/null
  elapsed=$(($(now_ns) - start))
  if [ -z "$best_ns" ] || [ "$elapsed" -lt "$best_ns" ]; then best_ns=$elapsed; fi
done
find_ms=$(awk -v ns="$best_ns" 'BEGIN { printf "%.2f", ns / 1e6 }')
ratio=$(awk -v a="$ours_ms" -v b="$find_ms" 'BEGIN { printf "%.2f", a / b }')
echo "catalog walk: ${ours_ms} ms   find -type f | wc -l: ${find_ms} ms   ratio: ${ratio} (aim: at most 1.5)"
