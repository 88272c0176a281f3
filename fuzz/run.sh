#!/usr/bin/env bash
# Builds the fuzzers (the `fuzz` preset, clang) and runs each from its committed seeds, sharing
# one time budget among them; new inputs go to a scratch folder, never into the repository. A
# crash leaves its input in build/fuzz/findings/ and fails the run.
#   fuzz/run.sh [total seconds, default VELMORIA_FUZZ_SECONDS or 150]
set -euo pipefail
total=${1:-${VELMORIA_FUZZ_SECONDS:-150}}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
targets=(personal_sync dispatch deep_link sse grant_store state_file request_head cli_output router_replies
         key_preset_readers accounts router_text subscription_outputs subscription_readers retrieval_response
         documents_archives documents_rules mcp_stdio_framing mcp_event_stream mcp_sanitize claude_lines
         codex_events glob reply_protocol remote_oauth call_units whatsapp_files connected_documents
         person_routing_state home_replies kpi_target wish_reply room_reply
         trip_frontmatter saved_places_json saved_places_csv trip_round_trip marketing_replies
         finance_screen finance_readers finance_balance brief_replies ship_rules team_replies personal_replies
         git_log team_roster team_invitations crm_snapshot crm_pages health_replies client_mail)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
findings="$root/build/fuzz/findings"
rm -rf "$findings"
mkdir -p "$findings"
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
  dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  mkdir -p "$scratch/$name"
  echo "fuzzing $name for ${seconds}s"
  "$root/build/fuzz/fuzz/velmoria_${name}_fuzzer" "$scratch/$name" "$root/fuzz/corpus/$name" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" 2>"$findings/$name.log" ||
    { tail -n 40 "$findings/$name.log" >&2; echo "fuzz: $name found a failing input in $findings" >&2; exit 1; }
  grep -a -E "^stat::(number_of_executed_units|peak_rss_mb)" "$findings/$name.log" || true
done
