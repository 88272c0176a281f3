// The memory provider's edge-scan attempts against scripted runtime and scanner calls.
#include <gtest/gtest.h>

#include <deque>

#include "agent/loop/memory_provider.h"

namespace velmoria::agent {
namespace {

// Runs MemoryProvider::ground_under and fetch_clean_sources against fakes that replay queued
// answers for reads, scans and attestations. A response listing units calls for another round of
// scan, attest and read, while one that holds only a citation ends the rounds with success. Table
// rows load the queues, ground once under a lease, then compare the result or error and the number
// of calls made. The queues are used up from the front: a row must queue a reply for every later
// read it causes, whereas an empty verdict or attestation queue stands for clean and accepted.
retrieval::RetrievalResponse with_units(std::size_t n) {
  retrieval::RetrievalResponse r;
  r.reason = "needs_edge_scan";
  for (std::size_t i = 0; i < n; ++i) r.needs_edge_scan.push_back({"u" + std::to_string(i), "h" + std::to_string(i), "text"});
  return r;
}
// Lists no units, so nothing is left to scan. Its single citation is why a successful grounding is
// expected to give exactly one snippet.
retrieval::RetrievalResponse clean() {
  retrieval::RetrievalResponse r;
  r.citations.push_back({"c", "notes", "notes/a.md", "2026-01-01", "passage", 0.9});
  return r;
}

// The first read is fixed and can be repeated, while rereads, verdicts and attestations are
// consumed one per call.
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
    // Needs a queued reply, since front() on an empty deque is undefined. The copy is taken before
    // pop_front() destroys the element.
    auto next = rereads.front();
    rereads.pop_front();
    return next;
  }
  Scan scan(const std::vector<retrieval::EdgeScanUnit>& units, const GroundingLease&) override {
    ++scans;
    Scan out;
    // One queue entry covers a whole scan call, not one unit, so two units under "flagged" are
    // both flagged.
    const std::string verdict = verdicts.empty() ? "clean" : verdicts.front();
    if (!verdicts.empty()) verdicts.pop_front();
    for (std::size_t i = 0; i < units.size(); ++i) {
      // "error" becomes a failed Expected for the unit and never reaches the provider as a verdict
      // string.
      if (verdict == "error") out.verdicts.push_back(Expected<std::string, IpcError>(std::unexpected(IpcError::runtime("scanner down"))));
      else out.verdicts.push_back(Expected<std::string, IpcError>(verdict));
    }
    out.subscription_refused = refuse_subscription;
    return out;
  }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>&) override {
    // An empty Expected<void, IpcError> is a success, so rows that queue nothing have their
    // attestations accepted.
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
    // Also the expected number of on_units calls, because the hook must fire once per scan.
    int scans;
  };
  // Generic, so that it takes either a plain response or an Expected holding an error; both
  // convert to the constructor's parameter.
  auto make = [](auto first) { return std::make_shared<ScriptedReads>(first); };
  std::vector<Case> cases;
  {
    auto r = make(with_units(2));
    r->rereads = {clean()};
    cases.push_back({"scan, attest, read again", r, true, false, std::nullopt, 1});
  }
  // Units are waiting, yet the expected count of 0 means the provider must give up before calling
  // the scanner or the on_units hook.
  cases.push_back({"no credential: no scan", make(with_units(2)), false, false, SkipReason::edge_scan_unavailable, 0});
  cases.push_back({"subscription unavailable: no scan", make(with_units(1)), true, true,
                   SkipReason::edge_scan_unavailable, 0});
  {
    auto r = make(with_units(1));
    // Enough replies for a reread after each of the three scans. All of them still list a unit, so
    // the provider has to stop by its own limit.
    r->rereads = {with_units(1), with_units(1), with_units(1)};
    cases.push_back({"never converges", r, true, false, SkipReason::unrecognized, 3});
  }
  {
    auto r = make(with_units(1));
    // The only attestation is refused, but the reread after it comes back clean, so the run
    // succeeds with a single scan.
    r->attests = {refused};
    r->rereads = {clean()};
    cases.push_back({"one refused attestation is tolerated", r, true, false, std::nullopt, 1});
  }
  {
    auto r = make(with_units(1));
    // Scan 1 is refused, the reread still lists a unit, and scan 2 is refused as well. The clean
    // reply left in the queue would turn the row into a success if the second refusal were
    // tolerated too.
    r->attests = {refused, refused};
    r->rereads = {with_units(1), clean()};
    cases.push_back({"a second refusal fails", r, true, false, SkipReason::unrecognized, 2});
  }
  {
    auto r = make(with_units(1));
    // No reread is queued, because a flagged unit must end the run after its one scan.
    r->verdicts = {"flagged"};
    cases.push_back({"flagged content spoils the read", r, true, false, SkipReason::safety_held, 1});
  }
  {
    auto r = make(with_units(1));
    // The failed verdict comes with the refusal flag, and the expected reason must name the
    // refusal, not a general scan failure.
    r->verdicts = {"error"};
    r->refuse_subscription = true;
    cases.push_back({"the subscription refused", r, true, false, SkipReason::edge_scan_max_refused, 1});
  }
  // The first read itself fails, and the reason it carries must come out of ground_under
  // unchanged.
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
      // ASSERT leaves the whole test on failure, which keeps error() from being read on a success
      // but also skips the remaining rows.
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().reason, *c.failure) << c.name << ": " << got.error().sentence;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().sentence;
      EXPECT_EQ(got->size(), 1u) << c.name;
    }
    EXPECT_EQ(c.reads->scans, c.scans) << c.name;
    EXPECT_EQ(announced.size(), static_cast<std::size_t>(c.scans)) << c.name;
  }
  // The third argument marks the subscription as unavailable. With no scan possible the limit is 6
  // seconds; otherwise it is 55, leaving time for scans.
  EXPECT_EQ(MemoryProvider(cases[0].reads, true, true).max_deadline(), std::chrono::seconds(6));
  EXPECT_EQ(MemoryProvider(cases[0].reads, true, false).max_deadline(), std::chrono::seconds(55));
}

TEST(MemoryProvider, AStoppedLeaseReadsAsDeadline) {
  auto reads = std::make_shared<ScriptedReads>(with_units(1));
  MemoryProvider provider(reads, true, false);
  GroundingLease lease;
  // Set before grounding starts, so the stop is already visible at whatever point the provider
  // checks it. The unit in the first read matters: a clean one would need no scan to wait for.
  lease.stop->store(true);
  const auto got = provider.ground_under("q", lease);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().reason, SkipReason::deadline);
  EXPECT_EQ(got.error().sentence,
            IpcError::runtime("the brain read stopped waiting for this scan, so its verdicts were not attested").display());
}

}  // namespace
}  // namespace velmoria::agent

namespace velmoria::agent {
namespace {

// Unlike ScriptedReads, the first read and the later ones share one queue, and a scan gives either
// pairs for all units or one error for the call.
class ScriptedSources final : public SourceCalls {
 public:
  std::deque<retrieval::RetrievalResponse> replies;
  std::deque<std::string> passes;  // "clean", "flagged", "scan-fails", "no-verdict"
  std::deque<Expected<void, IpcError>> attests;
  int reads = 0, scans = 0, attestations = 0;
  Expected<retrieval::RetrievalResponse, IpcError> read() override {
    ++reads;
    auto next = replies.front();
    replies.pop_front();
    return next;
  }
  Expected<std::vector<std::pair<std::string, std::string>>, IpcError> scan(
      const std::vector<retrieval::EdgeScanUnit>& units, const GroundingLease&, std::atomic<bool>& failed) override {
    ++scans;
    const std::string pass = passes.empty() ? "clean" : passes.front();
    if (!passes.empty()) passes.pop_front();
    // This pass and "no-verdict" both set the flag and return a runtime error. Only the message
    // differs, so the table's wrapped and unwrapped errors depend on that text.
    if (pass == "scan-fails") {
      failed = true;
      return std::unexpected(IpcError::runtime("route refused"));
    }
    if (pass == "no-verdict") {
      failed = true;
      return std::unexpected(IpcError::runtime("The safety scan returned no usable verdict. Please retry."));
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A "flagged" pass marks only the first unit: three units give flagged, clean, clean. One bad
    // unit must therefore be enough to reject them all.
    for (std::size_t i = 0; i < units.size(); ++i)
      pairs.emplace_back(units[i].content_hash, pass == "flagged" && i == 0 ? "flagged" : "clean");
    return pairs;
  }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>&) override {
    // Counted before the queue is consulted, so refused attestations are included.
    ++attestations;
    if (attests.empty()) return {};
    auto next = attests.front();
    attests.pop_front();
    return next;
  }
};

TEST(CleanSources, PassesTable) {
  const auto refused = Expected<void, IpcError>(std::unexpected(IpcError::edge_attestation_refused("stale")));
  struct Case {
    std::string name;
    std::deque<retrieval::RetrievalResponse> replies;
    std::deque<std::string> passes;
    std::deque<Expected<void, IpcError>> attests;
    std::optional<std::string> error;  // the display text, or success
    int reads, scans, attestations;
  };
  // Three rounds are the limit: in "never converges", reads 1 to 3 are each followed by a scan and
  // an attestation, and read 4 still lists a unit, giving 4, 3, 3. Flagged verdicts are attested
  // before the run fails, hence 1, 1, 1, and the flagged error wins even when that attestation is
  // refused. A failed scan has nothing to attest and ends at 1, 1, 0.
  const Case cases[] = {
      {"no units: one read", {clean()}, {}, {}, std::nullopt, 1, 0, 0},
      {"one clean pass", {with_units(2), clean()}, {}, {}, std::nullopt, 2, 1, 1},
      {"never converges", {with_units(1), with_units(1), with_units(1), with_units(1)}, {}, {},
       IpcError::runtime("the injection scan on your Claude Max did not converge. Your corpus could not be attested. "
                         "Try again in a moment.")
           .display(),
       4, 3, 3},
      {"flagged after attesting", {with_units(3)}, {"flagged"}, {},
       IpcError::runtime("part of this content was flagged by the injection scan on your Claude Max, so none of it "
                         "was used")
           .display(),
       1, 1, 1},
      {"a refusal, then a new pass, then a second refusal", {with_units(1), with_units(1)}, {}, {refused, refused},
       refused.error().display(), 2, 2, 2},
      {"a refusal with a flagged unit is the flagged error", {with_units(2)}, {"flagged"}, {refused},
       IpcError::runtime("part of this content was flagged by the injection scan on your Claude Max, so none of it "
                         "was used")
           .display(),
       1, 1, 1},
      {"a failed scan call is wrapped", {with_units(1)}, {"scan-fails"}, {},
       IpcError::runtime("The injection scan on your Claude Max failed: " + IpcError::runtime("route refused").display())
           .display(),
       1, 1, 0},
      {"no usable verdict is left alone", {with_units(1)}, {"no-verdict"}, {},
       IpcError::runtime("The safety scan returned no usable verdict. Please retry.").display(), 1, 1, 0},
  };
  for (const auto& c : cases) {
    ScriptedSources calls;
    calls.replies = c.replies;
    calls.passes = c.passes;
    calls.attests = c.attests;
    std::vector<std::size_t> hooked;
    GroundingLease lease;
    lease.on_units = [&](std::size_t n) { hooked.push_back(n); };
    const auto got = fetch_clean_sources(calls, lease);
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().display(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name;
    }
    // The counts are checked for failures too, since they show at which step a run stopped.
    EXPECT_EQ(calls.reads, c.reads) << c.name;
    EXPECT_EQ(calls.scans, c.scans) << c.name;
    EXPECT_EQ(calls.attestations, c.attestations) << c.name;
    // The hook fires even when the scan then fails: both failing-scan rows expect one call.
    EXPECT_EQ(hooked.size(), static_cast<std::size_t>(c.scans)) << c.name;
  }
}

}  // namespace
}  // namespace velmoria::agent
