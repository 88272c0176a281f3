#!/usr/bin/env bash
# Runs the jail benchmark a few times and prints, for every run, `true` through run_child, `true`
# in the agent workspace jail (cache admission included) and their ratio, in milliseconds. The
# goal is a jailed `true` under 15 ms.
# Usage: bench/shell/jail_vs_true.sh <velmoria_shell_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_shell_bench> [runs]}"
runs="${2:-5}"
printf '%-4s %12s %14s %8s\n' run "true (ms)" "jailed (ms)" ratio
for i in $(seq "$runs"); do
  "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$i" '
    /^"BM_TrueViaRunChild\// { t = $3 }
    /^"BM_JailedTrue\//      { j = $3 }
    END { printf "%-4s %12.3f %14.3f %8.2f\n", run, t, j, j / t }'
done
