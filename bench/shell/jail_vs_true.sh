#!/usr/bin/env bash
# Runs the jail benchmark a few times and prints, for every run, `true` through run_child, `true`
# in the agent workspace jail (cache admission included), bubblewrap with the fewest arguments
# (alone, and with every namespace unshared), and the jail over run_child and over the fewest
# arguments, in milliseconds. The goal is a jailed `true` within 10 ms.
# Usage: bench/shell/jail_vs_true.sh <velmoria_shell_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_shell_bench> [runs]}"
runs="${2:-5}"
# The bench's own standard error is kept: a run that ends by a signal shows why.
errors="$(mktemp)"
trap 'rm -f "$errors" "$errors.csv"' EXIT
printf '%-4s %10s %12s %12s %14s %8s %10s\n' run "true (ms)" "jailed (ms)" "bwrap (ms)" "bwrap -all (ms)" ratio "vs bwrap"
for i in $(seq "$runs"); do
  if ! "$bench" --benchmark_format=csv 2>"$errors" >"$errors.csv"; then
    echo "run $i: the bench failed; its standard error:" >&2
    cat "$errors" >&2
    exit 1
  fi
  awk -F, -v run="$i" '
    /^"BM_TrueViaRunChild\// { t = $3 }
    /^"BM_JailedTrue\//      { j = $3 }
    /^"BM_BareBwrapTrue\/0\// { b = $3 }
    /^"BM_BareBwrapTrue\/1\// { u = $3 }
    END { printf "%-4s %10.3f %12.3f %12.3f %14.3f %8.2f %10.2f\n", run, t, j, b, u, j / t, j / u }' "$errors.csv"
done
