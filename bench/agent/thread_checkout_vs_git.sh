#!/usr/bin/env bash
# Runs the checkout benchmark a few times and prints, for every run, `git worktree add -b` by hand,
# thread_worktree_ensure on the same 5,000-file repository and their ratio, in milliseconds. The
# goal is a ratio of at most 1.2.
# Usage: bench/agent/thread_checkout_vs_git.sh <velmoria_agent_bench> [runs]
set -euo pipefail
bench="${1:?usage: $0 <velmoria_agent_bench> [runs]}"
runs="${2:-5}"
printf '%-4s %14s %14s %8s\n' run "git (ms)" "ensure (ms)" ratio
for i in $(seq "$runs"); do
  "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$i" '
    /^"BM_GitWorktreeAdd\//       { g = $3 }
    /^"BM_ThreadWorktreeEnsure\// { e = $3 }
    END { printf "%-4s %14.3f %14.3f %8.2f\n", run, g, e, e / g }'
done
