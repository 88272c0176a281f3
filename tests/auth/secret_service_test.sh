#!/usr/bin/env bash
# The keyring backend against a real Secret Service: a private session bus with its own
# gnome-keyring-daemon (unlocked with a password on standard input), then the same collection
# locked through the Secret Service's Lock method, then no Secret Service at all.
# Usage: secret_service_test.sh <test binary>
set -euo pipefail
binary="$1"

if [ "${VELMORIA_INSIDE_BUS:-}" != "1" ]; then
  # Without any Secret Service: a bus address that leads nowhere.
  DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velmoria-test-bus" "$binary" --gtest_filter='NoSecretService.*'
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  export VELMORIA_INSIDE_BUS=1 HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
         XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  exec dbus-run-session -- bash "$0" "$binary"
fi

# Inside the private bus. An empty password would create no login collection.
printf 'velmoria-keyring-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
daemon_ready=0
for _ in $(seq 1 100); do
  if gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
       --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/; then
    daemon_ready=1; break
  fi
  sleep 0.05
done
[ "$daemon_ready" = 1 ] || { echo "gnome-keyring-daemon did not come up with a default collection" >&2; exit 1; }

"$binary" --gtest_filter='UnlockedSecretService.*'

collection="$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.ReadAlias default | sed -E "s/.*objectpath '([^']+)'.*/\1/")"
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['$collection']" >/dev/null

"$binary" --gtest_filter='LockedSecretService.*'
