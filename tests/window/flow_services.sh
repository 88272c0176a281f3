# What the window flows share once inside their private X server and session bus: an unlocked
# keyring, the runtime and identity stand-ins, and the project's virtual browser as the member's,
# which hands the provider's answer back through the desktop's handler for our links: the probe.
# Sourced after scripts/lib/session.sh, with `work`, `runtime`, `idp` and `probe` set and `fail`
# defined by the flow.
#   start_flow_services <desktop entry's name> <its display name>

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
