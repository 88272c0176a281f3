#!/usr/bin/env bash
# Puts our authorised round trip next to the curl program doing the same request against the same
# stand-in: GET /bench with an Authorization header, a fresh connection each time.
# Usage: bench/runtime/round_trip_vs_curl.sh <benchmark binary> <velmoria-standin-runtime>
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/../support/runtime_standin.sh"
start_runtime_standin "$@"
curl -s -o /dev/null -X POST "$url/__standin/scripts" -d '{"method":"GET","path":"/bench","body":"{\"ok\":true}"}'

runs=500
now_ns() { date +%s%N; }
# One curl process per request (what a script does), and one process making every request on a
# fresh connection each (the client's own cost without process start-up).
start=$(now_ns)
for _ in $(seq "$runs"); do curl -s -o /dev/null -H "Authorization: Bearer bench-bearer" "$url/bench"; done
per_process=$((($(now_ns) - start) / runs / 1000))
args=()
for _ in $(seq "$runs"); do args+=(-o /dev/null -H "Authorization: Bearer bench-bearer" -H "Connection: close" "$url/bench" --next); done
start=$(now_ns)
curl -s "${args[@]}" -o /dev/null "$url/bench"
one_process=$((($(now_ns) - start) / (runs + 1) / 1000))

printf '%-52s %10s\n' "what" "us/request"
printf '%-52s %10d\n' "curl, one process per request" "$per_process"
printf '%-52s %10d\n' "curl, one process, fresh connection each" "$one_process"
"$bench" --benchmark_filter='BM_AuthorisedRoundTrip' --benchmark_format=csv 2>/dev/null | awk -F, '
  /^"BM_AuthorisedRoundTrip/ { printf "%-52s %10.0f\n", "bearer_request + send (in process)", $3 }'
