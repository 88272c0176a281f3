#!/usr/bin/env bash
# One loop step beside a bare POST of the same body, the sides alternated: each round runs the loop
# (real audit log), the loop with its rows kept in memory, and the bare POSTs, each as a process of
# its own pinned to the same CPUs. Prints real time per step, the loop's own CPU time per step (its
# calling thread) and the ratios to the bare POSTs.
# Usage: step_loop_vs_post.sh <velmoria_agent_step_loop_bench> [rounds] [cpus]
set -euo pipefail
bench=${1:?path to velmoria_agent_step_loop_bench}
rounds=${2:-5}
cpus=${3:-12,13}

# "<real us/step> <cpu us/step>" of one benchmark.
per_step() {
  taskset -c "$cpus" "$bench" --benchmark_filter="^$1/" --benchmark_min_time=2 --benchmark_format=csv 2>/dev/null |
    awk -F, -v steps=24 '/^"/ {
      unit = $5; gsub(/"/, "", unit); scale = (unit == "ms") ? 1000 : (unit == "us") ? 1 : 0.001
      print $NF * 1e6, $4 * scale / steps
    }'
}

echo "load: $(uptime | sed 's/.*load average: //')"
printf '| round | loop (us/step) | loop CPU (us/step) | rows in memory (us/step) | bare POST (us/step) | bare CPU (us/step) | ratio (loop) | ratio (in memory) |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for round in $(seq 1 "$rounds"); do
  read -r loop loop_cpu < <(per_step BM_LoopStep)
  read -r memory _ < <(per_step BM_LoopStepRowsInMemory)
  read -r bare bare_cpu < <(per_step BM_BarePost)
  printf '| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n' "$round" "$loop" "$loop_cpu" "$memory" "$bare" \
    "$bare_cpu" "$(echo "$loop / $bare" | bc -l)" "$(echo "$memory / $bare" | bc -l)"
done
echo "load: $(uptime | sed 's/.*load average: //')"
