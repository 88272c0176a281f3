#!/bin/sh
# split_debug.sh <program> <debug folder>
#   Moves the debug information of <program> (an executable or a shared object) into
#   <debug folder>/.build-id/<first two hex digits>/<the rest>.debug, the layout Debian's debug
#   packages use, and leaves the program with its code and symbol table only. Debuggers and the
#   crash reports' symbolizer find the file by the program's build id.
# split_debug.sh --copy <program> <debug folder> <destination folder>
#   Copies the debug file of <program> (already split) from <debug folder> into the same layout
#   under <destination folder>: what an install puts beside the installed program.
set -eu

build_id() {  # the program's GNU build id, in hex
  readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: *\([0-9a-f][0-9a-f]*\) *$/\1/p' | head -n 1
}
debug_file() {  # debug_file <folder> <build id>
  printf '%s/.build-id/%s/%s.debug' "$1" "$(printf %s "$2" | cut -c1-2)" "$(printf %s "$2" | cut -c3-)"
}

if [ "${1:-}" = --copy ]; then
  program=$2 from=$3 to=$4
  id=$(build_id "$program")
  [ -n "$id" ] || { echo "split_debug: $program has no build id" >&2; exit 1; }
  source_file=$(debug_file "$from" "$id")
  [ -f "$source_file" ] || { echo "split_debug: no debug file for $program ($source_file)" >&2; exit 1; }
  target=$(debug_file "$to" "$id")
  mkdir -p "$(dirname "$target")"
  cp "$source_file" "$target.$$.part"
  mv "$target.$$.part" "$target"
  echo "-- Installing: $target"
  exit 0
fi

program=$1 folder=$2
id=$(build_id "$program")
[ -n "$id" ] || { echo "split_debug: $program has no build id" >&2; exit 1; }
# A program linked again has a new build id: the file of the one it replaces goes, so the folder
# holds one file per program and does not grow with every link. Two programs built from the same
# objects (uv and uvx) share one id and one file, which stays while either names it.
record="$folder/names/$(basename "$program")"
mkdir -p "$folder/names"
if [ -f "$record" ]; then
  old=$(cat "$record")
  if [ "$old" != "$id" ] && ! grep -qxF "$old" $(ls "$folder/names/"* | grep -vxF "$record") /dev/null; then
    rm -f "$(debug_file "$folder" "$old")"
  fi
fi
target=$(debug_file "$folder" "$id")
mkdir -p "$(dirname "$target")"
# A program without debug information (linked again with nothing to split) keeps what it has.
if readelf -S "$program" | grep -q '\.debug_info'; then
  objcopy --only-keep-debug --compress-debug-sections=zlib "$program" "$target.$$.part"
  mv "$target.$$.part" "$target"
  objcopy --strip-debug "$program" "$program.$$.stripped"
  chmod --reference="$program" "$program.$$.stripped"
  mv "$program.$$.stripped" "$program"
fi
printf '%s\n' "$id" >"$record"
