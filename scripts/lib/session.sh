# Shared by scripts/run and the window tests (sourced, not run): the programs a script starts, and
# the private desktop session (bus, virtual display, keyring, browser) they run in.

# Every program started through `spawn` gets its own process group and is ended with it when the
# script exits, whatever the reason (the end, a failed check, a signal): first asked (SIGTERM),
# then, after up to 5 s, killed. `spawned` holds the last one's pid (its process group id).
session_children=()
spawn() {
  setsid "$@" &
  spawned=$!
  session_children+=("$spawned")
}
end_children() {
  local pid _
  for pid in "${session_children[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${session_children[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  session_children=()
}
# Runs the script's main program and waits for it. Bash runs a trap only once the foreground
# command has ended, so a TERM sent to a script that ran its program in the foreground would wait
# for the program; waiting with `wait` lets the trap end it, and everything else, at once. The
# program keeps the script's standard input and gets its own process group, like `spawn`'s.
run_program() {  # run_program <program> [arguments...]; answers the program's exit status
  setsid "$@" <&0 &
  spawned=$!
  session_children+=("$spawned")
  local status=0
  wait "$spawned" || status=$?
  return "$status"
}
trap end_children EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

# Waits until a file has content; fails when the program `pid` ends first or after `seconds`.
wait_for_content() {  # wait_for_content <file> <pid> <seconds>
  local deadline=$((SECONDS + $3))
  until [ -s "$1" ]; do
    kill -0 "$2" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# An unlocked keyring on this session's bus, owned by the script. Its files live under `folder`.
# An empty password would create no login collection.
start_keyring() {  # start_keyring <folder> <password>
  mkdir -p "$1"
  # Not through spawn: a program started in the background reads /dev/null unless its own
  # command line says otherwise, and the daemon reads its password from standard input.
  XDG_DATA_HOME="$1" setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(printf '%s' "$2") >/dev/null 2>&1 &
  local pid=$! _
  session_children+=("$pid")
  # Asking the service itself before it owns its name would start a second, locked daemon.
  for _ in $(seq 1 200); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true &&
       gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
         --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Makes the project's virtual browser (scripts/lib/virtual-browser) the session's handler for web
# links and `app_entry` the handler of the application's link scheme, in folders of this session
# only (added in front of XDG_DATA_DIRS and XDG_CONFIG_DIRS): the member's own settings stay as
# they are. The browser's lines go to `browser_log`.
register_virtual_browser() {  # register_virtual_browser <session folder> <app .desktop file> <browser log>
  local session=$1 entry=$2 here scheme
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  scheme=$(sed -n 's|^MimeType=.*x-scheme-handler/\([^;]*\);.*|\1|p' "$entry")
  mkdir -p "$session/share/applications" "$session/config"
  cp "$entry" "$session/share/applications/"
  cat >"$session/share/applications/velmoria-virtual-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Velmoria virtual browser
Exec=env VELMORIA_BROWSER_LOG=$3 $here/virtual-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
ENTRY
  local defaults
  defaults=$(printf '[Default Applications]\nx-scheme-handler/http=velmoria-virtual-browser.desktop\nx-scheme-handler/https=velmoria-virtual-browser.desktop\nx-scheme-handler/%s=%s\n' \
    "$scheme" "$(basename "$entry")")
  printf '%s\n' "$defaults" >"$session/config/mimeapps.list"
  printf '%s\n' "$defaults" >"$session/share/applications/mimeapps.list"
  export XDG_DATA_DIRS="$session/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  export XDG_CONFIG_DIRS="$session/config:${XDG_CONFIG_DIRS:-/etc/xdg}"
}
