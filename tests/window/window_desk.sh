#!/usr/bin/env bash
# A desk question in the real window on a private X server and session bus with an unlocked keyring,
# with the stand-ins scripts/run starts for a member (the runtime, the identity provider and the
# member's programs with the demo scenario and their old sign-ins), asked with the member's input
# (desk_probe.cpp) in English and in Spanish. The layout the application runs from:
#   build-tree        the program where the build put it: the desk answers;
#   installed         the program in an install layout (bin/, libexec/velmoria-studio/,
#                     share/velmoria-studio/): the desk answers the same;
#   launcher-missing  that install without libexec/velmoria-studio/velmoria-jail-exec: the run says
#                     the launcher is missing and to reinstall, and neither program ran.
#   programs-gone, programs-unrunnable, interpreter-gone
#                     from the build tree, the member's claude, codex and gemini removed, made not
#                     executable, or made scripts whose "#!" interpreter is gone, once the desk has
#                     found them: the run names the program, what is wrong with it and the way
#                     forward, and none of them ran.
#   window_desk.sh <probe> <runtime stand-in> <identity stand-in> <programs stand-in> <build folder> <work folder> <layout>
set -euo pipefail
probe=$1
runtime=$2
idp=$3
clis=$4
build=$5
work=$6
layout=$7

source "$(dirname "$0")/flow_services.sh"
enter_window_session "$work" "$0" "$@"

root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/session.sh"
use_work_home "$work"
out="$work/out"
log="$work/app.log"

fail() {
  echo "window desk ($layout): $*" >&2
  echo "--- application output ---" >&2
  tail -n 80 "$log" >&2 || true
  exit 1
}

# The member's home is outside any repository, as a member's is: a desk's own folder there is no checkout.
home=$(mktemp -d /tmp/velmoria-desk-home.XXXXXX)
# An install lies outside the build tree, where nothing of the build is found.
prefix=$(mktemp -d /tmp/velmoria-desk-install.XXXXXX)
trap 'end_children; rm -rf "$home" "$prefix"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"

start_flow_services velmoria-window-desk-probe "Velmoria window desk probe"

# The member's programs as scripts/run sets them up: first on PATH, the demo scenario, signed in long ago.
"$clis" install "$work/clis"
mkdir -p "$HOME/.velmoria-standin-cli"
cp "$root/standins/clis/demo-scenario.json" "$HOME/.velmoria-standin-cli/scenario.json"
"$clis" signed-in
export PATH="$work/clis:$PATH" SHELL="$work/clis/login-shell"

program=$probe
expect=answered
broken=""
case "$layout" in
  programs-gone) broken=gone ;;
  programs-unrunnable) broken=unrunnable ;;
  interpreter-gone) broken=interpreter ;;
esac
[ -z "$broken" ] || expect=broken
if [ "$layout" != build-tree ] && [ -z "$broken" ]; then
  # An install of the program outside the build tree, with its helpers and profiles where an install keeps them.
  mkdir -p "$prefix/bin" "$prefix/libexec/velmoria-studio" "$prefix/share/velmoria-studio"
  cp "$probe" "$prefix/bin/"
  cp -r "$build/share/velmoria-studio/sandbox" "$prefix/share/velmoria-studio/"
  for helper in "$build"/libexec/velmoria-studio/*; do cp "$helper" "$prefix/libexec/velmoria-studio/"; done
  if [ "$layout" = launcher-missing ]; then
    rm "$prefix/libexec/velmoria-studio/velmoria-jail-exec"
    expect=reinstall
  fi
  program="$prefix/bin/$(basename "$probe")"
fi
# The desktop entry points at the program that runs.
sed -i "s|^Exec=.*|Exec=$program %u|" "$work/entry/velmoria-window-desk-probe.desktop"

VELMORIA_DESK_EXPECT=$expect VELMORIA_DESK_BREAK=$broken VELMORIA_DESK_PROGRAMS="$work/clis" spawn "$program" >"$log" 2>&1
app=$spawned
deadline=$((SECONDS + 420))
until [ -e "$out/done" ]; do
  [ -e "$out/failed" ] && fail "step $(cat "$out/failed")"
  kill -0 "$app" 2>/dev/null || fail "the application ended during the flow"
  [ "$SECONDS" -lt "$deadline" ] || fail "the flow did not end within 420 s ($(ls "$out" | tr '\n' ' '))"
  sleep 0.1
done
deadline=$((SECONDS + 15))
while kill -0 "$app" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the application was still running 15 s after the quit"
  sleep 0.1
done
wait_app_exit "$app" "$log"
[ "$app_exit" -eq 0 ] || fail "the application ended with status $app_exit"

# What the member's programs were asked to do: only their version and help when nothing could start.
runs="$HOME/.velmoria-standin-cli/invocations.jsonl"
model_runs() {
  [ -e "$runs" ] || return 0
  grep -E '"phase": *"start"' "$runs" | grep -E '"program": *"(claude|codex|gemini)"' |
    grep -vE '"argv": *\["[^"]*", *"--(version|help)"\]' || true
}
if [ "$expect" = reinstall ]; then
  [ -z "$(model_runs)" ] || fail "a program ran although its jail could not start: $(model_runs | head -c 600)"
  echo "window desk ($layout): the run says the jail's launcher is missing and to reinstall, in English and Spanish"
elif [ "$expect" = broken ]; then
  [ -z "$(model_runs)" ] || fail "a program ran although it was broken: $(model_runs | head -c 600)"
  echo "window desk ($layout): the run names the broken program, what is wrong and how to put it right, in English and Spanish"
else
  [ -n "$(model_runs)" ] || fail "the desk answered without the member's programs"
  echo "window desk ($layout): the desk question was answered in English and Spanish"
fi
