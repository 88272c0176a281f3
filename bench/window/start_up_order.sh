#!/usr/bin/env bash
# Writes the functions of the window program that run from its start to IDLE seconds (default 5)
# after its first paint, one mangled name a line, sorted: the link places them side by side
# (apps/studio/start_up_order.txt), so the pages an idle window keeps mapped hold the code it ran.
# Runs the program once under callgrind on a private X server and session bus; needs valgrind. The
# list goes to a file: the session's own services print on the standard output.
#   start_up_order.sh <velmoria-studio> apps/studio/start_up_order.txt
set -euo pipefail
idle=${IDLE:-5}

source "$(dirname "${BASH_SOURCE[0]}")/private_session.sh" "$@"

program=$(realpath "$1")
output=$(realpath "$2")
home=$work/home
mkdir -p "$home"
HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" "$program" \
  2>"$work/stderr" >/dev/null &
pid=$!
deadline=$((SECONDS + 600))
until grep -q '^\[window\] first paint reported' "$work/stderr" 2>/dev/null; do
  if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "start_up_order: $(basename "$program") reported no first paint" >&2
    kill -KILL "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
sleep "$idle"
kill -TERM "$pid"
wait "$pid" || true

# A function ran when a cost line follows its fn= line. Names are given once, "(id) name", and
# then as "(id)" alone, shared between fn= and cfn= (and between ob= and cob=).
awk -v program="$program" '
  function named(table, spec,    id, rest) {
    if (spec !~ /^\([0-9]+\)/) return spec
    id = substr(spec, 2, index(spec, ")") - 2)
    rest = substr(spec, index(spec, ")") + 2)
    if (rest != "") table[id] = rest
    return table[id]
  }
  /^ob=/ { ob = named(objects, substr($0, 4)); next }
  /^cob=/ { named(objects, substr($0, 5)); next }
  /^cfn=/ { named(functions, substr($0, 5)); next }
  /^fn=/ { fn = named(functions, substr($0, 4)); in_program = ob == program; next }
  /^[0-9+*-]/ { if (in_program && fn !~ /^0x/ && fn !~ /^\(/) { sub(/\047[0-9]+$/, "", fn); ran[fn] = 1 } }
  END { for (f in ran) print f }
' "$work/profile" | LC_ALL=C sort -u >"$output"
