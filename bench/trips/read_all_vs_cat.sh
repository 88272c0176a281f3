#!/usr/bin/env bash
# Puts the read of all trips over 1,000 trip files in two granted folders next to `cat` of the same
# files to /dev/null, warm, in the same run; prints every run and the ratio (goal: at most 3).
# Usage: bench/trips/read_all_vs_cat.sh <velmoria_trips_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_trips_bench> [runs]}"
runs="${2:-5}"
[ -x "$bench" ] || { echo "not an executable: $bench" >&2; exit 2; }
tree="${VELMORIA_BENCH_TREE:-${TMPDIR:-/tmp}/velmoria-trips-bench}"
export VELMORIA_BENCH_TREE="$tree"
"$bench" --benchmark_filter=BM_CatSameFiles >/dev/null 2>&1  # makes the tree and warms the cache

now_ns() { date +%s%N; }
printf '%-4s %14s %14s %14s %8s\n' run "read_all (ms)" "cat (ms)" "in-proc (ms)" ratio
for i in $(seq "$runs"); do
  csv="$("$bench" --benchmark_format=csv 2>/dev/null)"
  ours=$(echo "$csv" | awk -F, '/BM_TripsReadAll/ {print $3}')
  inproc=$(echo "$csv" | awk -F, '/BM_CatSameFiles/ {print $3}')
  start=$(now_ns)
  find "$tree" -name '*.md' -print0 | xargs -0 cat >/dev/null
  cat_ms=$(awk -v ns="$(($(now_ns) - start))" 'BEGIN { printf "%.2f", ns / 1e6 }')
  ratio=$(awk -v a="$ours" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')
  printf '%-4s %14.2f %14s %14.2f %8s\n' "$i" "$ours" "$cat_ms" "$inproc" "$ratio"
done
