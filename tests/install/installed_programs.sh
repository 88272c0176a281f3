#!/usr/bin/env bash
# installed_programs.sh <build folder> <bound in MiB> <crash tests> <crash child> <split_debug.sh>
# An install as a member gets it: every program and library of bin/, libexec/ and lib/ under the
# bound and without debug information, each one's debug file found under lib/debug by its build id
# and holding its line tables; and a crash of a program laid out the same way is reported with the
# names, files and lines that come from that debug file alone.
set -euo pipefail
build=$1 bound_mib=$2 crash_tests=$3 crash_child=$4 split=$5
prefix=$(mktemp -d /tmp/velmoria-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "installed programs: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log" >&2; fail "the install failed"; }

build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: *\([0-9a-f][0-9a-f]*\) *$/\1/p' | head -n 1; }
checked=0 total=0 ids=" "
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q $'\x7fELF' || continue
  name=${file#"$prefix"/}
  size=$(stat -c %s "$file")
  total=$(( total + size ))
  [ "$size" -le $(( bound_mib * 1024 * 1024 )) ] || fail "$name is $(( size / 1024 / 1024 )) MiB, over the bound of $bound_mib MiB"
  ! readelf -S "$file" | grep -q '\.debug_' || fail "$name still carries debug information"
  id=$(build_id "$file")
  [ -n "$id" ] || fail "$name has no build id"
  debug="$prefix/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  [ -f "$debug" ] || fail "$name's debug file is not at lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  readelf -S "$debug" | grep -q '\.debug_line' || fail "$name's debug file holds no line tables"
  [ "$(build_id "$debug")" = "$id" ] || fail "$name's debug file belongs to another build"
  checked=$(( checked + 1 ))
  ids="$ids$id "
done < <(find "$prefix/bin" "$prefix/libexec" "$prefix/lib" -path "$prefix/lib/debug" -prune -o -type f -print0)
[ "$checked" -ge 6 ] || fail "only $checked programs were found in the install"
# Nothing else lies there: a debug file whose program was not installed is room taken for nothing.
while IFS= read -r -d '' debug; do
  id=$(build_id "$debug")
  case "$ids" in *" $id "*) ;; *) fail "${debug#"$prefix"/} belongs to no installed program" ;; esac
done < <(find "$prefix/lib/debug" -type f -print0)
echo "installed programs: $checked programs and libraries, $(( total / 1024 / 1024 )) MiB, each under $bound_mib MiB, each with its debug file by build id"

# The crash child placed as an installed helper is, with its debug file where the install keeps them.
cp "$crash_child" "$prefix/libexec/velmoria-studio/velmoria_crash_child"
! readelf -S "$prefix/libexec/velmoria-studio/velmoria_crash_child" | grep -q '\.debug_info' || fail "the crash child was not split"
sh "$split" --copy "$crash_child" "$build/lib/debug" "$prefix/lib/debug" >/dev/null
VELMORIA_INSTALLED_CRASH_CHILD="$prefix/libexec/velmoria-studio/velmoria_crash_child" \
  "$crash_tests" --gtest_filter='RealCrashes.EveryWayToDieLeavesAFileTheNextLaunchTurnsIntoAClass'
