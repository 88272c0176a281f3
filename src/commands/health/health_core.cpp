#include "commands/health/health_coach.h"

#include <utility>

#include "commands/retrieval/retrieval_on_max.h"
#include "commands/retrieval/retrieval_writing.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::health {

namespace {

// The pending units of the grounding scanned and attested, at most three cycles; answers the
// grounding that asks for no more.
Expected<CoachGroundingResponse, IpcError> settled_grounding(const CoachSteps& steps, const edge_scan::ScanLease& lease) {
  auto grounding = TRY(steps.fetch_grounding());
  bool refusal_passed_over = false;
  for (std::size_t cycle = 0; !grounding.needs_edge_scan.empty(); ++cycle) {
    if (cycle == kMaxScanRounds) return std::unexpected(IpcError::runtime(std::string(kScanDidNotConverge)));
    auto pairs = TRY(edge_scan::scan_units_on_max(lease, grounding.needs_edge_scan, steps.scan_unit));
    bool flagged = false;
    for (const auto& pair : pairs) flagged = flagged || pair.second == edge_scan::kFlagged;
    // The verdicts are reported whatever they say, so the runtime keeps the flagged ones too.
    auto attested = steps.attest(pairs);
    const bool refused = !attested && attested.error().kind() == IpcError::Kind::EdgeAttestationRefused;
    if (!attested && !refused) return std::unexpected(std::move(attested).error());
    if (flagged) return std::unexpected(IpcError::runtime(std::string(writing::kFlaggedContent)));
    if (refused) {
      if (refusal_passed_over) return std::unexpected(std::move(attested).error());
      refusal_passed_over = true;
    }
    grounding = TRY(steps.fetch_grounding());
  }
  return grounding;
}

}  // namespace

Expected<HealthMaxCoaching, IpcError> coach_with(const CoachSteps& steps, const edge_scan::ScanLease& lease) {
  auto grounding = TRY(settled_grounding(steps, lease));
  HealthMaxCoaching out;
  out.disclaimer = grounding.disclaimer;
  out.metrics_covered = grounding.metrics_covered;
  out.total_readings = grounding.total_readings;
  if (grounding.reason) {
    out.provider = "none";
    out.reason = grounding.reason;
    return out;
  }
  auto answer = TRY(steps.coach(grounding.coach_system, grounding.coach_user));
  const std::string text(text::trim_unicode_whitespace(answer.text));
  if (text.empty()) return std::unexpected(IpcError::runtime(std::string(kEmptyCoaching)));
  auto verdict = TRY(steps.validate(text));
  out.suggestions = text + "\n\n" + grounding.disclaimer;
  // "claude-max" names the member's own subscriptions, whichever of them served the call.
  out.provider = "claude-max";
  out.degraded = !verdict.clean;
  out.safety_flags = std::move(verdict.flags);
  if (!verdict.clean) out.reason = "safety_flag";
  return out;
}

}  // namespace velmoria::commands::health
