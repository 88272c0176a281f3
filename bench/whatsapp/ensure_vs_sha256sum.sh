#!/usr/bin/env bash
# Runs the ensure benchmark (a present 60 MiB asset) and sha256sum of the same file in one run,
# a few times over, and prints each pair with the ratio ensure / sha256sum (the goal: at most 1.1).
# Usage: bench/whatsapp/ensure_vs_sha256sum.sh <path to velmoria_whatsapp_bench> [runs, default 3]
set -euo pipefail
bench="${1:?usage: $0 <benchmark binary> [runs]}"
runs="${2:-3}"
[ -x "$bench" ] || { echo "not an executable: $bench" >&2; exit 2; }
command -v sha256sum >/dev/null || { echo "sha256sum not found" >&2; exit 2; }

printf '%-5s %16s %16s %8s\n' "run" "ensure ms" "sha256sum ms" "ratio"
for run in $(seq 1 "$runs"); do
  # CSV columns: name,iterations,real_time,cpu_time,time_unit,...
  "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$run" '
    /^"BM_EnsurePresentAsset/ { ensure = $3 }
    /^"BM_Sha256sumOfTheSameFile/ { sum = $3 }
    END { printf "%-5s %16.2f %16.2f %8.3f\n", run, ensure, sum, ensure / sum }'
done
