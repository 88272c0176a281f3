#!/usr/bin/env bash
# Puts fetch_retrieval next to curl posting the same body to the same stand-in in the same run:
# POST /retrieve/v1/query with the bearer and the JSON content type, a fresh connection each time,
# over a corpus of twenty matching chunks answered with five citations.
# Usage: bench/retrieval/fetch_vs_curl.sh <velmoria_retrieval_bench> <velmoria-standin-runtime>
set -euo pipefail

command -v python3 >/dev/null || { echo "python3 not found" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/runtime_standin.sh"
start_runtime_standin "$@"
bearer="$(curl -s "$url/__standin/seed" | python3 -c 'import json,sys; print(json.load(sys.stdin)["bearer"])')"
python3 - "$tmp/seed.json" <<'PY'
import json, sys
chunks = [{"chunk_id": f"c{i}", "heading": f"Section {i}",
           "text": f"The quarterly revenue plan, part {i}, sets targets for each region and team over the coming year."}
          for i in range(20)]
json.dump({"tenant_id": "velmoria-dev", "replace": True, "chunks": chunks}, open(sys.argv[1], "w"))
PY
curl -s -o /dev/null -X POST "$url/__standin/retrieval/seed" --data-binary "@$tmp/seed.json"
body='{"tenant_id":"velmoria-dev","query":"quarterly revenue plan","max_citations":5,"model_preset":"default"}'

runs=${VELMORIA_BENCH_RUNS:-500}
now_ns() { date +%s%N; }
args=()
for _ in $(seq "$runs"); do
  args+=(-o /dev/null -H "Authorization: Bearer $bearer" -H "Content-Type: application/json" -H "Connection: close"
         -d "$body" "$url/retrieve/v1/query" --next)
done
start=$(now_ns)
curl -s "${args[@]}" -o /dev/null -H "Authorization: Bearer $bearer" -H "Content-Type: application/json" -d "$body" \
  "$url/retrieve/v1/query"
curl_us=$((($(now_ns) - start) / (runs + 1) / 1000))

ours=$(VELMORIA_RUNTIME_URL="$url" VELMORIA_BENCH_BEARER="$bearer" "$bench" --benchmark_filter='BM_FetchRetrieval' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_FetchRetrieval/ { printf "%.0f", $3 }')
[ -n "$ours" ] || { echo "the benchmark gave no figure" >&2; exit 1; }

printf '%-52s %10s\n' "what" "us/request"
printf '%-52s %10d\n' "curl, one process, fresh connection each" "$curl_us"
printf '%-52s %10d\n' "fetch_retrieval (in process)" "$ours"
awk -v a="$ours" -v b="$curl_us" 'BEGIN { printf "%-52s %10.2f\n", "ratio fetch_retrieval / curl", a / b }'
