#!/usr/bin/env bash
# Puts trips_read_all through the headless driver (velmoria_trips_driver_bench: 1,000 trip files in
# two granted folders) next to `cat` of the same files to /dev/null, warm, in the same run; prints
# every run and the ratio (goal: at most 3). cat is one process over all the files, timed as the
# mean of $cat_rounds runs; the file list is made beforehand, outside the timing.
# Usage: bench/trips/read_all_vs_cat.sh <velmoria_trips_driver_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_trips_driver_bench> [runs]}"
runs="${2:-5}"
cat_rounds=20
[ -x "$bench" ] || { echo "not an executable: $bench" >&2; exit 2; }
tree="${VELMORIA_BENCH_TREE:-${TMPDIR:-/tmp}/velmoria-trips-bench}"
export VELMORIA_BENCH_TREE="$tree"
"$bench" --benchmark_min_time=0.01 >/dev/null 2>&1  # makes the tree and warms the cache

mapfile -d '' files < <(find "$tree" -name '*.md' -print0 | sort -z)
[ "${#files[@]}" -eq 1000 ] || { echo "expected 1000 trip files under $tree, found ${#files[@]}" >&2; exit 1; }
cat "${files[@]}" >/dev/null

now_ns() { date +%s%N; }
printf '%-4s %16s %10s %8s\n' run "read_all (ms)" "cat (ms)" ratio
for i in $(seq "$runs"); do
  csv="$("$bench" --benchmark_format=csv 2>/dev/null)"
  ours=$(echo "$csv" | awk -F, '/BM_TripsReadAllThroughDriver/ {print $3}')
  [ -n "$ours" ] || { echo "the driver bench gave no figure" >&2; exit 1; }
  start=$(now_ns)
  for _ in $(seq "$cat_rounds"); do cat "${files[@]}" >/dev/null; done
  cat_ms=$(awk -v ns="$(($(now_ns) - start))" -v n="$cat_rounds" 'BEGIN { printf "%.2f", ns / n / 1e6 }')
  ratio=$(awk -v a="$ours" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')
  printf '%-4s %16.2f %10s %8s\n' "$i" "$ours" "$cat_ms" "$ratio"
done
