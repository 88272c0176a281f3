#!/usr/bin/env bash
# The document reader on a 200-page Word document (made here with python3-docx) against
# `pandoc -f docx -t gfm` of the same file; best of 5 runs each. The reader should be faster.
# Usage: bench/documents/docx_vs_pandoc.sh <path to velmoria-doc-reader>
set -euo pipefail

reader="${1:?usage: $0 <velmoria-doc-reader>}"
[ -x "$reader" ] || { echo "not an executable: $reader" >&2; exit 2; }
command -v pandoc >/dev/null || { echo "pandoc is not installed (apt-get install pandoc)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$(dirname "$0")/make_long_docx.py" "$work/long.docx"

best() {
  local best_ns="" start elapsed
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >/dev/null
    elapsed=$(($(date +%s%N) - start))
    if [ -z "$best_ns" ] || [ "$elapsed" -lt "$best_ns" ]; then best_ns=$elapsed; fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.2f", ns / 1e6 }'
}
ours_ms=$(best sh -c "\"$reader\" docx < \"$work/long.docx\"")
pandoc_ms=$(best pandoc -f docx -t gfm "$work/long.docx")
ratio=$(awk -v a="$ours_ms" -v b="$pandoc_ms" 'BEGIN { printf "%.2f", a / b }')
echo "doc reader: ${ours_ms} ms   pandoc -f docx -t gfm: ${pandoc_ms} ms   ratio: ${ratio} (aim: below 1)"
