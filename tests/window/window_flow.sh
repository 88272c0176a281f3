#!/usr/bin/env bash
# The window flow: a newcomer's first session inside the real window (the browser end-to-end test's
# flow) on a private X server and session bus with an unlocked keyring, against both stand-ins.
# The probe drives the page; this script plays the member's browser (the desktop's default handler
# for web links, which follows the identity provider's page and launches the application with the
# link it answers), then ends the application the way the desktop does.
#   window_flow.sh <velmoria-window-flow-probe> <runtime stand-in> <identity stand-in> <work folder>
set -euo pipefail
probe=$1
runtime=$2
idp=$3
work=$4

if [ -z "${VELMORIA_FLOW_INSIDE:-}" ]; then
  rm -rf "$work"
  mkdir -p "$work/home/run" "$work/out" "$work/bin"
  chmod 700 "$work/home/run"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS VELMORIA_RUNTIME_URL VELMORIA_IDP_URL
  export VELMORIA_FLOW_INSIDE=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
export XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/run" VELMORIA_WINDOW_PROBE_DIR="$work/out"
out="$work/out"
log="$work/app.log"
app=""
pids=()

fail() {
  echo "window flow: $*" >&2
  echo "--- application output ---" >&2
  tail -n 60 "$log" >&2 || true
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  exit 1
}

# Starts a stand-in and answers its base URL (its first output line).
start_standin() {
  "$1" >"$work/$2.url" 2>"$work/$2.log" </dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do
    [ -s "$work/$2.url" ] && { head -1 "$work/$2.url"; return; }
    sleep 0.1
  done
  fail "the $2 stand-in did not start"
}

# The keyring. An empty password would create no login collection.
printf 'velmoria-window-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/ && break
  sleep 0.05
done

VELMORIA_RUNTIME_URL=$(start_standin "$runtime" runtime)
VELMORIA_IDP_URL=$(start_standin "$idp" idp)
export VELMORIA_RUNTIME_URL VELMORIA_IDP_URL

# The member's browser, registered as the desktop's handler for web links.
cat >"$work/bin/member-browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$work/browser.log"
link=\$(curl -s -D - -o /dev/null "\$1" | sed -n 's/^[Ll]ocation: *\([^[:space:]]*\).*/\1/p')
case "\$link" in velmoria-studio-dev://*) ;; *) echo "no link from the provider's page" >>"$work/browser.log"; exit 1 ;; esac
exec "$probe" "\$link" >>"$work/browser.log" 2>&1
SCRIPT
chmod +x "$work/bin/member-browser"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$XDG_DATA_HOME/applications/velmoria-member-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Member browser
Exec=$work/bin/member-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
ENTRY
printf '[Default Applications]\nx-scheme-handler/http=velmoria-member-browser.desktop\nx-scheme-handler/https=velmoria-member-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

"$probe" >"$log" 2>&1 &
app=$!

# The probe walks the flow; the front door hands the provider's page to the member's browser.
deadline=$((SECONDS + 180))
until [ -e "$out/done" ]; do
  [ -e "$out/failed" ] && fail "step $(cat "$out/failed")"
  kill -0 "$app" 2>/dev/null || fail "the application ended during the flow"
  [ "$SECONDS" -lt "$deadline" ] || fail "the flow did not end within 180 s ($(ls "$out" | tr '\n' ' '))"
  sleep 0.1
done
grep -q "/user_management/authorize?" "$work/browser.log" || fail "the member's browser never got the provider's page"

for step in front-door sign-in signed-in home switch-workspace spanish sign-out signed-out; do
  shot=$(ls "$out"/*-"$step".png 2>/dev/null | head -1)
  [ -n "$shot" ] || fail "no snapshot after $step"
  [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$shot is not a PNG"
done
grep -q '^\[window\] first paint reported' "$log" || fail "no first-paint report in the log"

kill -TERM "$app"
status=0
wait "$app" || status=$?
app=""
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
[ "$status" -eq 0 ] || fail "the application ended with status $status"
echo "window flow: every step seen, the sign-in handed to the member's browser by the page itself"
