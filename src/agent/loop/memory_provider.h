// Grounding in a tenant's brain through the runtime's source retrieval. When the runtime cannot
// vouch for some passages (the reply lists units needing an edge scan) and the member's personal
// credential and own subscription are at hand, the units are scanned on that subscription, the
// verdicts attested and the sources read again, for at most three attempts.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/loop/grounding.h"

namespace velmoria::agent {

inline constexpr std::chrono::seconds kMemoryDeadline{55};
inline constexpr std::chrono::seconds kMemoryDeadlineWithoutSubscription{6};
inline constexpr int kEdgeScanAttempts = 3;

// The runtime and scanner calls of one read, wired by the run to the retrieval desk's edge scan
// and attestation.
class MemoryReads {
 public:
  virtual ~MemoryReads() = default;
  // Bearer, base URL, then the sources read: a missing bearer is its own GroundingError
  // ("credential_missing"), the rest are the calls' errors.
  virtual Expected<retrieval::RetrievalResponse, GroundingError> first_read() = 0;
  virtual Expected<retrieval::RetrievalResponse, IpcError> read_again() = 0;
  struct Scan {
    // One entry per unit in order; none: the unit was never scanned.
    std::vector<std::optional<Expected<std::string, IpcError>>> verdicts;
    bool subscription_refused = false;  // a call on the member's subscription itself failed
  };
  virtual Scan scan(const std::vector<retrieval::EdgeScanUnit>& units, const GroundingLease& lease) = 0;
  // The (content hash, verdict) pairs; the edge-attestation-refused kind when the runtime refused.
  virtual Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>& pairs) = 0;
};

class MemoryProvider final : public GroundingProvider {
 public:
  MemoryProvider(std::shared_ptr<MemoryReads> reads, bool credential_held, bool subscription_unavailable)
      : reads_(std::move(reads)), credential_held_(credential_held), subscription_unavailable_(subscription_unavailable) {}
  Expected<std::vector<GroundedSnippet>, GroundingError> ground_under(const std::string& query,
                                                                     const GroundingLease& lease) override;
  std::chrono::milliseconds max_deadline() const override {
    return subscription_unavailable_ ? kMemoryDeadlineWithoutSubscription : kMemoryDeadline;
  }

 private:
  std::shared_ptr<MemoryReads> reads_;
  bool credential_held_;
  bool subscription_unavailable_;
};

// The runtime and scanner calls of a company-sources fetch, wired by the run to the retrieval desk.
class SourceCalls {
 public:
  virtual ~SourceCalls() = default;
  // One read: the authorizer, the bearer, the sources request and the envelope check (edge-scan
  // units allowed).
  virtual Expected<retrieval::RetrievalResponse, IpcError> read() = 0;
  // The (content hash, verdict) pairs of every unit, or the batch's error; a failed scan call on the
  // member's subscription sets `scan_failed`.
  virtual Expected<std::vector<std::pair<std::string, std::string>>, IpcError> scan(
      const std::vector<retrieval::EdgeScanUnit>& units, const GroundingLease& lease, std::atomic<bool>& scan_failed) = 0;
  // The bearer again, then the attestation of every pair.
  virtual Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>& pairs) = 0;
};

// The company sources of one query, scanned and attested until the reply lists no units (at most
// three passes); an error when nothing of it may be used.
Expected<retrieval::RetrievalResponse, IpcError> fetch_clean_sources(SourceCalls& calls, const GroundingLease& lease);

}  // namespace velmoria::agent
