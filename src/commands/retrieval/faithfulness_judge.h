// Whether an answer written from retrieved source chunks says only what the chunks say. A model
// call (the judge) lists the answer's material claims and marks each supported or not, naming the
// supporting chunk and a verbatim quote. This module builds the judge's input with the untrusted
// texts fenced off, reads and checks the judge's reply, turns it into a Faithfulness record and
// decides, under the workspace's mode, whether the answer is withheld. The same record arrives
// from the hosted runtime inside retrieval replies and is read here.
//
// Nothing here fails outward: an unusable judge reply makes the check "unverified".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "retrieval/records.h"

namespace velmoria::commands::faithfulness_judge {

inline constexpr std::string_view kVerdictSupported = "supported";
inline constexpr std::string_view kVerdictUnsupportedClaims = "unsupported_claims";
inline constexpr std::string_view kVerdictUnverified = "unverified";

inline constexpr std::string_view kOpenMarker = "<<<UNTRUSTED_SOURCE_DATA>>>";
inline constexpr std::string_view kCloseMarker = "<<<END_UNTRUSTED_SOURCE_DATA>>>";
inline constexpr std::string_view kNeutralizedMarker = "[neutralized-guard-marker]";

inline constexpr std::size_t kMaxClaims = 50;
inline constexpr std::size_t kClaimChars = 500;
inline constexpr std::size_t kQuoteChars = 200;
inline constexpr std::size_t kChunkChars = 4000;

// The model alias both callers send the judge call to.
inline constexpr std::string_view kJudgeModel = "haiku";

// The judge's outcome is the record retrieval replies carry.
using FaithfulnessClaim = retrieval::FaithfulnessClaim;
using Faithfulness = retrieval::Faithfulness;

// What the judge reads of one retrieved chunk.
struct JudgeChunk {
  std::string source_uri;
  std::string snippet;              // the runtime's short excerpt
  std::optional<std::string> body;  // the full text the answer was composed over, when known
};

// The chunk's body when present and not empty, else its snippet.
std::string_view chunk_text(const JudgeChunk& chunk);

// The judge's system text (no final newline).
std::string_view judge_system_text();

std::string render_judge_user(std::string_view answer, const std::vector<JudgeChunk>& chunks);
std::optional<std::vector<FaithfulnessClaim>> parse_claims(std::string_view reply, const std::vector<JudgeChunk>& chunks);
Faithfulness unverified();
bool should_withhold(const Faithfulness& faithfulness, std::string_view mode);

std::string wrap_untrusted(std::string_view text, std::string_view label);
std::string neutralize_markers(std::string_view text);
std::size_t guard_marker_count(std::string_view text);
std::string normalize_ws(std::string_view text);

// Sends one text call (system text, user message, model alias) on the member's own subscriptions
// and answers the reply text, or none when the call yields none.
using JudgeCall =
    std::function<std::optional<std::string>(std::string_view system, std::string_view user, std::string_view model)>;

// The whole check: render, one call to "haiku", read, verdict.
Faithfulness judge_answer(std::string_view answer, const std::vector<JudgeChunk>& chunks, const JudgeCall& call);

// Readers: objects (unknown keys ignored) or arrays holding the fields in order.
JsonResult<FaithfulnessClaim> read_faithfulness_claim(const Json& value);
JsonResult<Faithfulness> read_faithfulness(const Json& value);
// An absent member or null reads as none.
JsonResult<std::optional<Faithfulness>> read_optional_faithfulness(const Json* value);

}  // namespace velmoria::commands::faithfulness_judge
