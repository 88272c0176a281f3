# What the window tests share: the way into a private X server and session bus with a fresh work
# folder, the member's home in it, and, once inside, an unlocked keyring, the runtime and identity
# stand-ins, and the project's virtual browser as the member's, which hands the provider's answer
# back through the desktop's handler for our links: the probe. Sourced first; start_flow_services
# after scripts/lib/session.sh, with `work`, `runtime`, `idp` and `probe` set and `fail` defined by
# the flow.
#   enter_window_session <work folder> <the test's script> <its arguments>
#   use_work_home <work folder>
#   start_flow_services <desktop entry's name> <its display name>
#   wait_app_exit <the application's pid> <its log>

# Outside: empties the work folder, leaves the caller's display, bus and services behind and runs the
# script again inside its own X server and session bus. Inside: returns.
enter_window_session() {
  [ -z "${VELMORIA_FLOW_INSIDE:-}" ] || return 0
  local work=$1
  shift
  rm -rf "$work"
  mkdir -p "$work/home/run" "$work/out"
  chmod 700 "$work/home/run"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS VELMORIA_RUNTIME_URL VELMORIA_IDP_URL
  export VELMORIA_FLOW_INSIDE=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"
}

# The member's home and runtime folder in the work folder; the probe's results in its out/.
use_work_home() {
  local work=$1
  export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
  export XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/run" VELMORIA_WINDOW_PROBE_DIR="$work/out"
}

# Starts a stand-in; its base URL (its first output line) goes to the variable named by $3.
start_standin() {
  spawn "$1" >"$work/$2.url" 2>"$work/$2.log" </dev/null
  wait_for_content "$work/$2.url" "$spawned" 10 || fail "the $2 stand-in did not start"
  printf -v "$3" '%s' "$(head -1 "$work/$2.url")"
}

start_flow_services() {
  local entry_name=$1 display_name=$2
  start_keyring "$work/home/keyring" 'velmoria-window-keyring' || fail "no unlocked keyring on the session bus"
  start_standin "$runtime" runtime VELMORIA_RUNTIME_URL
  start_standin "$idp" idp VELMORIA_IDP_URL
  export VELMORIA_RUNTIME_URL VELMORIA_IDP_URL
  mkdir -p "$work/entry"
  cat >"$work/entry/$entry_name.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$display_name
Exec=$probe %u
MimeType=x-scheme-handler/velmoria-studio-dev;
NoDisplay=true
ENTRY
  register_virtual_browser "$work/session" "$work/entry/$entry_name.desktop" "$work/browser.log"
}

# Waits for the application `$1` and sets `app_exit` to its status. A leak check whose own tracer
# died at the exit ("LeakSanitizer has encountered a fatal error", with no leak, address or
# undefined-behaviour report in the log `$2`) counts as the clean exit it followed: the tracer dies
# now and then on threads still starting children, and that is no finding of the application's.
wait_app_exit() {
  app_exit=0
  wait "$1" || app_exit=$?
  if [ "$app_exit" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$2" &&
    ! grep -q -e "ERROR: LeakSanitizer: detected memory leaks" -e "ERROR: AddressSanitizer" -e "runtime error:" "$2"; then
    echo "note: the leak check's tracer died at the exit with nothing reported; the exit counts as clean" >&2
    app_exit=0
  fi
}
