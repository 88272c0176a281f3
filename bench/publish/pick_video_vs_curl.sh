#!/usr/bin/env bash
# Puts marketing_publish_media_pick_video of a 100 MiB mp4 through the headless driver
# (velmoria_publish_pick_video_bench) next to `curl -F file=@…` of the same file to the same
# stand-in route, in the same run; prints every run, both sides' wall time and the ratio (goal: at
# most 1.2), and our resident growth over the file's size (goal: at most 1.3).
# Usage: bench/publish/pick_video_vs_curl.sh <velmoria_publish_pick_video_bench> <velmoria-standin-runtime> [runs]
set -euo pipefail
bench="${1:?usage: $0 <bench> <velmoria-standin-runtime> [runs]}"
standin="${2:?usage: $0 <bench> <velmoria-standin-runtime> [runs]}"
runs="${3:-3}"
work=$(mktemp -d)
standin_pid=
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
video="$work/clip.mp4"
head -c $((100 * 1024 * 1024)) /dev/urandom >"$video"
"$standin" >"$work/standin.out" 2>"$work/standin.err" &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/standin.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/standin.out")
[ -n "$base" ] || { echo "the stand-in gave no address" >&2; exit 1; }
seed=$(curl -s "$base/__standin/seed")
bearer=$(echo "$seed" | python3 -c 'import json,sys; print(json.load(sys.stdin)["bearer"])')
tenant=$(echo "$seed" | python3 -c 'import json,sys; print(json.load(sys.stdin)["tenant_id"])')
export VELMORIA_BENCH_RUNTIME="$base" VELMORIA_BENCH_BEARER="$bearer" VELMORIA_BENCH_TENANT="$tenant" VELMORIA_BENCH_VIDEO="$video"
cat "$video" >/dev/null
printf '%-4s %12s %10s %8s %12s\n' run "pick (ms)" "curl (ms)" ratio "rss growth"
for i in $(seq "$runs"); do
  csv="$("$bench" --benchmark_format=csv 2>/dev/null)"
  ours=$(echo "$csv" | awk -F, '/BM_PickVideoThroughDriver/ {print $3}')
  growth=$(echo "$csv" | awk -F, '/BM_PickVideoThroughDriver/ {print $NF}')
  [ -n "$ours" ] || { echo "the driver bench gave no figure: $csv" >&2; exit 1; }
  start=$(date +%s%N)
  curl -s -o /dev/null -w '' -H "Authorization: Bearer $bearer" -F "file=@$video;type=video/mp4" "$base/publish/media"
  curl_ms=$(awk -v ns="$(($(date +%s%N) - start))" 'BEGIN { printf "%.2f", ns / 1e6 }')
  ratio=$(awk -v a="$ours" -v b="$curl_ms" 'BEGIN { printf "%.2f", a / b }')
  printf '%-4s %12.2f %10s %8s %12s\n' "$i" "$ours" "$curl_ms" "$ratio" "$growth"
done
