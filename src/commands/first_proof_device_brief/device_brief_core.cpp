/*
 * Runs the probes one after another and settles what their results amount to. Each probe fetches
 * sources until no unit awaits a scan, has an answer written, judged and classified through the
 * given model call, and ends as an observation, a skip, a finished outcome or an error.
 * Observations and skips let the loop go on; the other two end the run at once, and observations
 * gathered so far are then not submitted. State is local to a run, and outside effects go through
 * DeviceBriefCalls.
 */
#include "commands/first_proof_device_brief/device_brief_core.h"

#include <variant>

#include <fmt/format.h>

#include "commands/retrieval/faithfulness_judge.h"
#include "commands/retrieval/retrieval_on_max.h"
#include "commands/retrieval/retrieval_writing.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::first_proof_device_brief {

namespace {

namespace fj = faithfulness_judge;
using retrieval::RetrievalResponse;

// For a reply whose reason still asks for a scan although its unit list is empty, which leaves
// sources_round nothing to work on.
constexpr std::string_view kPendingScan = "runtime reported a pending edge scan with no units";

// The counts stay 0 and state stays null, as befits a run that posted no observations.
DeviceBriefOutcome blocked(std::string code) {
  DeviceBriefOutcome out;
  out.blocked = std::move(code);
  return out;
}

// Counts characters, not bytes: the prefix is shorter than the text exactly when the text runs
// past the limit.
bool longer_than(std::string_view text, std::size_t chars) { return text::utf8_prefix_chars(text, chars).size() != text.size(); }

// One probe's sources with every unit the runtime named scanned and attested.
Expected<RetrievalResponse, IpcError> sources_round(const DeviceBriefCalls& calls, std::uint32_t probe) {
  const auto lease = edge_scan::ScanLease::unbounded();
  auto reply = TRY(calls.fetch(probe));
  bool refusal_passed_over = false;
  // Each pass scans the named units, attests the verdicts and fetches again, since only a new
  // reply shows whether units remain.
  for (std::size_t round = 0; !reply.needs_edge_scan.empty(); ++round) {
    // Checked before scanning, so kMaxScanRounds passes are allowed, with one more fetch than
    // passes.
    if (round == kMaxScanRounds) return std::unexpected(IpcError::runtime(std::string(kScanDidNotConverge)));
    auto pairs = TRY(edge_scan::scan_units_on_max(lease, reply.needs_edge_scan, calls.scan_unit));
    bool flagged = false;
    for (const auto& pair : pairs) flagged = flagged || pair.second == edge_scan::kFlagged;
    auto attested = calls.attest(pairs);
    const bool refused = !attested && attested.error().kind() == IpcError::Kind::EdgeAttestationRefused;
    // Tested after the attestation call, so flagged verdicts are sent to the runtime before the
    // probe is given up. Any attestation error other than a refusal takes precedence over the
    // flag.
    if ((attested || refused) && flagged) return std::unexpected(IpcError::runtime(std::string(writing::kFlaggedContent)));
    if (!attested) {
      // One refusal per probe is passed over and answered with a fresh fetch; a second one, even
      // in a later pass, is returned as the error.
      if (!refused || refusal_passed_over) return std::unexpected(std::move(attested).error());
      refusal_passed_over = true;
    }
    reply = TRY(calls.fetch(probe));
  }
  return reply;
}

// What a failed round comes to: a skip, or the end of the run (an outcome or an error).
using RoundEnd = std::variant<ProbeSkip, DeviceBriefOutcome, IpcError>;

// Decides whether a failure concerns one probe or the whole run. Refused access would meet the
// next probe too, so it ends the run; unrecognised failures cost just this probe.
RoundEnd classify_round_error(IpcError error) {
  switch (error.kind()) {
    case IpcError::Kind::PersonalAccess:
    case IpcError::Kind::BearerRejected: return blocked("channel_refused");
    case IpcError::Kind::ScopeAccess: return error;
    case IpcError::Kind::Runtime: {
      const std::string message = error.without_kind_prefix();
      // Compared whole, so it relies on the kind prefix having been removed; the codes below are
      // searched for anywhere in the message.
      if (message == writing::kFlaggedContent) return ProbeSkip::NoSources;
      if (message.find("first_proof_probe_not_ready:") != std::string::npos) return blocked("not_ready");
      if (message.find("first_proof_probe_ineligible:") != std::string::npos) return blocked("ineligible");
      if (message.find("first_proof_probe_refused:") != std::string::npos) return blocked("channel_refused");
      return ProbeSkip::GroundingFailed;
    }
    default: return ProbeSkip::GroundingFailed;
  }
}

// The answer's final verdict after at most two judge rounds: kept, or the skip it comes to.
std::optional<ProbeSkip> judged(const DeviceBriefCalls& calls, const RetrievalResponse& reply, std::string_view answer) {
  std::vector<fj::JudgeChunk> chunks;
  for (const auto& chunk : reply.retrieved_context)
    chunks.push_back({.source_uri = chunk.source_uri, .snippet = chunk.snippet, .body = chunk.body});
  // A failed model call becomes nullopt, so the judge deals with the gap instead of the error
  // ending the run.
  const fj::JudgeCall judge = [&](std::string_view system, std::string_view user,
                                  std::string_view model) -> std::optional<std::string> {
    auto text = calls.model(system, user, model);
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  const std::string mode = reply.faithfulness_mode.value_or("flag");
  auto first = fj::judge_answer(answer, chunks, judge);
  std::string verdict = first.verdict;
  // The second round is paid for only when the first would withhold the answer, and its verdict
  // then replaces the first.
  if (fj::should_withhold(first, mode)) {
    auto second = fj::judge_answer(answer, chunks, judge);
    if (fj::should_withhold(second, mode))
      return first.verdict == fj::kVerdictUnverified || second.verdict == fj::kVerdictUnverified
                 ? ProbeSkip::MaxCallFailed
                 : ProbeSkip::Unfaithful;
    verdict = second.verdict;
  }
  // Stricter than the mode: an answer it would let through is still dropped unless the verdict is
  // supported.
  if (verdict == fj::kVerdictSupported) return std::nullopt;
  return verdict == fj::kVerdictUnverified ? ProbeSkip::MaxCallFailed : ProbeSkip::Unfaithful;
}

using ProbeEnd = std::variant<DeviceBriefObservation, ProbeSkip, DeviceBriefOutcome, IpcError>;

ProbeEnd run_probe(const DeviceBriefCalls& calls, std::uint32_t probe) {
  auto reply = sources_round(calls, probe);
  // The visit widens the three possible round ends to the four a probe can have.
  if (!reply) return std::visit([](auto&& end) -> ProbeEnd { return end; }, classify_round_error(std::move(reply).error()));
  if (reply->reason == "needs_edge_scan") return IpcError::runtime(std::string(kPendingScan));
  if (reply->retrieved_context.empty()) return ProbeSkip::NoSources;
  if (!reply->synthesis_prompt) return ProbeSkip::SynthesisNotDeferred;
  // Ends the run rather than the probe, and before any model call is spent on this probe.
  if (!reply->sensitivity_prompt) return blocked("sensitivity_prompt_unavailable");
  auto answer = calls.model(reply->synthesis_prompt->system, reply->synthesis_prompt->user, std::nullopt);
  if (!answer) return ProbeSkip::MaxCallFailed;
  if (auto skip = judged(calls, *reply, *answer)) return *skip;
  const std::string text(text::trim_unicode_whitespace(*answer));
  // Measured after trimming, so an answer of whitespace alone counts as empty. Exactly 2000
  // characters pass and 2001 do not.
  if (text.empty() || longer_than(text, kMaxObservationChars)) return ProbeSkip::OutOfBounds;
  DeviceBriefObservation observation;
  observation.probe_index = probe;
  for (const auto& chunk : reply->retrieved_context) {
    // With 25 chunks retrieved, the first 20 ids are kept in the order received.
    if (observation.chunk_ids.size() == kChunkIdsPerObservation) break;
    observation.chunk_ids.push_back(chunk.chunk_id);
  }
  // The prompt brings its own input limit: with a limit of 1000, a text of 1500 characters passes
  // the check above and is skipped here, not shortened.
  if (longer_than(text, reply->sensitivity_prompt->max_input_chars)) return ProbeSkip::OutOfBounds;
  auto classified = calls.model(reply->sensitivity_prompt->system, text, kClassifierModel);
  if (!classified) return ProbeSkip::MaxCallFailed;
  const std::string output(text::trim_unicode_whitespace(*classified));
  if (output.empty() || longer_than(output, kMaxClassifierChars)) return ProbeSkip::OutOfBounds;
  observation.text = text;
  // Can be set outright, because judged lets nothing but a supported answer get this far.
  observation.verdict = std::string(fj::kVerdictSupported);
  observation.sensitivity_output = output;
  return observation;
}

}  // namespace

std::string_view probe_skip_name(ProbeSkip skip) {
  switch (skip) {
    case ProbeSkip::NoSources: return "NoSources";
    case ProbeSkip::SynthesisNotDeferred: return "SynthesisNotDeferred";
    case ProbeSkip::GroundingFailed: return "GroundingFailed";
    case ProbeSkip::MaxCallFailed: return "MaxCallFailed";
    case ProbeSkip::Unfaithful: return "Unfaithful";
    case ProbeSkip::OutOfBounds: return "OutOfBounds";
  }
  // Reached only by a value outside the enumerators.
  return "Unknown";
}

Expected<DeviceBriefOutcome, IpcError> device_brief_core(const DeviceBriefCalls& calls) {
  std::vector<DeviceBriefObservation> observations;
  std::vector<std::pair<std::uint32_t, ProbeSkip>> skips;
  // Stops early once enough is gathered: if probes 0, 2 and 3 give observations, 4 to 7 are not
  // run.
  for (std::uint32_t probe = 0; probe < kProbeCount && observations.size() < kMaxObservations; ++probe) {
    auto end = run_probe(calls, probe);
    if (auto* observation = std::get_if<DeviceBriefObservation>(&end)) observations.push_back(std::move(*observation));
    else if (auto* skip = std::get_if<ProbeSkip>(&end)) skips.emplace_back(probe, *skip);
    else if (auto* outcome = std::get_if<DeviceBriefOutcome>(&end)) return std::move(*outcome);
    else return std::unexpected(std::get<IpcError>(std::move(end)));
  }
  if (!observations.empty()) {
    // A failed submission is returned as an error, unlike a failed settle.
    auto reply = TRY(calls.submit(observations, false));
    DeviceBriefOutcome out;
    out.submitted_count = static_cast<std::uint32_t>(observations.size());
    out.accepted_count = reply.accepted_count;
    out.state = std::move(reply.state);
    out.partial = reply.partial;
    return out;
  }
  std::string listed;
  bool unreached = false;
  for (const auto& [probe, skip] : skips) {
    if (!listed.empty()) listed += ' ';
    // Two skips read, for instance, "0:NoSources 1:GroundingFailed".
    listed += fmt::format("{}:{}", probe, probe_skip_name(skip));
    unreached = unreached || skip == ProbeSkip::GroundingFailed || skip == ProbeSkip::MaxCallFailed;
  }
  calls.log(fmt::format("first_proof_device_brief: no observations to submit; {} probe(s) skipped [{}]", skips.size(),
                        listed));
  // A single probe that failed on grounding or a model call is enough. Returning here leaves out
  // the settle, so the attempt is not reported as a completed empty run.
  if (unreached) return blocked("no_probe_completed");
  // The settle only records the spent attempt; its failure changes nothing the member can act on.
  auto settled = calls.submit({}, true);
  // Needs an explicit true: a failed call, an absent field and false all fall through to
  // no_observations.
  if (settled && settled->attempt_recorded == std::optional<bool>(true)) return blocked("no_observations_recorded");
  return blocked("no_observations");
}

}  // namespace velmoria::commands::first_proof_device_brief
