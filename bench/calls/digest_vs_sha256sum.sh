#!/usr/bin/env bash
# Sets digest(canonical(unit input)) of the largest verification unit beside the system's
# sha256sum over the same canonical bytes repeated to 256 MiB. Usage: digest_vs_sha256sum.sh <bench binary>
set -euo pipefail
bench=${1:?path to velmoria_calls_bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
VELMORIA_BENCH_CANONICAL_OUT="$work/unit.json" "$bench" --benchmark_filter=BM_DigestOfCanonicalVerifyUnit \
  --benchmark_format=json >"$work/bench.json"
ours=$(python3 -c 'import json,sys; b=json.load(open(sys.argv[1]))["benchmarks"][0]; print(b["bytes_per_second"])' "$work/bench.json")
size=$(stat -c %s "$work/unit.json")
copies=$(( (256 * 1024 * 1024 + size - 1) / size ))
python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(d*int(sys.argv[3]))' \
  "$work/unit.json" "$work/big" "$copies"
start=$(date +%s.%N)
sha256sum "$work/big" >/dev/null
end=$(date +%s.%N)
theirs=$(python3 -c "print($copies * $size / ($end - $start))")
python3 -c "o=$ours; t=$theirs; print(f'canonical+digest {o/2**20:.1f} MiB/s, sha256sum {t/2**20:.1f} MiB/s, ratio {o/t:.2f} (goal >= 0.5)')"
