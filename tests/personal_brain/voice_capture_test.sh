#!/usr/bin/env bash
# Dictation through a real sound server: first with none reachable, then a private pulseaudio of
# this test's own (a null sink the clip is played into, its monitor the default source), which the
# script ends on every way out.
# Usage: voice_capture_test.sh <probe binary>
set -euo pipefail
binary="$1"

PULSE_SERVER="unix:/nonexistent/velmoria-test-pulse" "$binary" --gtest_filter='NoSoundServer.*'

home="$(mktemp -d)"
server_pid=""
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap finish EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
socket="$home/pulse.sock"
export PULSE_SERVER="unix:$socket"

pulseaudio --daemonize=no --disallow-exit --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no -n \
  --log-level=error --system=no \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  -L "module-null-sink sink_name=velmoria_test_sink rate=16000 channels=1" \
  -L "module-always-sink" >"$home/server.log" 2>&1 &
server_pid=$!

ready=0
for _ in $(seq 1 100); do
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.05
done
[ "$ready" = 1 ] || { echo "the private sound server did not come up:" >&2; cat "$home/server.log" >&2; exit 1; }
pactl set-default-sink velmoria_test_sink
pactl set-default-source velmoria_test_sink.monitor

"$binary" --gtest_filter='PrivateSoundServer.*'
