#!/usr/bin/env bash
# Builds the fuzzers (the `fuzz` preset, clang) and runs them. Two modes:
#   fuzz/run.sh [total seconds]                 every target from its committed seeds, one after the
#                                               other, sharing the total (default
#                                               VELMORIA_FUZZ_SECONDS or 150); new inputs go to a
#                                               scratch folder
#   fuzz/run.sh --campaign SECONDS [target...]  each named target (all when none is named) for
#                                               SECONDS, as many at once as there are cores; the
#                                               corpus each one grows is kept in
#                                               build/fuzz/corpus/<target> and starts from there the
#                                               next time, and build/fuzz/campaign.txt sums it up
# A crash leaves its input in build/fuzz/findings/ and fails the run. The committed seeds are never
# changed by a run: copy a finding into fuzz/corpus/<target>/ once it is mended. The test build
# replays every committed seed (the Fuzz.* tests), so CI needs neither clang nor this script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
all_targets=(personal_sync dispatch deep_link sse grant_store state_file request_head redactor cli_output model_failure router_replies
         key_preset_readers accounts router_text subscription_outputs subscription_readers retrieval_response
         documents_archives documents_rules mcp_stdio_framing mcp_event_stream mcp_sanitize claude_lines
         codex_events glob given_name library_file reply_protocol shown_text remote_oauth call_units whatsapp_files connected_documents
         person_routing_state home_replies kpi_target wish_reply room_reply
         trip_frontmatter saved_places_json saved_places_csv trip_round_trip marketing_replies
         finance_screen finance_readers finance_balance brief_replies ship_rules team_replies personal_replies
         git_log git_pointer team_roster team_invitations crm_snapshot crm_pages health_replies client_mail)

campaign=0
if [ "${1:-}" = "--campaign" ]; then
  campaign=1
  seconds=${2:?"--campaign needs the seconds each target runs"}
  shift 2
  targets=("$@")
  [ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
else
  total=${1:-${VELMORIA_FUZZ_SECONDS:-150}}
  targets=("${all_targets[@]}")
fi
for name in "${targets[@]}"; do
  [ -d "$root/fuzz/corpus/$name" ] || { echo "fuzz: no target $name (fuzz/corpus/$name)" >&2; exit 2; }
done

cmake --preset fuzz >/dev/null
build_targets=()
for name in "${targets[@]}"; do build_targets+=("velmoria_${name}_fuzzer"); done
cmake --build build/fuzz -j"$(nproc)" --target "${build_targets[@]}"
findings="$root/build/fuzz/findings"
rm -rf "$findings"
mkdir -p "$findings"

# One target's run: fuzz_one <name> <seconds> <corpus folder to grow>.
fuzz_one() {
  local name=$1 seconds=$2 grow=$3
  local dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  "$root/build/fuzz/fuzz/velmoria_${name}_fuzzer" "$grow" "$root/fuzz/corpus/$name" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" 2>"$findings/$name.log"
}

if [ "$campaign" = 0 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # An even share each, the remainder to the first ones; never less than a second.
  count=${#targets[@]}
  share=$((total / count))
  extra=$((total % count))
  for i in "${!targets[@]}"; do
    name=${targets[$i]}
    seconds=$share
    [ "$i" -lt "$extra" ] && seconds=$((seconds + 1))
    [ "$seconds" -lt 1 ] && seconds=1
    mkdir -p "$scratch/$name"
    echo "fuzzing $name for ${seconds}s"
    fuzz_one "$name" "$seconds" "$scratch/$name" ||
      { tail -n 40 "$findings/$name.log" >&2; echo "fuzz: $name found a failing input in $findings" >&2; exit 1; }
    grep -a -E "^stat::(number_of_executed_units|peak_rss_mb)" "$findings/$name.log" || true
  done
  exit 0
fi

# The campaign: every target at once, as many as there are cores.
jobs=$(nproc)
echo "campaign: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
declare -A before
for name in "${targets[@]}"; do
  mkdir -p "$root/build/fuzz/corpus/$name"
  before[$name]=$(find "$root/build/fuzz/corpus/$name" -type f | wc -l)
done
failed=()
running=0
declare -A pid_of
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" "$seconds" "$root/build/fuzz/corpus/$name" &
  pid_of[$name]=$!
  running=$((running + 1))
done
for name in "${targets[@]}"; do
  wait "${pid_of[$name]}" || failed+=("$name")
done

# The summary: executions, coverage at the end (edges and features), corpus growth, crashes.
summary="$root/build/fuzz/campaign.txt"
{
  printf '%-24s %12s %8s %8s %8s %8s\n' target executions edges features new crashes
  for name in "${targets[@]}"; do
    log="$findings/$name.log"
    execs=$(grep -a -E "^stat::number_of_executed_units" "$log" | awk '{print $2}' | tail -n1)
    cov=$(grep -a -o -E "cov: [0-9]+ ft: [0-9]+" "$log" | tail -n1 || true)
    edges=$(echo "$cov" | awk '{print $2}')
    features=$(echo "$cov" | awk '{print $4}')
    after=$(find "$root/build/fuzz/corpus/$name" -type f | wc -l)
    crashes=$(find "$findings" -maxdepth 1 -name "$name-*" -type f | wc -l)
    printf '%-24s %12s %8s %8s %8s %8s\n' "$name" "${execs:-?}" "${edges:-?}" "${features:-?}" \
      "$((after - ${before[$name]}))" "$crashes"
  done
} | tee "$summary"
if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do tail -n 40 "$findings/$name.log" >&2; done
  echo "fuzz: ${failed[*]} found failing inputs in $findings" >&2
  exit 1
fi
