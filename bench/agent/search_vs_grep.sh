#!/usr/bin/env bash
# Runs the search benchmark a few times and prints, for every run and both patterns (a rare literal,
# an alternation), `grep -rn` with the same exclusions in C.UTF-8, the agent's grep tool and their
# ratio (tool / grep) in milliseconds, with `rg` beside them for reference when it is installed.
# The goal is a ratio of at most 1.0.
# Usage: bench/agent/search_vs_grep.sh <velmoria_agent_search_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_agent_search_bench> [runs]}"
runs="${2:-5}"
printf '%-4s %-12s %12s %12s %8s %12s\n' run pattern "grep (ms)" "tool (ms)" ratio "rg (ms)"
for i in $(seq "$runs"); do
  "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$i" '
    /^"BM_ToolGrep\/0/   { t0 = $3 } /^"BM_ToolGrep\/1/   { t1 = $3 }
    /^"BM_SystemGrep\/0/ { g0 = $3 } /^"BM_SystemGrep\/1/ { g1 = $3 }
    /^"BM_Ripgrep\/0/    { r0 = ($3 == "" ? "-" : $3) } /^"BM_Ripgrep\/1/ { r1 = ($3 == "" ? "-" : $3) }
    END {
      printf "%-4s %-12s %12.3f %12.3f %8.2f %12s\n", run, "literal", g0, t0, t0 / g0, r0 == "" ? "-" : r0
      printf "%-4s %-12s %12.3f %12.3f %8.2f %12s\n", run, "alternation", g1, t1, t1 / g1, r1 == "" ? "-" : r1
    }'
done
