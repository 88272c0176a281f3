#!/usr/bin/env bash
# Puts our SHA-256 throughput next to coreutils' sha256sum on the same machine.
# Usage: bench/core/sha256_vs_sha256sum.sh <path to the core benchmark binary>
# sha256sum hashes a 256 MiB file of random bytes (read from the page cache after the first run);
# the benchmark hashes in-memory buffers of 1 MiB and 64 MiB. Best of 3 runs for sha256sum.
set -euo pipefail

bench="${1:?usage: $0 <benchmark binary>}"
[ -x "$bench" ] || { echo "not an executable: $bench" >&2; exit 2; }
command -v sha256sum >/dev/null || { echo "sha256sum not found" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
file="$tmp/random.bin"
size_mib=256
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"
sha256sum "$file" >/dev/null  # warm the page cache

now_ns() { date +%s%N; }
best_ns=""
for _ in 1 2 3; do
  start=$(now_ns)
  sha256sum "$file" >/dev/null
  elapsed=$(($(now_ns) - start))
  if [ -z "$best_ns" ] || [ "$elapsed" -lt "$best_ns" ]; then best_ns=$elapsed; fi
done

# CSV columns: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...
csv="$("$bench" --benchmark_filter='BM_Sha256' --benchmark_format=csv 2>/dev/null)"

printf '%-34s %12s\n' "what" "MiB/s"
awk -v ns="$best_ns" -v mib="$size_mib" \
  'BEGIN { printf "%-34s %12.1f\n", "sha256sum (" mib " MiB file, best of 3)", mib / (ns / 1e9) }'
printf '%s\n' "$csv" | awk -F, '
  /^"BM_Sha256/ {
    name = $1; gsub(/"/, "", name)
    printf "%-34s %12.1f\n", name, $6 / (1024 * 1024)
  }'
