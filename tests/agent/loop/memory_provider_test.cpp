// The memory provider's edge-scan attempts against scripted runtime and scanner calls.
#include <gtest/gtest.h>

#include <deque>

#include "agent/loop/memory_provider.h"

namespace velmoria::agent {
namespace {

retrieval::RetrievalResponse with_units(std::size_t n) {
  retrieval::RetrievalResponse r;
  r.reason = "needs_edge_scan";
  for (std::size_t i = 0; i < n; ++i) r.needs_edge_scan.push_back({"u" + std::to_string(i), "h" + std::to_string(i), "text"});
  return r;
}
retrieval::RetrievalResponse clean() {
  retrieval::RetrievalResponse r;
  r.citations.push_back({"c", "notes", "notes/a.md", "2026-01-01", "passage", 0.9});
  return r;
}

class ScriptedReads final : public MemoryReads {
 public:
  Expected<retrieval::RetrievalResponse, GroundingError> first;
  std::deque<Expected<retrieval::RetrievalResponse, IpcError>> rereads;
  std::deque<std::string> verdicts;  // one per scan call: the verdict every unit gets
  std::deque<Expected<void, IpcError>> attests;
  bool refuse_subscription = false;
  int scans = 0;
  std::vector<std::size_t> announced;

  explicit ScriptedReads(Expected<retrieval::RetrievalResponse, GroundingError> f) : first(std::move(f)) {}
  Expected<retrieval::RetrievalResponse, GroundingError> first_read() override { return first; }
  Expected<retrieval::RetrievalResponse, IpcError> read_again() override {
    auto next = rereads.front();
    rereads.pop_front();
    return next;
  }
  Scan scan(const std::vector<retrieval::EdgeScanUnit>& units, const GroundingLease&) override {
    ++scans;
    Scan out;
    const std::string verdict = verdicts.empty() ? "clean" : verdicts.front();
    if (!verdicts.empty()) verdicts.pop_front();
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (verdict == "error") out.verdicts.push_back(Expected<std::string, IpcError>(std::unexpected(IpcError::runtime("scanner down"))));
      else out.verdicts.push_back(Expected<std::string, IpcError>(verdict));
    }
    out.subscription_refused = refuse_subscription;
    return out;
  }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>&) override {
    if (attests.empty()) return {};
    auto next = attests.front();
    attests.pop_front();
    return next;
  }
};

TEST(MemoryProvider, AttemptsTable) {
  const auto refused = Expected<void, IpcError>(std::unexpected(IpcError::edge_attestation_refused("stale proof")));
  struct Case {
    std::string name;
    std::shared_ptr<ScriptedReads> reads;
    bool credential = true;
    bool unavailable = false;
    std::optional<SkipReason> failure;  // none: snippets
    int scans;
  };
  auto make = [](auto first) { return std::make_shared<ScriptedReads>(first); };
  std::vector<Case> cases;
  {
    auto r = make(with_units(2));
    r->rereads = {clean()};
    cases.push_back({"scan, attest, read again", r, true, false, std::nullopt, 1});
  }
  cases.push_back({"no credential: no scan", make(with_units(2)), false, false, SkipReason::edge_scan_unavailable, 0});
  cases.push_back({"subscription unavailable: no scan", make(with_units(1)), true, true,
                   SkipReason::edge_scan_unavailable, 0});
  {
    auto r = make(with_units(1));
    r->rereads = {with_units(1), with_units(1), with_units(1)};
    cases.push_back({"never converges", r, true, false, SkipReason::unrecognized, 3});
  }
  {
    auto r = make(with_units(1));
    r->attests = {refused};
    r->rereads = {clean()};
    cases.push_back({"one refused attestation is tolerated", r, true, false, std::nullopt, 1});
  }
  {
    auto r = make(with_units(1));
    r->attests = {refused, refused};
    r->rereads = {with_units(1), clean()};
    cases.push_back({"a second refusal fails", r, true, false, SkipReason::unrecognized, 2});
  }
  {
    auto r = make(with_units(1));
    r->verdicts = {"flagged"};
    cases.push_back({"flagged content spoils the read", r, true, false, SkipReason::safety_held, 1});
  }
  {
    auto r = make(with_units(1));
    r->verdicts = {"error"};
    r->refuse_subscription = true;
    cases.push_back({"the subscription refused", r, true, false, SkipReason::edge_scan_max_refused, 1});
  }
  cases.push_back({"missing bearer", make(Expected<retrieval::RetrievalResponse, GroundingError>(std::unexpected(
                                         GroundingError{"no token", std::nullopt, SkipReason::credential_missing}))),
                   true, false, SkipReason::credential_missing, 0});
  for (const auto& c : cases) {
    MemoryProvider provider(c.reads, c.credential, c.unavailable);
    GroundingLease lease;
    std::vector<std::size_t> announced;
    lease.on_units = [&](std::size_t n) { announced.push_back(n); };
    const auto got = provider.ground_under("q", lease);
    if (c.failure) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().reason, *c.failure) << c.name << ": " << got.error().sentence;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().sentence;
      EXPECT_EQ(got->size(), 1u) << c.name;
    }
    EXPECT_EQ(c.reads->scans, c.scans) << c.name;
    EXPECT_EQ(announced.size(), static_cast<std::size_t>(c.scans)) << c.name;
  }
  EXPECT_EQ(MemoryProvider(cases[0].reads, true, true).max_deadline(), std::chrono::seconds(6));
  EXPECT_EQ(MemoryProvider(cases[0].reads, true, false).max_deadline(), std::chrono::seconds(55));
}

TEST(MemoryProvider, AStoppedLeaseReadsAsDeadline) {
  auto reads = std::make_shared<ScriptedReads>(with_units(1));
  MemoryProvider provider(reads, true, false);
  GroundingLease lease;
  lease.stop->store(true);
  const auto got = provider.ground_under("q", lease);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().reason, SkipReason::deadline);
  EXPECT_EQ(got.error().sentence,
            IpcError::runtime("the brain read stopped waiting for this scan, so its verdicts were not attested").display());
}

}  // namespace
}  // namespace velmoria::agent
