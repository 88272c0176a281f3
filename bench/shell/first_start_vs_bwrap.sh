#!/usr/bin/env bash
# A workspace's first jailed command (no spare ready: `BM_JailedTrueSpaced/0`) against the barest
# bubblewrap (`bwrap --ro-bind / / true`: `BM_BareBwrapTrue/0`), one program run of each in turn,
# so both sides see the same moment of a shared machine. Prints, for every pair, the load average
# before it, both sides in milliseconds of real time and their ratio.
# Usage: bench/shell/first_start_vs_bwrap.sh <velmoria_shell_bench> [pairs] [min_time]
# Pin it as the figures were taken: taskset -c <cores> bench/shell/first_start_vs_bwrap.sh ...
set -euo pipefail
bench="${1:?usage: $0 <velmoria_shell_bench> [pairs] [min_time]}"
pairs="${2:-5}"
min_time="${3:-1}"
one() {
  "$bench" --benchmark_filter="^$1\$" --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="\"$1\"" '$1 == name { print $3 }'
}
printf '%-5s %9s %12s %12s %7s\n' pair "load avg" "first (ms)" "bwrap (ms)" ratio
for i in $(seq "$pairs"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  first=$(one 'BM_JailedTrueSpaced/0/real_time')
  bare=$(one 'BM_BareBwrapTrue/0/real_time')
  awk -v i="$i" -v l="$load" -v f="$first" -v b="$bare" \
    'BEGIN { printf "%-5s %9s %12.2f %12.2f %7.2f\n", i, l, f, b, f / b }'
done
