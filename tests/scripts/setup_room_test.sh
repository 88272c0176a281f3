#!/usr/bin/env bash
# scripts/setup checks the disk's room before it installs anything: with less room than the builds
# need it stops with the sentence that says how much they need and how much is free, and installs
# nothing; with enough it goes on. The package tools are stand-ins that record being called.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work=$(mktemp -d /tmp/velmoria-setup-room.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
# Every package reads as installed, so a run that passes the check has nothing to install.
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/dpkg-query"
fail() { echo "setup room: $*" >&2; exit 1; }

# Too little room: a million gigabytes is more than any disk here holds.
set +e
PATH="$work/bin:$PATH" VELMORIA_SETUP_NEED_GB=1000000 bash "$root/scripts/setup" >"$work/out" 2>"$work/err"
status=$?
set -e
[ "$status" -ne 0 ] || fail "setup went on with too little room"
grep -q "the builds need about 1000000 GB free on the disk of $root, and it has [0-9]* GB free" "$work/err" ||
  fail "the sentence is missing: $(cat "$work/err")"
grep -q "free some room there" "$work/err" || fail "the way forward is missing: $(cat "$work/err")"
[ ! -e "$work/called" ] || fail "setup installed with too little room: $(cat "$work/called")"
! grep -q "setup: done" "$work/out" || fail "setup said it was done"

# Enough room: it goes on to the end, with nothing to install.
PATH="$work/bin:$PATH" VELMORIA_SETUP_NEED_GB=1 bash "$root/scripts/setup" >"$work/out" 2>"$work/err" ||
  fail "setup stopped with room enough: $(cat "$work/err")"
grep -q "setup: done" "$work/out" || fail "setup did not finish: $(cat "$work/out" "$work/err")"
[ ! -e "$work/called" ] || fail "setup installed what was there: $(cat "$work/called")"
echo "setup room: stops before installing when the disk is too small, goes on when it is not"
