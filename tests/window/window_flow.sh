#!/usr/bin/env bash
# The window flow: a newcomer's first session inside the real window (the browser end-to-end test's
# flow) on a private X server and session bus with an unlocked keyring, against both stand-ins.
# The probe drives the page; the project's virtual browser plays the member's (the desktop's default
# handler for web links, which follows the identity provider's page and opens the link it answers
# with the desktop's handler for our links), then the script ends the application the way the
# desktop does.
#   window_flow.sh <velmoria-window-flow-probe> <runtime stand-in> <identity stand-in> <work folder>
set -euo pipefail
probe=$1
runtime=$2
idp=$3
work=$4

source "$(dirname "$0")/flow_services.sh"
enter_window_session "$work" "$0" "$@"

source "$(dirname "$0")/../../scripts/lib/session.sh"
use_work_home "$work"
out="$work/out"
log="$work/app.log"
app=""

# Every program started here is ended on the way out (session.sh), on failure too.
fail() {
  echo "window flow: $*" >&2
  echo "--- application output ---" >&2
  tail -n 60 "$log" >&2 || true
  exit 1
}

start_flow_services velmoria-window-flow-probe "Velmoria window flow probe"

spawn "$probe" >"$log" 2>&1
app=$spawned

# The probe walks the flow; the front door hands the provider's page to the member's browser.
deadline=$((SECONDS + 180))
until [ -e "$out/done" ]; do
  [ -e "$out/failed" ] && fail "step $(cat "$out/failed")"
  kill -0 "$app" 2>/dev/null || fail "the application ended during the flow"
  [ "$SECONDS" -lt "$deadline" ] || fail "the flow did not end within 180 s ($(ls "$out" | tr '\n' ' '))"
  sleep 0.1
done
grep -q "^virtual browser: opening .*/user_management/authorize?" "$work/browser.log" ||
  fail "the member's browser never got the provider's page"
grep -q "^virtual browser: handing back velmoria-studio-dev://callback$" "$work/browser.log" ||
  fail "the member's browser did not hand the sign-in back"

for step in front-door sign-in signed-in home switch-workspace spanish sign-out signed-out; do
  shot=$(ls "$out"/*-"$step".png 2>/dev/null | head -1)
  [ -n "$shot" ] || fail "no snapshot after $step"
  [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$shot is not a PNG"
done
grep -q '^\[window\] first paint reported' "$log" || fail "no first-paint report in the log"

kill -TERM "$app"
wait_app_exit "$app" "$log"
status=$app_exit
app=""
[ "$status" -eq 0 ] || fail "the application ended with status $status"
echo "window flow: every step seen, the sign-in handed to the member's browser by the page itself"
