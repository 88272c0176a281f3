#!/usr/bin/env bash
# connector_accounts_list dispatched in process next to curl making the same request (GET of 100
# accounts with the bearer) in one process, a fresh connection each, against the runtime stand-in.
# Usage: bench/connectors/accounts_list_vs_curl.sh <velmoria_connectors_bench> <velmoria-standin-runtime>
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/../support/runtime_standin.sh"
start_runtime_standin "$@"
curl -sf -o /dev/null -X POST "$url/__standin/connectors/accounts" -d '{"tenant_id":"velmoria-dev","source":"gmail","count":100}'
bearer="$(curl -sf "$url/__standin/seed" | sed -E 's/.*"bearer":"([^"]+)".*/\1/')"
route="$url/admin/adapters/velmoria-dev/gmail/oauth/accounts"
curl -sf -o "$tmp/reply" -H "Authorization: Bearer $bearer" "$route"
grep -q '"accounts":\[' "$tmp/reply" || { echo "the stand-in did not answer the accounts" >&2; exit 1; }

runs=500
now_ns() { date +%s%N; }
args=()
for _ in $(seq "$runs"); do args+=(-o /dev/null -H "Authorization: Bearer $bearer" -H "Connection: close" "$route" --next); done
start=$(now_ns)
curl -s "${args[@]}" -o /dev/null -H "Authorization: Bearer $bearer" "$route"
curl_us=$((($(now_ns) - start) / (runs + 1) / 1000))

ours="$(VELMORIA_BENCH_RUNTIME_URL="$url" VELMORIA_BENCH_BEARER="$bearer" "$bench" --benchmark_min_time=2 --benchmark_format=csv 2>/dev/null)"
figure() { awk -F, -v name="\"BM_ConnectorAccountsList/$1/real_time\"" '$1 == name { printf "%.0f", $3 }' <<<"$ours"; }
ours_us="$(figure 0)" 
printf '%-56s %10s\n' "what" "us/request"
printf '%-56s %10d\n' "curl, one process, fresh connection each" "$curl_us"
printf '%-56s %10d\n' "connector_accounts_list dispatched in process" "$ours_us"
printf '%-56s %10d\n' "  of which: refused before any work (dispatch floor)" "$(figure 1)"
printf '%-56s %10d\n' "  of which: the same GET on our HTTP client alone" "$(figure 2)"
printf '%-56s %10d\n' "  of which: reading 100 accounts and writing the answer" "$(figure 3)"
awk -v a="$ours_us" -v b="$curl_us" 'BEGIN { printf "%-56s %10.2f\n", "ratio (ours / curl, goal <= 1.5)", a / b }'
