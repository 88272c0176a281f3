#!/usr/bin/env bash
# Runs the alternated search benchmarks a few times and prints, for every run and both patterns (a
# rare literal, an alternation), the agent's grep tool beside `rg` and beside `grep -rn`, each pair
# timed call by call in one loop: both sides' means in milliseconds, the ratio (tool / other), the
# pairs timed and the load average when the run began. The goal is a ratio of at most 1.0 over rg.
# Usage: bench/agent/search_vs_rg.sh <velmoria_agent_search_bench> [runs] [min seconds per figure]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_agent_search_bench> [runs] [min seconds]}"
runs="${2:-5}"
seconds="${3:-1}"
printf '%-4s %-12s %9s %9s %7s %6s %9s %9s %7s %6s  %s\n' run pattern "tool ms" "rg ms" ratio pairs \
  "tool ms" "grep ms" ratio pairs load
for i in $(seq "$runs"); do
  load="$(cut -d' ' -f1 /proc/loadavg)"
  "$bench" --benchmark_filter=Paired --benchmark_min_time="$seconds" --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
run, load = sys.argv[1], sys.argv[2]
rows = {b["name"]: b for b in json.load(sys.stdin)["benchmarks"]}
for arg, pattern in (("0", "literal"), ("1", "alternation")):
    rg = rows.get("BM_Paired_ToolOverRipgrep/" + arg + "/real_time", {})
    gr = rows.get("BM_Paired_ToolOverGrep/" + arg + "/real_time", {})
    cell = lambda r, k: ("%9.2f" % r[k]) if k in r else "%9s" % "-"
    print("%-4s %-12s %s %s %7.2f %6d %s %s %7.2f %6d  %s" % (
        run, pattern, cell(rg, "tool_ms"), cell(rg, "rg_ms"), rg.get("ratio", 0), rg.get("iterations", 0),
        cell(gr, "tool_ms"), cell(gr, "grep_ms"), gr.get("ratio", 0), gr.get("iterations", 0), load))
' "$i" "$load"
done
