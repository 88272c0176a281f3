#!/usr/bin/env bash
# scripts/lib/session.sh, as scripts/run uses it: a signal sent to the script ends it at once, with
# its main program and every program it spawned; when the program ends by itself, its exit status
# is the script's and it read the script's standard input.
set -uo pipefail
session_lib="$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/session.sh"
work=$(mktemp -d)
trap 'pkill -KILL -f "$work/" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A script like scripts/run: a stand-in spawned, then the main program waited on. Both are `sleep`
# copies under $work so that they can be found and told apart.
cp "$(command -v sleep)" "$work/standin-sleep"
cp "$(command -v sleep)" "$work/main-sleep"
cat >"$work/script.sh" <<SCRIPT
source "$session_lib"
spawn "$work/standin-sleep" 300
run_program "$work/main-sleep" 301
SCRIPT

alive() { pgrep -f "$work/$1" >/dev/null; }

# signal  expected exit status of the script
for row in "TERM 143" "INT 130" "HUP 129"; do
  read -r signal expected <<<"$row"
  # A command started with & here ignores INT (a non-interactive shell's rule for background
  # work); started from a terminal, as scripts/run is, it does not.
  env --default-signal bash "$work/script.sh" &
  script=$!
  for _ in $(seq 1 100); do alive main-sleep && alive standin-sleep && break; sleep 0.05; done
  alive main-sleep || fail "$signal: the main program did not start"
  kill "-$signal" "$script"
  started=$SECONDS
  # A script that waits for its foreground program would still be running at the deadline.
  for _ in $(seq 1 60); do kill -0 "$script" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$script" 2>/dev/null; then
    fail "$signal: the script was still running 3 s after the signal"
    kill -KILL "$script" 2>/dev/null
  fi
  wait "$script"
  status=$?
  [ "$status" = "$expected" ] || fail "$signal: exit status $status, expected $expected"
  [ $((SECONDS - started)) -le 3 ] || fail "$signal: took $((SECONDS - started)) s to end"
  for program in main-sleep standin-sleep; do
    if alive "$program"; then fail "$signal: $program outlived the script"; fi
  done
  pkill -KILL -f "$work/" 2>/dev/null
done

# The main program's own end: its status, and the script's standard input reached it.
cat >"$work/reader.sh" <<SCRIPT
source "$session_lib"
run_program bash -c 'read -r line; echo "read: \$line"; exit 7'
SCRIPT
output=$(printf 'hello\n' | bash "$work/reader.sh")
status=$?
[ "$status" = 7 ] || fail "a program's own exit status 7 came back as $status"
[ "$output" = "read: hello" ] || fail "the program read '$output' instead of the script's input"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "session stop: all cases passed"
