#!/usr/bin/env bash
# Time from exec to the page's first-paint report, and resident memory after 5 s idle, of
# velmoria-studio against a bare WebKitGTK window loading the same embedded page from the same
# kind of custom scheme. Runs each program ROUNDS times (default 5) on a private X server and
# session bus, and prints the medians and the ratios. The studio also runs without crash capture
# (its crashes folder is taken by a plain file, so arming fails and installs nothing), to show what
# capture adds to start-up.
#   first_paint_rss.sh <velmoria-studio> <velmoria-minimal-window> [rounds]
# Memory is summed over the program and its web and network processes: RSS, and PSS (which
# shares pages among the processes that map them, so it does not count libraries twice).
set -euo pipefail
studio=$1
minimal=$2
rounds=${3:-5}

if [ -z "${VELMORIA_BENCH_INSIDE:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export VELMORIA_BENCH_INSIDE=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The process and every descendant.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}

# "<rss kB> <pss kB>" over the tree.
memory() {
  local rss=0 pss=0 pid r p
  for pid in $(tree "$1"); do
    r=$(awk '/^Rss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
    p=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
    rss=$((rss + ${r:-0}))
    pss=$((pss + ${p:-0}))
  done
  echo "$rss $pss"
}

# One run: prints "<first paint ms> <rss kB> <pss kB>". A second argument "without-crash-capture"
# blocks the crashes folder first.
measure() {
  local program=$1 variant=${2:-} home mark pid start painted id
  home=$(mktemp -d -p "$work")
  mark="$home/painted"
  if [ "$variant" = without-crash-capture ]; then
    for id in com.velmoria.studio com.velmoria.studio.dev; do
      mkdir -p "$home/data/$id"
      : >"$home/data/$id/crashes"
    done
  fi
  start=$(date +%s%N)
  # The reader stamps the time the report line arrives, not when someone looks for it.
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    "$program" 2> >(while IFS= read -r line; do
      [[ $line == "[window] first paint reported"* ]] && date +%s%N >"$mark.tmp" && mv "$mark.tmp" "$mark"
      printf '%s\n' "$line" >>"$home/stderr"
    done) >/dev/null &
  pid=$!
  local deadline=$((SECONDS + 60))
  until [ -e "$mark" ]; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "bench: $(basename "$program") reported no first paint" >&2
      kill -KILL "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.02
  done
  painted=$(cat "$mark")
  sleep 5
  local mem
  mem=$(memory "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$variant" = without-crash-capture ] && ! grep -q '^\[crash\] arm failed' "$home/stderr"; then
    echo "bench: crash capture was armed in the run meant to go without it" >&2
    exit 1
  fi
  echo "$(((painted - start) / 1000000)) $mem"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

declare -A paint rss pss
declare -A program_of=([minimal]=$minimal [studio]=$studio [no-crash-capture]=$studio)
declare -A variant_of=([no-crash-capture]=without-crash-capture)
names=(minimal studio no-crash-capture)
for name in "${names[@]}"; do
  program=${program_of[$name]}
  variant=${variant_of[$name]:-}
  : >"$work/$name"
  measure "$program" "$variant" >/dev/null  # one unmeasured run warms the page cache for the libraries
  for ((i = 1; i <= rounds; i++)); do measure "$program" "$variant" >>"$work/$name"; done
  paint[$name]=$(cut -d' ' -f1 "$work/$name" | median)
  rss[$name]=$(cut -d' ' -f2 "$work/$name" | median)
  pss[$name]=$(cut -d' ' -f3 "$work/$name" | median)
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-22s %12s %12s %12s\n' "median of $rounds runs" "first paint" "idle RSS" "idle PSS"
for name in "${names[@]}"; do
  printf '%-22s %9s ms %8s MiB %8s MiB\n' "$name" "${paint[$name]}" "$((rss[$name] / 1024))" "$((pss[$name] / 1024))"
done
printf '%-22s %12s %12s %12s\n' "studio / minimal" "$(ratio "${paint[studio]}" "${paint[minimal]}")" \
  "$(ratio "${rss[studio]}" "${rss[minimal]}")" "$(ratio "${pss[studio]}" "${pss[minimal]}")"
printf '%-22s %12s\n' "with / without capture" "$(ratio "${paint[studio]}" "${paint[no-crash-capture]}")"
echo "first paint of each run (ms):"
for name in "${names[@]}"; do printf '  %-20s %s\n' "$name" "$(cut -d' ' -f1 "$work/$name" | sort -n | tr '\n' ' ')"; done
