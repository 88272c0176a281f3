#!/usr/bin/env bash
# A workspace's first jailed command against the barest bubblewrap (`bwrap --ro-bind / / true`:
# `BM_BareBwrapTrue/0`), one program run of each in turn, so all sides see the same moment of a
# shared machine; every other pair runs them in the opposite order. Two sides of ours: the
# command in its own jail, no spare ready (`BM_JailedTrueSpaced/0`), and as the application runs
# it, after a run in the workspace has started and its first model call has taken <gap> ms
# (`BM_FirstJailedTrueAfterRunStart/<gap>`). Prints, for every pair, the load average before it,
# the three sides in milliseconds of real time and both ratios to bubblewrap.
# Usage: bench/shell/first_start_vs_bwrap.sh <velmoria_shell_bench> [pairs] [min_time] [gap]
# Pin it as the figures were taken: taskset -c <cores> bench/shell/first_start_vs_bwrap.sh ...
set -euo pipefail
bench="${1:?usage: $0 <velmoria_shell_bench> [pairs] [min_time] [gap]}"
pairs="${2:-5}"
min_time="${3:-1}"
gap="${4:-30}"
one() {
  "$bench" --benchmark_filter="^$1\$" --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="\"$1\"" '$1 == name { print $3 }'
}
own_case='BM_JailedTrueSpaced/0/real_time'
run_case="BM_FirstJailedTrueAfterRunStart/$gap/real_time"
bare_case='BM_BareBwrapTrue/0/real_time'
printf '%-5s %9s %10s %12s %10s %9s %12s\n' pair "load avg" "own (ms)" "run start" "bwrap" "own/bwrap" "start/bwrap"
for i in $(seq "$pairs"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  if ((i % 2)); then
    own=$(one "$own_case"); run=$(one "$run_case"); bare=$(one "$bare_case")
  else
    bare=$(one "$bare_case"); run=$(one "$run_case"); own=$(one "$own_case")
  fi
  awk -v i="$i" -v l="$load" -v o="$own" -v r="$run" -v b="$bare" \
    'BEGIN { printf "%-5s %9s %10.2f %12.2f %10.2f %9.2f %12.2f\n", i, l, o, r, b, o / b, r / b }'
done
