#!/usr/bin/env bash
# Runs the start-to-exit benchmark a few times and prints, for every run, /bin/true, the stand-in's
# `claude --version` and their ratio (the goal is at most 5).
# Usage: bench/standins/cli_start_vs_true.sh <velmoria_standins_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_standins_bench> [runs]}"
runs="${2:-5}"
printf '%-4s %14s %22s %8s\n' run "true (us)" "claude --version (us)" ratio
for i in $(seq "$runs"); do
  "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$i" '
    /^"BM_BinTrue\//            { t = $3 }
    /^"BM_StandinClaudeVersion\// { c = $3 }
    END { printf "%-4s %14.0f %22.0f %8.2f\n", run, t, c, c / t }'
done
