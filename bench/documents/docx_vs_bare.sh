#!/usr/bin/env bash
# The document reader on a 200-page Word document against the bare extractor over the same ZIP
# and XML libraries (velmoria-bare-docx-text), in alternated pairs: the side that goes first turns
# every pair. Neither side writes anything durable. Prints every run, then the median of each side,
# their ratio (aim: at most 1.3) and the shared libraries each maps.
# Usage: bench/documents/docx_vs_bare.sh <velmoria-doc-reader> <velmoria-bare-docx-text> [pairs]
set -euo pipefail

reader="${1:?usage: $0 <velmoria-doc-reader> <velmoria-bare-docx-text> [pairs]}"
floor="${2:?usage: $0 <velmoria-doc-reader> <velmoria-bare-docx-text> [pairs]}"
pairs="${3:-21}"
for program in "$reader" "$floor"; do
  [ -x "$program" ] || { echo "not an executable: $program" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$(dirname "$0")/make_long_docx.py" "$work/long.docx"

run_ns() {
  local start
  start=$(date +%s%N)
  "$@" <"$work/long.docx" >/dev/null
  echo $(($(date +%s%N) - start))
}
: >"$work/ours"
: >"$work/floor"
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    run_ns "$reader" docx >>"$work/ours"
    run_ns "$floor" >>"$work/floor"
  else
    run_ns "$floor" >>"$work/floor"
    run_ns "$reader" docx >>"$work/ours"
  fi
done
median_ms() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1e6 }'; }
echo "reader ms: $(awk '{ printf "%.2f ", $1 / 1e6 }' "$work/ours")"
echo "floor ms:  $(awk '{ printf "%.2f ", $1 / 1e6 }' "$work/floor")"
ours=$(median_ms "$work/ours")
bare=$(median_ms "$work/floor")
echo "median: reader ${ours} ms, floor ${bare} ms, ratio $(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') (aim: at most 1.3)"
echo "shared libraries: reader $(ldd "$reader" | wc -l), floor $(ldd "$floor" | wc -l)"
