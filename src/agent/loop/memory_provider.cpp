/*
 * Clears the units of a retrieval reply that still need an edge scan: scan them, attest the
 * verdicts, read again, and repeat until a reply lists none or kEdgeScanAttempts scans are spent.
 * The provider method maps failures to grounding errors and ends in snippets, while the free
 * function hands back the reply itself or an IPC error. In both, one flagged unit fails the whole
 * read, and a single refused attestation is tolerated if nothing was flagged.
 */
#include "agent/loop/memory_provider.h"

#include <algorithm>

namespace velmoria::agent {

namespace {

constexpr std::string_view kNotConverged =
    "the injection scan on your Claude Max did not converge. Your corpus could not be attested. Try again in a "
    "moment.";
constexpr std::string_view kScanStopped =
    "the brain read stopped waiting for this scan, so its verdicts were not attested";
constexpr std::string_view kUnitNotScanned = "edge scan aborted before this unit was scanned";
constexpr std::string_view kFlagged =
    "part of this content was flagged by the injection scan on your Claude Max, so none of it was used";
// Both functions compare an incoming error with this exact text, so rewording it here alone would
// make such an error pass for a failure of the subscription.
constexpr std::string_view kNoUsableVerdict = "The safety scan returned no usable verdict. Please retry.";

}  // namespace

Expected<std::vector<GroundedSnippet>, GroundingError> MemoryProvider::ground_under(const std::string&,
                                                                                   const GroundingLease& lease) {
  auto first = reads_->first_read();
  if (!first) return std::unexpected(std::move(first).error());
  retrieval::RetrievalResponse reply = std::move(*first);

  // Without the credential, or with the subscription unavailable, listed units stay unscanned and
  // the first reply goes to snippets_from as it is.
  if (credential_held_ && !subscription_unavailable_ && !reply.needs_edge_scan.empty()) {
    bool subscription_refused = false;
    bool refusal_tolerated = false;
    auto attempts = [&]() -> Expected<void, IpcError> {
      for (int attempt = 0; !reply.needs_edge_scan.empty(); ++attempt) {
        // Reached only while units remain, so the reply read after the third scan still succeeds
        // if it lists none.
        if (attempt == kEdgeScanAttempts) return std::unexpected(IpcError::runtime(std::string(kNotConverged)));
        if (lease.on_units) lease.on_units(reply.needs_edge_scan.size());
        auto scan = reads_->scan(reply.needs_edge_scan, lease);
        subscription_refused = scan.subscription_refused;
        // Once the wait has ended the verdicts are dropped before attestation, and the handler
        // below reports the deadline.
        if (lease.stopped()) return std::unexpected(IpcError::runtime(std::string(kScanStopped)));
        std::vector<std::pair<std::string, std::string>> pairs;
        bool flagged = false;
        for (std::size_t i = 0; i < reply.needs_edge_scan.size(); ++i) {
          // A verdict list shorter than the unit list is treated like an empty entry, so no batch
          // is attested with a gap in it.
          if (i >= scan.verdicts.size() || !scan.verdicts[i])
            return std::unexpected(IpcError::runtime(std::string(kUnitNotScanned)));
          if (!*scan.verdicts[i]) return std::unexpected(scan.verdicts[i]->error());
          flagged = flagged || **scan.verdicts[i] == "flagged";
          pairs.emplace_back(reply.needs_edge_scan[i].content_hash, **scan.verdicts[i]);
        }
        auto attested = reads_->attest(pairs);
        if (!attested && attested.error().kind() != IpcError::Kind::EdgeAttestationRefused)
          return std::unexpected(std::move(attested).error());
        // A flagged unit spoils the whole read, attested or not.
        if (flagged) return std::unexpected(IpcError::runtime(std::string(kFlagged)));
        if (!attested) {
          // The first refusal leads to a fresh read and, if units remain, a new scan; a second one
          // in a later pass is final.
          if (refusal_tolerated) return std::unexpected(std::move(attested).error());
          refusal_tolerated = true;
        }
        // Cleared before the read so that a failing read is not blamed on the subscription.
        subscription_refused = false;
        auto again = reads_->read_again();
        if (!again) return std::unexpected(std::move(again).error());
        reply = std::move(*again);
      }
      return {};
    };
    if (auto done = attempts(); !done) {
      const IpcError& error = done.error();
      // Tested first, because an error that surfaces after the stop counts as a missed deadline
      // whatever its own cause.
      if (lease.stopped()) return std::unexpected(GroundingError{error.display(), std::nullopt, SkipReason::deadline});
      if (subscription_refused && error != IpcError::sentence(IpcError::Kind::Runtime, std::string(kNoUsableVerdict)))
        return std::unexpected(GroundingError{error.display(), std::nullopt, SkipReason::edge_scan_max_refused});
      return std::unexpected(GroundingError::from_ipc(error));
    }
    // The loop has emptied the unit list, so a reason that still asks for a scan contradicts the
    // reply.
    if (reply.reason == "needs_edge_scan")
      return std::unexpected(
          GroundingError{"runtime reported a pending edge scan with no units", std::nullopt, SkipReason::unrecognized});
  }
  return snippets_from(reply);
}

Expected<retrieval::RetrievalResponse, IpcError> fetch_clean_sources(SourceCalls& calls, const GroundingLease& lease) {
  std::atomic<bool> scan_failed{false};
  auto body = [&]() -> Expected<retrieval::RetrievalResponse, IpcError> {
    scan_failed = false;
    auto reply = TRY(calls.read());
    bool refusal_seen = false;
    for (int passes = 0;; ++passes) {
      if (reply.needs_edge_scan.empty()) return reply;
      if (passes == kEdgeScanAttempts) return std::unexpected(IpcError::runtime(std::string(kNotConverged)));
      if (lease.on_units) lease.on_units(reply.needs_edge_scan.size());
      auto pairs = TRY(calls.scan(reply.needs_edge_scan, lease, scan_failed));
      const bool flagged =
          std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.second == "flagged"; });
      scan_failed = false;
      auto attested = calls.attest(pairs);
      if (!attested) {
        if (attested.error().kind() != IpcError::Kind::EdgeAttestationRefused)
          return std::unexpected(std::move(attested).error());
        // A flagged unit outranks the tolerance for one refusal, which would otherwise lead to
        // another read.
        if (flagged) return std::unexpected(IpcError::runtime(std::string(kFlagged)));
        if (refusal_seen) return std::unexpected(std::move(attested).error());
        refusal_seen = true;
      } else if (flagged) {
        return std::unexpected(IpcError::runtime(std::string(kFlagged)));
      }
      scan_failed = false;
      reply = TRY(calls.read());
    }
  };
  auto result = body();
  // Only an error of the scan step itself can find the flag still set.
  if (!result && scan_failed && result.error() != IpcError::sentence(IpcError::Kind::Runtime, std::string(kNoUsableVerdict)))
    return std::unexpected(
        IpcError::runtime("The injection scan on your Claude Max failed: " + result.error().display()));
  return result;
}

}  // namespace velmoria::agent
