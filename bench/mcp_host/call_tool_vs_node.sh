#!/usr/bin/env bash
# Puts our `call_tool` (echo, stdio) next to a small Node program writing the same JSON-RPC lines
# to the same published server with no client, in the same run, three rounds interleaved.
# Usage: bench/mcp_host/call_tool_vs_node.sh <velmoria_mcp_host_bench binary>
set -euo pipefail

bench="${1:?usage: $0 <velmoria_mcp_host_bench binary>}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
entry="$root/tests/mcp_host/peers/node_modules/@modelcontextprotocol/server-everything/dist/index.js"
command -v node >/dev/null || { echo "node not found" >&2; exit 2; }
[ -f "$entry" ] || { echo "run scripts/setup first (missing $entry)" >&2; exit 2; }

printf '%-6s %14s %14s %8s\n' "round" "client us/call" "node us/call" "ratio"
for round in 1 2 3; do
  ours=$("$bench" --benchmark_filter='BM_CallToolEchoStdio' --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_CallToolEchoStdio/ { printf "%.1f", $3 }')
  peer=$(node "$root/bench/mcp_host/echo_without_client.mjs" "$entry" 3000)
  ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
  printf '%-6s %14s %14s %8s\n' "$round" "$ours" "$peer" "$ratio"
done
