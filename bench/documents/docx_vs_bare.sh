#!/usr/bin/env bash
# The document reader on a 200-page Word document against the bare extractor over the same ZIP
# and XML libraries (velmoria-bare-docx-text), in alternated pairs: the side that goes first turns
# every pair. Neither side writes anything durable. Prints every run, then the median of each side,
# their ratio (aim: at most 1.3) and the shared libraries each maps.
# Usage: bench/documents/docx_vs_bare.sh <velmoria-doc-reader> <velmoria-bare-docx-text> [pairs]
set -euo pipefail
. "$(dirname "$0")/../support/alternated_pairs.sh"

reader="${1:?usage: $0 <velmoria-doc-reader> <velmoria-bare-docx-text> [pairs]}"
floor="${2:?usage: $0 <velmoria-doc-reader> <velmoria-bare-docx-text> [pairs]}"
pairs="${3:-21}"
for program in "$reader" "$floor"; do
  [ -x "$program" ] || { echo "not an executable: $program" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$(dirname "$0")/make_long_docx.py" "$work/long.docx"

alternated_pairs "$pairs" "$work/long.docx" "$work/ours" "$work/floor" "$reader" docx -- "$floor"
echo "reader ms: $(runs_ms "$work/ours")"
echo "floor ms:  $(runs_ms "$work/floor")"
ours=$(median_ms "$work/ours")
bare=$(median_ms "$work/floor")
echo "median: reader ${ours} ms, floor ${bare} ms, ratio $(awk -v a="$ours" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') (aim: at most 1.3)"
echo "shared libraries: reader $(ldd "$reader" | wc -l), floor $(ldd "$floor" | wc -l)"
