# Sourced by the window benches with their own arguments: runs the calling script again on a private
# X server and session bus (once), then gives it a work folder, $work, removed when it exits.
if [ -z "${VELMORIA_BENCH_INSIDE:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export VELMORIA_BENCH_INSIDE=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
