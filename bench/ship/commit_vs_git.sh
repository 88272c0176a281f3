#!/usr/bin/env bash
# Runs the ship benchmarks a few times and prints, for every run, the script of the same git argv,
# ship_commit of 50 files in the 5,000-file repository and their ratio; then a bare GET of the
# catalog route, catalog_browse of its 100 rows and their ratio. The goal is a ratio of at most 1.2.
# Usage: bench/ship/commit_vs_git.sh <velmoria_ship_bench> [velmoria_catalog_bench] [runs]
set -euo pipefail
ship="${1:?usage: $0 <velmoria_ship_bench> [velmoria_catalog_bench] [runs]}"
catalog="${2:-}"
runs="${3:-5}"
printf '%-4s %16s %16s %8s\n' run "git argv (ms)" "ship_commit (ms)" ratio
for i in $(seq "$runs"); do
  "$ship" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$i" '
    /^"BM_SameGitArgvScript50\// { g = $3 }
    /^"BM_ShipCommit50\//        { s = $3 }
    END { printf "%-4s %16.3f %16.3f %8.2f\n", run, g, s, s / g }'
done
[ -n "$catalog" ] || exit 0
printf '%-4s %16s %16s %8s\n' run "bare GET (us)" "browse (us)" ratio
for i in $(seq "$runs"); do
  "$catalog" --benchmark_format=csv 2>/dev/null | awk -F, -v run="$i" '
    /^"BM_BareGetCatalog100\//  { g = $3 }
    /^"BM_CatalogBrowse100\//   { b = $3 }
    END { printf "%-4s %16.3f %16.3f %8.2f\n", run, g, b, b / g }'
done
