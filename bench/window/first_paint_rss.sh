#!/usr/bin/env bash
# Time from exec to the page's first-paint report, and memory after IDLE seconds idle (default 5),
# of velmoria-studio against a bare WebKitGTK window loading the same embedded page from the same
# kind of custom scheme. Both draw the same way (the web view's compositor off). The sides are
# alternated: each round runs every side once, and the order turns round by round, so a change in
# the machine's load falls on both. Runs ROUNDS rounds (default 5) on a private X server and session
# bus. The studio also runs without crash capture (its crashes folder is taken by a plain file, so
# arming fails and installs nothing), to show what capture adds to start-up.
#   first_paint_rss.sh <velmoria-studio> <velmoria-minimal-window> [rounds]
# Memory is summed over the program and its web and network processes (and the web process's
# sandbox helpers): RSS, and PSS (which shares pages among the processes that map them, so it does
# not count libraries twice). Every run is printed, with the PSS of each process, then the medians.
set -euo pipefail
studio=$1
minimal=$2
rounds=${3:-5}
idle=${IDLE:-5}

source "$(dirname "${BASH_SOURCE[0]}")/private_session.sh" "$@"

# The process and every descendant.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}

# "<rss kB> <pss kB> <ui pss> <web pss> <network pss> <other pss> <gl>" over the tree. "ui" is the
# program itself; "other" is the sandbox's helpers. <gl> is 1 when a web process maps a GL driver
# (here it does even without the compositor); the sides drawn the same way agree on it.
memory() {
  local rss=0 pss=0 ui=0 web=0 net=0 other=0 gl=0 pid r p comm
  for pid in $(tree "$1"); do
    read -r r p < <(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r + 0, p + 0}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0 0)
    comm=$(cat /proc/"$pid"/comm 2>/dev/null || echo gone)
    rss=$((rss + ${r:-0}))
    pss=$((pss + ${p:-0}))
    if [ "$pid" = "$1" ]; then
      ui=$((ui + p))
    elif [[ $comm == WebKitWebProces* ]]; then
      web=$((web + p))
      grep -qE '_dri\.so|libLLVM' /proc/"$pid"/maps 2>/dev/null && gl=1
    elif [[ $comm == WebKitNetworkPr* ]]; then
      net=$((net + p))
    else
      other=$((other + p))
    fi
  done
  echo "$rss $pss $ui $web $net $other $gl"
}

# One run: prints "<first paint ms> <memory fields>". A second argument "without-crash-capture"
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
  sleep "$idle"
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

declare -A program_of=([minimal]=$minimal [studio]=$studio [no-crash-capture]=$studio)
declare -A variant_of=([no-crash-capture]=without-crash-capture)
names=(minimal studio no-crash-capture)
for name in "${names[@]}"; do
  : >"$work/$name"
  measure "${program_of[$name]}" "${variant_of[$name]:-}" >/dev/null  # one unmeasured run warms the page cache
done

printf '%-5s %-17s %8s %9s %9s %9s %9s %9s %9s %3s\n' round side "paint ms" "RSS MiB" "PSS MiB" "UI" web network sandbox GL
for ((i = 1; i <= rounds; i++)); do
  # Round i starts with the side after the one that started round i - 1.
  for ((k = 0; k < ${#names[@]}; k++)); do
    name=${names[$(((i - 1 + k) % ${#names[@]}))]}
    line=$(measure "${program_of[$name]}" "${variant_of[$name]:-}")
    echo "$line" >>"$work/$name"
    read -r paint rss pss ui web net other gl <<<"$line"
    printf '%-5s %-17s %8s %9s %9s %9s %9s %9s %9s %3s\n' "$i" "$name" "$paint" "$(mib "$rss")" "$(mib "$pss")" \
      "$(mib "$ui")" "$(mib "$web")" "$(mib "$net")" "$(mib "$other")" "$gl"
  done
  studio_pss=$(sed -n "${i}p" "$work/studio" | cut -d' ' -f3)
  minimal_pss=$(sed -n "${i}p" "$work/minimal" | cut -d' ' -f3)
  printf '%-5s %-17s PSS %s\n' "$i" "studio / minimal" "$(ratio "$studio_pss" "$minimal_pss")"
done

column_median() { cut -d' ' -f"$2" "$work/$1" | median; }
echo
printf '%-22s %12s %12s %12s %10s %10s %10s %10s\n' "median of $rounds runs" "first paint" "idle RSS" "idle PSS" "UI PSS" "web PSS" "net PSS" "sandbox"
for name in "${names[@]}"; do
  printf '%-22s %9s ms %8s MiB %8s MiB %10s %10s %10s %10s\n' "$name" "$(column_median "$name" 1)" \
    "$(mib "$(column_median "$name" 2)")" "$(mib "$(column_median "$name" 3)")" "$(mib "$(column_median "$name" 4)")" \
    "$(mib "$(column_median "$name" 5)")" "$(mib "$(column_median "$name" 6)")" "$(mib "$(column_median "$name" 7)")"
done
printf '%-22s %12s %12s %12s\n' "studio / minimal" "$(ratio "$(column_median studio 1)" "$(column_median minimal 1)")" \
  "$(ratio "$(column_median studio 2)" "$(column_median minimal 2)")" "$(ratio "$(column_median studio 3)" "$(column_median minimal 3)")"
printf '%-22s %12s\n' "with / without capture" "$(ratio "$(column_median studio 1)" "$(column_median no-crash-capture 1)")"
if [ "$(cut -d' ' -f8 "$work/minimal" "$work/studio" "$work/no-crash-capture" | sort -u | wc -l)" -gt 1 ]; then
  echo "bench: some runs drew with a GL driver and some without; the sides were not drawn the same way" >&2
  exit 1
fi
