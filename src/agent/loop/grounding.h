// Pre-turn grounding: before the first turn, ask the organisation's or the member's brain for
// material relevant to the task. Providers run one at a time, each on a detached thread under a
// deadline drawn from a shared budget; the relevant snippets become one seed entry, and exactly one
// "grounding" step reports what happened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/loop/fencing.h"
#include "agent/runs/step.h"
#include "core/context.h"
#include "ipc/ipc_error.h"
#include "retrieval/records.h"
#include "router_invoke/authorizer.h"

namespace velmoria::agent {

struct GroundedSnippet {
  std::string title;
  std::string text;
  std::string provenance;
  std::string label;
  double score = 0;
  bool operator==(const GroundedSnippet&) const = default;
};

struct GroundingError {
  std::string sentence;
  std::optional<std::uint16_t> http_status;
  SkipReason reason = SkipReason::unrecognized;

  const std::string& display() const { return sentence; }
  static GroundingError from_ipc(const IpcError& error);
  bool operator==(const GroundingError&) const = default;
};

// What a provider's scan runs under: a stop flag it must honour (set once the wait ended) and a
// callback announcing how many scan units it is about to scan.
struct GroundingLease {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::size_t units)> on_units;
  bool stopped() const { return stop->load(std::memory_order_acquire); }
};

class GroundingProvider {
 public:
  virtual ~GroundingProvider() = default;
  virtual Expected<std::vector<GroundedSnippet>, GroundingError> ground_under(const std::string& query,
                                                                             const GroundingLease& lease) = 0;
  virtual std::chrono::milliseconds max_deadline() const = 0;
};

inline constexpr std::chrono::seconds kCompanyGroundingDeadline{55};
inline constexpr double kRelevanceFloor = 0.5;
inline constexpr std::size_t kSeedSnippets = 4;
inline constexpr std::size_t kSeedBudget = 3999;
inline constexpr std::string_view kSeedHeader = "Retrieved automatically from the user's memory before this task:\n";

// The wait a provider earns by announcing scan units: 10 s + 9 s per started three units, at
// least 55 s and at most 120 s in all.
std::chrono::milliseconds scan_unit_wait(std::uint64_t total_units);

// The text when it fits the cap, else its longest prefix of at most cap - 3 bytes on a character
// edge followed by "…".
std::string cap_for_ui(std::string_view text, std::size_t cap);

SkipReason skip_reason_for_runtime_reason(std::string_view code);
SkipReason refusal_for_status(std::uint16_t status, std::string_view body);
bool is_not_a_refusal(std::string_view code);

Expected<std::vector<GroundedSnippet>, GroundingError> snippets_from(const retrieval::RetrievalResponse& reply);

// The company-source reader of a run: its tenant, the run's machine-subscription authorizer and
// the fetch the run command installs (which does its own edge scan and attestation).
struct CompanySources {
  using Fetch = std::function<Expected<retrieval::RetrievalResponse, IpcError>(
      const CompanySources& sources, const std::string& query, std::uint32_t max_citations, const GroundingLease& lease)>;
  std::string tenant_id;
  router_invoke::RunAuthorizer authorizer;
  Fetch fetch;
  // The member's linked Claude account the run is pinned to; the edge scans run on it.
  std::optional<std::string> account_id;

  Expected<retrieval::RetrievalResponse, IpcError> read_under(const std::string& query, std::uint32_t max_citations,
                                                              const GroundingLease& lease) const;
  // The reply must echo this tenant and query, with edge-scan units only where allowed.
  static Expected<void, IpcError> validate_envelope(std::string_view tenant_id,
                                                    const retrieval::RetrievalResponse& reply, std::string_view query,
                                                    bool edge_scans_allowed);
};

class CompanyProvider final : public GroundingProvider {
 public:
  CompanyProvider(CompanySources sources, std::uint32_t max_citations)
      : sources_(std::move(sources)), max_citations_(max_citations) {}
  Expected<std::vector<GroundedSnippet>, GroundingError> ground_under(const std::string& query,
                                                                     const GroundingLease& lease) override;
  std::chrono::milliseconds max_deadline() const override { return kCompanyGroundingDeadline; }

 private:
  CompanySources sources_;
  std::uint32_t max_citations_;
};

// Nothing (no seed), the seed entry, or the refusal a required grounding ends the run with.
struct GroundingRefusal {
  SkipReason reason;
};
using GroundingOutcome = std::variant<std::monostate, ScratchpadEntry, GroundingRefusal>;

// Where the log lines go (standard error and the application log by default).
using GroundingLog = std::function<void(std::string_view line)>;

// Deadlines and latency are read on `clock`; the wait looks at it again every kGroundingRecheck, so
// a clock moved by hand ends a wait as promptly as the real one.
inline constexpr std::chrono::milliseconds kGroundingRecheck{20};
GroundingOutcome seed_grounding_required(std::vector<std::shared_ptr<GroundingProvider>> providers,
                                         const std::string& query, PersonalLayer personal_layer, StepSink& sink,
                                         bool required, const GroundingLog& log = nullptr,
                                         const Clock& clock = Context::process().clock());

}  // namespace velmoria::agent
