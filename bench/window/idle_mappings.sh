#!/usr/bin/env bash
# Where a window's own process holds its memory after IDLE seconds idle (default 5): its PSS by
# mapping (the program's code, data and tables, heap, anonymous memory, each library) and its
# threads by name. One run of each program given, on a private X server and session bus, set up as
# in first_paint_rss.sh; run it pinned, as that bench is.
#   idle_mappings.sh <program> [program...]
set -euo pipefail
idle=${IDLE:-5}
top=${TOP:-12}

source "$(dirname "${BASH_SOURCE[0]}")/private_session.sh" "$@"

# "<kB> <class>" for every mapping of the process, summed by class.
by_mapping() {
  local pid=$1 exe
  exe=$(readlink /proc/"$pid"/exe)
  awk -v exe="$exe" '
    /^[0-9a-f]+-[0-9a-f]+ / {
      perms = $2; path = $6
      if (path == exe) cls = "program " perms
      else if (path == "") cls = "[anon]"
      else if (path ~ /^\[/) cls = path
      else { n = split(path, part, "/"); cls = part[n] " " perms }
      next
    }
    /^Pss:/ { sum[cls] += $2 }
    END { for (c in sum) if (sum[c] > 0) printf "%d %s\n", sum[c], c }
  ' /proc/"$pid"/smaps | sort -rn
}

run() {
  local program=$1 home pid
  home=$(mktemp -d -p "$work")
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    "$program" 2>"$home/stderr" >/dev/null &
  pid=$!
  local deadline=$((SECONDS + 60))
  until grep -q '^\[window\] first paint reported' "$home/stderr" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "bench: $(basename "$program") reported no first paint" >&2
      kill -KILL "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.02
  done
  sleep "$idle"
  echo "== $(basename "$program"): PSS $(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup) kB," \
    "$(ls /proc/"$pid"/task | wc -l) threads"
  by_mapping "$pid" >"$work/mappings"
  echo "-- PSS by mapping (kB), the largest $top"
  head -n "$top" "$work/mappings"
  echo "-- the program's own mappings and the anonymous ones (kB)"
  grep -E ' (program |\[anon\]|\[heap\]|\[stack\])' "$work/mappings" || true
  echo "-- threads by name"
  cat /proc/"$pid"/task/*/comm | sort | uniq -c | sort -rn
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for program in "$@"; do run "$program"; done
