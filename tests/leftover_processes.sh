#!/usr/bin/env bash
# The suite's last check: once every other test has ended, no program started from the build tree
# is still running (a stand-in, a probe, the headless driver a test forgot to end). Programs that
# are still on their way out get 5 s; the rest are named with their command lines.
#   leftover_processes.sh <build folder>
set -uo pipefail
build=$(realpath "$1")

# This script, and the processes it runs under (ctest among them), are not leftovers.
exempt=" $$ "
pid=$$
while [ "$pid" -gt 1 ] 2>/dev/null; do
  pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null) || break
  exempt+="$pid "
done

leftovers() {
  local proc pid exe
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [[ $exempt == *" $pid "* ]] && continue
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue  # gone, a zombie, or not ours to read
    exe=${exe% (deleted)}
    [ "$(basename "$exe")" = ctest ] && continue
    case "$exe" in
      "$build"/*) printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)" ;;
    esac
  done
}

deadline=$((SECONDS + 5))
while :; do
  found=$(leftovers)
  [ -z "$found" ] && { echo "no program from $build outlived the tests"; exit 0; }
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.2
done
echo "programs started from $build are still running after the tests:" >&2
printf '%s\n' "$found" >&2
exit 1
