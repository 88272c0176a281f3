#!/usr/bin/env bash
# Writes the functions of the headless driver that a one-line script runs, from its start to its
# exit, one mangled name a line, sorted: the link places them side by side
# (apps/headless/start_up_order.txt), so a short script faults in a few hundred kilobytes of the
# program's code instead of pages spread over all of it. Runs the driver once under callgrind in a
# home of its own (made by a first run), without the session bus, the runtime at a closed loopback
# port, as velmoria_headless_start_up_bench does; needs valgrind.
#   start_up_order.sh <velmoria-headless> apps/headless/start_up_order.txt
set -euo pipefail
program=$(realpath "$1")
output=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home"
line='{"id":"1","cmd":"peek_pending_deep_link_nav"}'
run() {
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_CONFIG_HOME="$home/config" VELMORIA_RUNTIME_URL=http://127.0.0.1:9 "$@" <<<"$line"
}
run "$program" >/dev/null 2>&1
run valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" "$program" >/dev/null 2>"$work/stderr"

# As bench/window/start_up_order.sh reads its profile: a function ran when a cost line follows its
# fn= line; names are given once, "(id) name", then as "(id)" alone.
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
