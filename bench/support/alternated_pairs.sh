# Sourced by the shell benches that time two programs on the same input file.
# alternated_pairs <pairs> <input> <ours-file> <floor-file> <our command...> -- <floor command...>
# runs the two in pairs, the side that goes first turning every pair, each with <input> on its
# standard input and its output discarded, and appends each run's nanoseconds to its side's file.
alternated_pairs() {
  local pairs="$1" input="$2" ours_file="$3" floor_file="$4"
  shift 4
  local ours=() floor=()
  while (($#)) && [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  floor=("$@")
  run_ns() {
    local start
    start=$(date +%s%N)
    "$@" <"$input" >/dev/null
    echo $(($(date +%s%N) - start))
  }
  : >"$ours_file"
  : >"$floor_file"
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      run_ns "${ours[@]}" >>"$ours_file"
      run_ns "${floor[@]}" >>"$floor_file"
    else
      run_ns "${floor[@]}" >>"$floor_file"
      run_ns "${ours[@]}" >>"$ours_file"
    fi
  done
}

# The median of a side's file, in milliseconds.
median_ms() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1e6 }'; }
# Every run of a side's file, in milliseconds.
runs_ms() { awk '{ printf "%.2f ", $1 / 1e6 }' "$1"; }
