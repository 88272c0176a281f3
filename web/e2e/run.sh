#!/usr/bin/env bash
# The interface end to end in headless Chromium: a private session bus with its own unlocked
# keyring, a temporary home, then the flow (flow.test.mjs) against both stand-ins and the headless
# driver in serve mode. Screenshots, the programs' output and the application's folders stay in the
# artefacts folder.
#   run.sh <artefacts folder> [test file in this folder, flow.test.mjs by default]
# The programs: VELMORIA_HEADLESS, VELMORIA_STANDIN_RUNTIME, VELMORIA_STANDIN_IDP (paths), and
# optionally VELMORIA_NODE and VELMORIA_CHROMIUM; the update test also VELMORIA_STANDIN_UPDATES and
# VELMORIA_UPDATE_SIGNER. With VELMORIA_STANDIN_CLI the member's programs are the stand-in's,
# installed in the temporary home and first on PATH; the flow also starts VELMORIA_STANDIN_MODELS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artefacts=$1
test_file="$here/${2:-flow.test.mjs}"

if [ "${VELMORIA_E2E_INSIDE:-}" != "1" ]; then
  for program in VELMORIA_HEADLESS VELMORIA_STANDIN_RUNTIME VELMORIA_STANDIN_IDP; do
    [ -x "${!program:-}" ] || { echo "e2e: set $program to the built program" >&2; exit 2; }
  done
  rm -rf "$artefacts"
  home="$artefacts/home"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  export VELMORIA_E2E_INSIDE=1 VELMORIA_E2E_ARTEFACTS="$artefacts" HOME="$home" XDG_DATA_HOME="$home/data" \
         XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY VELMORIA_RUNTIME_URL VELMORIA_IDP_URL \
        VELMORIA_ANTHROPIC_API_URL VELMORIA_OPENAI_API_URL VELMORIA_GEMINI_API_URL VELMORIA_OLLAMA_PORT \
        VELMORIA_LMSTUDIO_PORT
  if [ -n "${VELMORIA_STANDIN_CLI:-}" ]; then
    "$VELMORIA_STANDIN_CLI" install "$home/bin"
    mkdir -p "$home/.velmoria-standin-cli"
    cp "$here/../../standins/clis/demo-scenario.json" "$home/.velmoria-standin-cli/scenario.json"
    export PATH="$home/bin:$PATH" SHELL="$home/bin/login-shell"
  fi
  exec dbus-run-session -- bash "$0" "$@"
fi

# Inside the private bus. An empty password would create no login collection.
printf 'velmoria-e2e-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 1 100); do
  if gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
       --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/; then
    exec "${VELMORIA_NODE:-node}" --test "$test_file"
  fi
  sleep 0.05
done
echo "e2e: gnome-keyring-daemon did not come up with a default collection" >&2
exit 1
