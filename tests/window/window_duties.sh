#!/usr/bin/env bash
# What the window does where a browser would, in the real window on a private X server and session
# bus with an unlocked keyring, against both stand-ins, with the member's input made by the X
# server (duties_probe.cpp). Three runs of the application:
#   quit-unguarded  the quit shortcut on a page with nothing to lose ends the application at once;
#   quit-hung       on a page that no longer answers, it ends it within the page's deadline;
#   quit-hung-unsaved-en/es  on such a page that last said it holds unsaved work, the window asks
#                   itself past the deadline, in the page's language; staying keeps it open;
#   duties          signed in: two saved copies reach the Downloads folder (the desktop's own, set
#                   in user-dirs.dirs) next to the member's file of that name, which stays; outside
#                   links reach the member's browser (the project's virtual browser) and the app
#                   stays; the close button with an unsaved note asks, staying keeps the draft; the
#                   quit shortcut asks, leaving ends the application and the note stays as it was.
# With "words" last, three runs instead (words_probe.cpp), in English, in Spanish, and back:
#   words-en/es     the language chosen, the activity log reached, a task sent before its folder, the
#                   chooser and the page's menu in that language, its Reload asking nothing and keeping
#                   the task, the page's own question asked in it, and the quit from Settings asking
#                   nothing (the Spanish run starts signed in, where the English one left the member,
#                   and finds the English run's task in the desk);
#   words-back      the window comes back on Settings and the desk holds the Spanish run's task.
# With "dates" last, one run instead:
#   dates           signed in: an expense's date typed in digits is read in the member's language
#                   order, shown back, a non-day refused, and the day kept.
#   window_duties.sh <velmoria-window-duties-probe> <runtime stand-in> <identity stand-in> <work folder> [dates]
set -euo pipefail
probe=$1
runtime=$2
idp=$3
work=$4
which=${5:-duties}

source "$(dirname "$0")/flow_services.sh"
enter_window_session "$work" "$0" "$@"

source "$(dirname "$0")/../../scripts/lib/session.sh"
use_work_home "$work"
log=""

# Every program started here is ended on the way out (session.sh), on failure too.
fail() {
  echo "window duties: $*" >&2
  if [ -n "$log" ]; then
    echo "--- application output ($log) ---" >&2
    tail -n 60 "$log" >&2 || true
  fi
  exit 1
}

start_flow_services velmoria-window-duties-probe "Velmoria window duties probe"

# Runs one flow: waits for its end, then for the application to end by itself within `seconds`
# with status 0.
run_flow() {  # run_flow <flow> <seconds to end after the flow's last step> <seconds for the flow>
  local flow=$1 out="$work/$1" status=0
  log="$work/$1.log"
  mkdir -p "$out"
  VELMORIA_WINDOW_FLOW=$flow VELMORIA_WINDOW_PROBE_DIR=$out spawn "$probe" >"$log" 2>&1
  local app=$spawned deadline=$((SECONDS + $3))
  until [ -e "$out/done" ]; do
    [ -e "$out/failed" ] && fail "$flow: step $(cat "$out/failed")"
    kill -0 "$app" 2>/dev/null || fail "$flow: the application ended during the flow"
    [ "$SECONDS" -lt "$deadline" ] || fail "$flow: the flow did not end within $3 s ($(ls "$out" | tr '\n' ' '))"
    sleep 0.1
  done
  deadline=$((SECONDS + $2))
  while kill -0 "$app" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$flow: the application was still running $2 s after the quit"
    sleep 0.1
  done
  wait_app_exit "$app" "$log"
  status=$app_exit
  [ "$status" -eq 0 ] || fail "$flow: the application ended with status $status"
  [ -e "$out/before-quit.png" ] || ls "$out"/*.png >/dev/null 2>&1 || fail "$flow: no picture of the screen"
  for shot in "$out"/*.png; do
    [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$shot is not a PNG"
  done
}

if [ "$which" = words ]; then
  run_flow words-en 10 240
  run_flow words-es 10 240
  run_flow words-back 10 120
  echo "window duties: the window speaks the member's language, keeps an unsent task through a reload and a close from another page, and says what comes first"
  exit 0
fi

if [ "$which" = dates ]; then
  run_flow dates 10 180
  echo "window duties: a date typed in digits read as the member's language reads it, shown back and kept"
  exit 0
fi

run_flow quit-unguarded 3 60
# A page that does not answer is let go within its deadline (the web engine's own, else the window's 5 s).
run_flow quit-hung 10 60
# One that last said it holds unsaved work is not let go by the clock: the window asks.
run_flow quit-hung-unsaved-en 10 90
run_flow quit-hung-unsaved-es 10 90

# The member's Downloads folder, as the desktop names it, holding a file of the copies' name already.
downloads="$HOME/Saved here"
mkdir -p "$downloads" "$XDG_CONFIG_HOME"
printf 'XDG_DOWNLOAD_DIR="$HOME/Saved here"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf 'the member'"'"'s own file\n' >"$downloads/velmoria-copy.csv"
# The folder the member connects in Documents.
export VELMORIA_FLOW_NOTES="$HOME/Notes"
mkdir -p "$VELMORIA_FLOW_NOTES"
printf '# Plan\n\nfirst line\n' >"$VELMORIA_FLOW_NOTES/plan.md"

run_flow duties 10 240

[ "$(cat "$downloads/velmoria-copy.csv")" = "the member's own file" ] || fail "the member's file was written over"
[ "$(cat "$downloads/velmoria-copy (2).csv")" = "$(printf 'when,what\n2027-01-01,signed in')" ] ||
  fail "the first copy reads: $(cat "$downloads/velmoria-copy (2).csv" 2>&1)"
[ "$(cat "$downloads/velmoria-copy (3).csv")" = "second copy" ] || fail "the second copy reads: $(cat "$downloads/velmoria-copy (3).csv" 2>&1)"
[ "$(ls "$downloads" | wc -l)" -eq 3 ] || fail "the Downloads folder holds: $(ls "$downloads")"
grep -q "^virtual browser: opening https://example.invalid/cited-source$" "$work/browser.log" ||
  fail "the cited source (a new-window link) never reached the member's browser"
grep -q "^virtual browser: opening https://example.invalid/published-post$" "$work/browser.log" ||
  fail "the post's address (a link in the page) never reached the member's browser"
grep -q "^virtual browser: opening https://example.invalid/from-the-link-menu$" "$work/browser.log" ||
  fail "the link menu's Open Link did not reach the member's browser"
[ "$(cat "$VELMORIA_FLOW_NOTES/plan.md")" = "$(printf '# Plan\n\nfirst line')" ] || fail "the note changed on disk"
echo "window duties: copies saved beside the member's file, outside links handed over, closing and quitting asked first"
