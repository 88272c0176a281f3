#!/usr/bin/env bash
# The window smoke test: starts the real shell (with its probe) on a private X server and session
# bus, waits for the page's first-paint report, checks what the page's own invocations answered and
# the window's snapshot, forwards a link through a second launch and checks the page received the
# navigation, closes the window and brings it back with another launch, then ends the
# application the way the desktop does (SIGTERM), which removes its crash sentinel; a second start
# finds nothing to report, and ending its X server under it is a clean exit too.
#   window_smoke.sh <velmoria-window-probe> <work folder>
set -euo pipefail
probe=$1
work=$2

source "$(dirname "$0")/flow_services.sh"
enter_window_session "$work" "$0" "$@"

source "$(dirname "$0")/../../scripts/lib/session.sh"
use_work_home "$work"
out="$work/out"
log="$work/app.log"
app=""

# Every program started here is ended on the way out (session.sh), on failure too.
fail() {
  echo "window test: $*" >&2
  echo "--- application output ---" >&2
  tail -n 80 "$log" >&2 || true
  exit 1
}

# Waits for a file the application writes; the application ending first is a failure.
wait_for() {
  local deadline=$((SECONDS + $2))
  until [ -e "$1" ]; do
    kill -0 "$app" 2>/dev/null || fail "the application ended before writing $(basename "$1")"
    [ "$SECONDS" -lt "$deadline" ] || fail "no $(basename "$1") after $2 s"
    sleep 0.1
  done
}

# With the opt-out variable at exactly "1" the analytics opt-out plugin's page-start script runs.
VELMORIA_PRODUCT_ANALYTICS_OPTOUT=1 spawn "$probe" >"$log" 2>&1
app=$spawned

# 1. First paint, reported by the page through the bridge.
wait_for "$out/ready" 60
grep -q '^\[window\] first paint reported [0-9]* ms after start$' "$log" || fail "no first-paint report in the log"

# 2. Commands invoked from inside the page (one answered, one refused by name), under the page's
#    policy and after the shell's page-start scripts.
page=$(cat "$out/page.json")
[[ $page == *'"answer":false'* ]] || fail "acknowledge_pending_deep_link_nav from the page answered: $page"
[[ $page == *'"refusal":"Command no_such_command not found"'* ]] || fail "an unknown command was not refused: $page"
[[ $page == *'"location":"velmoria://app/'* ]] || fail "the page is not one of the embedded pages: $page"
[[ $page == *'"evalRefused":true,"inlineRefused":true'* ]] || fail "the page's content-security policy is not in force: $page"
[[ $page == *'"optOut":"1"'* ]] || fail "the analytics opt-out script did not run before the page: $page"

# 3. The snapshot: a PNG of the whole window with something drawn in it.
snapshot=$(cat "$out/snapshot.json")
width=$(sed -n 's/.*"width":\([0-9]*\).*/\1/p' <<<"$snapshot")
height=$(sed -n 's/.*"height":\([0-9]*\).*/\1/p' <<<"$snapshot")
colours=$(sed -n 's/.*"colours":\([0-9]*\).*/\1/p' <<<"$snapshot")
[ -n "$width" ] && [ "$width" -ge 800 ] && [ "$height" -ge 600 ] || fail "snapshot size: $snapshot"
[ "$colours" -ge 3 ] || fail "the snapshot is blank: $snapshot"
[ "$(head -c 8 "$out/window.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "window.png is not a PNG"

# 4. A link opened while the application runs arrives as a second launch, which hands it over and
#    ends with status 0; the running page receives the navigation, and the window the probe hid
#    comes back in front with the time of the launcher's action (its startup-notification id).
DESKTOP_STARTUP_ID="velmoria-window-test-1_TIME4242" timeout 30 "$probe" "velmoria-studio://onboarding/team-admin" \
  >"$work/second.log" 2>&1 || fail "the second launch did not end with status 0: $(cat "$work/second.log")"
wait_for "$out/navigate.json" 30
navigate=$(cat "$out/navigate.json")
[[ $navigate == '{"path":"/onboarding/team-admin","generation":"1"}' ]] || fail "the page received: $navigate"
grep -q '^\[deep-link\] routing to /onboarding/team-admin$' "$log" || fail "the running instance did not route the link"
wait_for "$out/presented.json" 30
[ "$(cat "$out/presented.json")" = '{"visible":true}' ] || fail "the hidden window did not come back for the link"
grep -q '^\[deep-link\] bringing the window forward for a handed-over link (activation time 4242)$' "$log" ||
  fail "the window was not brought forward with the launch's activation time"
if grep -q 'first paint' "$work/second.log"; then fail "the second launch opened a window of its own"; fi

# 5. With its last window closed the application keeps running: a launch without links is then a
#    second activation, which hands over, ends with status 0 and brings the window back.
wait_for "$out/closed" 30
timeout 30 "$probe" >"$work/third.log" 2>&1 || fail "the launch after closing did not hand over: $(cat "$work/third.log")"
deadline=$((SECONDS + 30))
until grep -q '^\[reopen\] recreated the main window (it had been closed)$' "$log"; do
  kill -0 "$app" 2>/dev/null || fail "the application ended after its window closed"
  [ "$SECONDS" -lt "$deadline" ] || fail "the window was not rebuilt"
  sleep 0.1
done

# The application ends (`how`) as a clean exit: status 0, and its crash sentinel removed, so the
# next launch has nothing to report.
ended_cleanly() {
  local how=$1 status=0 sentinels
  wait_app_exit "$app" "$log"
  status=$app_exit
  app=""
  [ "$status" -eq 0 ] || fail "the application ended with status $status ($how)"
  grep -q "^\[crash\] clean exit — removed this run's arm-time sentinel$" "$log" || fail "no clean-exit line in the log ($how)"
  sentinels=$(find "$work/home" -name 'pending-*.crash')
  [ -z "$sentinels" ] || fail "a crash sentinel outlived the exit ($how): $sentinels"
}

# 6, 7. The desktop ends the application (SIGTERM): a clean exit.
kill -TERM "$app"
ended_cleanly "a TERM"
# 8. The next start finds nothing to report; then the display ends under the window (the desktop
#    session closing, or a virtual session stopping its X server before the window's TERM is read):
#    that too is a clean exit, with no sentinel left behind.
#    The window runs on an X server of this test's own, so the test can end it.
rm -f "$out"/*
first_log=$log
log="$work/app-2.log"
spawn Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display"
xserver=$spawned
deadline=$((SECONDS + 30))
until [ -s "$work/display" ]; do
  kill -0 "$xserver" 2>/dev/null || fail "the test's own X server did not start"
  [ "$SECONDS" -lt "$deadline" ] || fail "the test's own X server named no display after 30 s"
  sleep 0.1
done
DISPLAY=":$(head -1 "$work/display")" spawn "$probe" >"$log" 2>&1
app=$spawned
wait_for "$out/ready" 60
if grep -q "armed but never crashed" "$log"; then fail "the start after a clean exit found a sentinel of the run before"; fi
kill -TERM "$xserver"
ended_cleanly "the display went away"
grep -q '^\[window\] the display went away; the window ends as a clean exit$' "$log" || fail "no display-end line in the log"
log=$first_log
echo "window test: first paint, page invocations, snapshot ${width}x${height}, forwarded link, reopen, clean exit and the display's end all seen"
