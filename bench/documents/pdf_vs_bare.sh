#!/usr/bin/env bash
# The document reader on a 60-page PDF against poppler's own page text (velmoria-bare-pdf-text), in
# alternated pairs: the side that goes first turns every pair. Neither side writes anything durable.
# The two write different text (ours folds and escapes it into Markdown), so the figure compared is
# the time per output byte. Prints every run, both medians, the bytes each writes and the ratio of
# time per byte (aim: at most 1.1).
# Usage: bench/documents/pdf_vs_bare.sh <velmoria-doc-reader> <velmoria-bare-pdf-text> [pairs]
# VELMORIA_BENCH_PDF_VIA_READER=1 times the reader's own hand-over (its exec) instead.
set -euo pipefail
. "$(dirname "$0")/../support/alternated_pairs.sh"

reader="${1:?usage: $0 <velmoria-doc-reader> <velmoria-bare-pdf-text> [pairs]}"
floor="${2:?usage: $0 <velmoria-doc-reader> <velmoria-bare-pdf-text> [pairs]}"
pairs="${3:-21}"
# A caller of the reader starts the PDF reader beside it directly for a PDF (reader_program in
# src/documents/preview.cpp); that program is what is timed when it is there.
if [ -x "$(dirname "$reader")/velmoria-doc-reader-pdf" ] && [ "${VELMORIA_BENCH_PDF_VIA_READER:-}" != 1 ]; then
  reader="$(dirname "$reader")/velmoria-doc-reader-pdf"
fi
echo "timed: $reader pdf" >&2
for program in "$reader" "$floor"; do
  [ -x "$program" ] || { echo "not an executable: $program" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$(dirname "$0")/make_long_pdf.py" "$work/long.pdf"
ours_bytes=$("$reader" pdf <"$work/long.pdf" | wc -c)
floor_bytes=$("$floor" <"$work/long.pdf" | wc -c)

alternated_pairs "$pairs" "$work/long.pdf" "$work/ours" "$work/floor" "$reader" pdf -- "$floor"
echo "reader ms: $(runs_ms "$work/ours")"
echo "floor ms:  $(runs_ms "$work/floor")"
ours=$(median_ms "$work/ours")
bare=$(median_ms "$work/floor")
echo "median: reader ${ours} ms for ${ours_bytes} bytes, floor ${bare} ms for ${floor_bytes} bytes," \
  "ratio per byte $(awk -v a="$ours" -v b="$bare" -v x="$ours_bytes" -v y="$floor_bytes" \
    'BEGIN { printf "%.2f", (a / x) / (b / y) }') (aim: at most 1.1)"
