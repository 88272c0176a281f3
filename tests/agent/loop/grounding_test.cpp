// Pre-turn grounding: the driver's steps and seed, the error vocabulary and the reply reading.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "agent/loop/grounding.h"

namespace velmoria::agent {
namespace {

using namespace std::chrono_literals;
using Result = Expected<std::vector<GroundedSnippet>, GroundingError>;

// Gives back one fixed result, after announcing units or holding still if told to. The latches
// start at 1, so an instance can be asked only once.
class ScriptedProvider final : public GroundingProvider {
 public:
  ScriptedProvider(Result result, std::chrono::milliseconds deadline = 55s, std::size_t units = 0)
      : result_(std::move(result)), deadline_(deadline), units_(units) {}
  Result ground_under(const std::string& query, const GroundingLease& lease) override {
    // Written first, so an empty query later proves that the provider was not asked.
    seen_query = query;
    // Announced before `entered` opens: a test that has passed `entered` can then move the clock
    // knowing that the units have already been reported.
    if (units_ && lease.on_units) lease.on_units(units_);
    entered.count_down();
    if (hold) {
      release.wait();
      // The flag is written before `released` opens, so a test that waits for `released` first may
      // read it without a data race.
      stopped_when_released = lease.stopped();
      released.count_down();
    }
    return result_;
  }
  std::chrono::milliseconds max_deadline() const override { return deadline_; }
  // Must be set before the run starts, as the provider reads it without a lock, possibly on
  // another thread.
  bool hold = false;
  std::latch entered{1};
  std::latch release{1};
  std::latch released{1};  // stopped_when_released is set
  std::string seen_query;
  bool stopped_when_released = false;

 private:
  Result result_;
  std::chrono::milliseconds deadline_;
  std::size_t units_;
};

GroundedSnippet snippet(std::string title, double score, std::string text = "passage") {
  return {std::move(title), std::move(text), "doc", "indexed 2026-01-02", score};
}

steps::Grounding only_step(const CollectingSink& sink) {
  const auto all = sink.steps();
  EXPECT_EQ(all.size(), 1u);
  // at and get both throw, so a missing step or one of another kind fails the test instead of
  // reading something invalid.
  return std::get<steps::Grounding>(all.at(0));
}

TEST(Grounding, OutcomesTable) {
  struct Case {
    std::string name;
    std::vector<Result> results;
    // Decides what a failure does: with true the outcome is a refusal, with false the turn goes on
    // without a seed.
    bool required;
    GroundingStatus status;
    std::optional<SkipReason> skip;
    std::size_t sources;
    std::string outcome;  // "none", "seed" or "refused"
  };
  const auto err = [](SkipReason reason, std::optional<std::uint16_t> status = std::nullopt) {
    return Result(std::unexpected(GroundingError{"failed", status, reason}));
  };
  // The floor lies above 0.49 and no higher than 0.5: 0.49 is dropped and 0.5 is kept. Of five
  // kept snippets four are carried. Having no providers, finding nothing and staying below the
  // floor end in `none` even when grounding is required, and a failed provider does no harm once a
  // later one delivers.
  const Case cases[] = {
      {"no providers", {}, true, GroundingStatus::skipped, SkipReason::no_tenant, 0, "none"},
      {"kept and sorted", {Result({snippet("a", 0.6), snippet("b", 0.9), snippet("c", 0.49)})}, true,
       GroundingStatus::grounded, std::nullopt, 2, "seed"},
      {"five kept, four carried",
       {Result({snippet("1", 0.7), snippet("2", 0.7), snippet("3", 0.8), snippet("4", 0.6), snippet("5", 0.9)})},
       false, GroundingStatus::grounded, std::nullopt, 4, "seed"},
      {"all below the floor", {Result({snippet("a", 0.49)})}, true, GroundingStatus::empty, SkipReason::below_floor, 0,
       "none"},
      {"nothing found", {Result(std::vector<GroundedSnippet>{})}, true, GroundingStatus::empty, std::nullopt, 0, "none"},
      {"required failure refuses", {err(SkipReason::runtime_outdated, 404)}, true, GroundingStatus::skipped,
       SkipReason::runtime_outdated, 0, "refused"},
      {"below floor never refuses", {err(SkipReason::below_floor)}, true, GroundingStatus::empty,
       SkipReason::below_floor, 0, "none"},
      {"memory failure goes on", {err(SkipReason::provider_error, 503)}, false, GroundingStatus::skipped,
       SkipReason::provider_error, 0, "none"},
      {"one provider fails, the next succeeds", {err(SkipReason::deadline), Result({snippet("x", 0.5)})}, true,
       GroundingStatus::grounded, std::nullopt, 1, "seed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<GroundingProvider>> providers;
    for (const auto& r : c.results) providers.push_back(std::make_shared<ScriptedProvider>(r));
    CollectingSink sink;
    std::vector<std::string> lines;
    const auto outcome = seed_grounding_required(providers, "task", PersonalLayer::included, sink, c.required,
                                                 [&](std::string_view l) { lines.emplace_back(l); });
    const auto step = only_step(sink);
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.telemetry.skip_reason, c.skip);
    EXPECT_EQ(step.sources.size(), c.sources);
    EXPECT_EQ(step.telemetry.source_count, c.sources);
    // The personal layer is included in each row here; the seed test below gets the company scope
    // with not_applicable.
    EXPECT_EQ(step.telemetry.tenant_scope, TenantScope::personal);
    const std::string got = std::holds_alternative<ScratchpadEntry>(outcome)    ? "seed"
                            : std::holds_alternative<GroundingRefusal>(outcome) ? "refused"
                                                                                : "none";
    EXPECT_EQ(got, c.outcome);
  }
}

TEST(Grounding, SeedTextOrderAndBudget) {
  CollectingSink sink;
  // The weaker snippet is given first, to show that the seed is ordered by score. Its padded text
  // must come out trimmed.
  auto provider = std::make_shared<ScriptedProvider>(
      Result({snippet("low", 0.6, "  second  "), snippet(std::string(400, 't'), 0.9, "first")}));
  const auto outcome = seed_grounding_required({provider}, "q", PersonalLayer::not_applicable, sink, false,
                                               [](std::string_view) {});
  ASSERT_TRUE(std::holds_alternative<ScratchpadEntry>(outcome));
  const auto& entry = std::get<ScratchpadEntry>(outcome);
  EXPECT_EQ(entry.tool, "grounding");
  EXPECT_EQ(entry.observation, std::string(kSeedHeader) + "\n[1] " + std::string(400, 't') +
                                   " (doc, indexed 2026-01-02)\nfirst\n\n[2] low (doc, indexed 2026-01-02)\nsecond\n");
  const auto step = only_step(sink);
  // The title in the step is cut to 300 bytes, 297 letters and an ellipsis of 3 bytes, while the
  // seed above keeps all 400.
  EXPECT_EQ(step.sources[0].title, std::string(297, 't') + "…");
  EXPECT_EQ(step.telemetry.tenant_scope, TenantScope::company);

  // A passage over the budget is cut with "…" and ends the seed.
  CollectingSink cut_sink;
  auto big = std::make_shared<ScriptedProvider>(Result({snippet("a", 0.9, std::string(5000, 'x')), snippet("b", 0.8)}));
  const auto cut = seed_grounding_required({big}, "q", PersonalLayer::unknown, cut_sink, false, [](std::string_view) {});
  const std::string seed = std::get<ScratchpadEntry>(cut).observation;
  // The cut text with its ellipsis fills the budget exactly, and the closing newline is the one
  // extra byte.
  EXPECT_EQ(seed.size(), kSeedBudget + 1);
  EXPECT_TRUE(seed.ends_with("…\n"));
  EXPECT_EQ(seed.find("[2]"), std::string::npos);
  // The step lists what the seed carries, so the dropped second snippet is not named as a source.
  EXPECT_EQ(only_step(cut_sink).sources.size(), 1u);
}

// The driver's wait, on a clock the test moves: still waiting one second before the deadline.
bool still_waiting(std::future<GroundingOutcome>& outcome) {
  // Waits in real time, although the driver's own deadline runs on the fake clock. Ten recheck
  // periods give a driver that finds its time is up the chance to return, so a timeout here means
  // it is still waiting.
  return outcome.wait_for(10 * kGroundingRecheck) == std::future_status::timeout;
}

TEST(Grounding, DeadlineStopsTheWaitAndTheScan) {
  FakeClock clock;
  auto slow = std::make_shared<ScriptedProvider>(Result({snippet("late", 0.9)}), 55s);
  slow->hold = true;
  // Waits out the whole budget: the provider after it is never asked.
  auto next = std::make_shared<ScriptedProvider>(Result({snippet("next", 0.9)}));
  CollectingSink sink;
  std::vector<std::string> lines;
  // Must be a real thread: with a deferred launch the driver would not start before get, and the
  // wait for `entered` below would block for ever.
  auto outcome = std::async(std::launch::async, [&] {
    return seed_grounding_required({slow, next}, "q", PersonalLayer::unknown, sink, true,
                                   [&](std::string_view l) { lines.emplace_back(l); }, clock);
  });
  // The clock may move only after the driver has taken its start time, which it has once the
  // provider is entered. Otherwise the latency of exactly 55000 ms below would not hold.
  slow->entered.wait();
  clock.advance(54s);
  EXPECT_TRUE(still_waiting(outcome));
  clock.advance(1s);
  const auto ended = outcome.get();
  ASSERT_TRUE(std::holds_alternative<GroundingRefusal>(ended));
  EXPECT_EQ(std::get<GroundingRefusal>(ended).reason, SkipReason::deadline);
  const auto step = only_step(sink);
  EXPECT_TRUE(step.telemetry.deadline_hit);
  EXPECT_EQ(step.telemetry.deadline_ms, 55000u);
  EXPECT_EQ(step.telemetry.latency_ms, 55000u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[grounding] provider skipped: exceeded its 55s deadline");
  EXPECT_EQ(lines[1], "[grounding] budget spent; remaining providers skipped");
  EXPECT_TRUE(next->seen_query.empty());
  // The abandoned provider ends on its own, and saw the stop flag.
  slow->release.count_down();
  // The provider runs on past the driver's end, so its flag may be read only after this wait.
  slow->released.wait();
  EXPECT_TRUE(slow->stopped_when_released);
}

TEST(Grounding, ScanUnitsExtendTheWait) {
  // The wait has a floor of 55 s and a ceiling of 120 s; 18 units fall between and give 64 s. The
  // largest count must end at the ceiling and not wrap round to a short wait.
  EXPECT_EQ(scan_unit_wait(12), 55s);
  EXPECT_EQ(scan_unit_wait(40), 120s);
  EXPECT_EQ(scan_unit_wait(1), 55s);
  EXPECT_EQ(scan_unit_wait(18), 64s);
  EXPECT_EQ(scan_unit_wait(UINT64_MAX), 120s);
  // Announced units lengthen a 50 ms deadline to 55 s: 54 s later the driver still waits, and the
  // provider's answer is taken.
  FakeClock clock;
  auto scanning = std::make_shared<ScriptedProvider>(Result({snippet("s", 0.9)}), 50ms, 3);
  scanning->hold = true;
  CollectingSink sink;
  auto outcome = std::async(std::launch::async, [&] {
    return seed_grounding_required({scanning}, "q", PersonalLayer::unknown, sink, true, [](std::string_view) {}, clock);
  });
  // The three units are announced before this latch opens. Without them the jump of 54 s would run
  // far past the 50 ms deadline.
  scanning->entered.wait();
  clock.advance(54s);
  EXPECT_TRUE(still_waiting(outcome));
  scanning->release.count_down();
  EXPECT_TRUE(std::holds_alternative<ScratchpadEntry>(outcome.get()));
  // An answer in time leaves the stop flag unset; the provider reads the flag outside this thread,
  // hence the wait.
  scanning->released.wait();
  EXPECT_FALSE(scanning->stopped_when_released);
  const auto step = only_step(sink);
  EXPECT_EQ(step.telemetry.deadline_ms, 55000u);
  EXPECT_EQ(step.telemetry.latency_ms, 54000u);
  EXPECT_FALSE(step.telemetry.deadline_hit);
}

TEST(Grounding, ErrorVocabulary) {
  struct Case {
    IpcError error;
    SkipReason reason;
    std::optional<std::uint16_t> status;
  };
  const std::string memory = "Memory could not be safely read. Try again after restoring access or availability.";
  // The text of an error settles more than its kind. A detail can name the reason, as when a 409
  // with `company_scan_policy_changed` becomes settings_changed. A runtime reason that is not a
  // refusal, such as no_good_match, stays unrecognized even after the memory sentence.
  const Case cases[] = {
      {IpcError::personal_access(PersonalAccessFailure::Unlock), SkipReason::personal_unlock, std::nullopt},
      {IpcError::bearer_rejected(401), SkipReason::credential_missing, 401},
      {IpcError::runtime("The injection scan on your Claude Max failed: x"), SkipReason::edge_scan_max_refused,
       std::nullopt},
      {IpcError::runtime(memory + " (runtime reason: injection_detected)"), SkipReason::safety_held, std::nullopt},
      {IpcError::runtime(memory + " (runtime reason: no_good_match)"), SkipReason::unrecognized, std::nullopt},
      {IpcError::runtime("runtime returned 404: {\"detail\":\"Not Found\"}"), SkipReason::runtime_outdated, 404},
      {IpcError::runtime("runtime returned 503: busy"), SkipReason::provider_error, 503},
      {IpcError::runtime("runtime returned 409: {\"detail\":\"company_scan_policy_changed\"}"),
       SkipReason::settings_changed, 409},
      {IpcError::runtime("runtime unreachable: refused"), SkipReason::provider_error, std::nullopt},
      {IpcError::runtime("something else"), SkipReason::unrecognized, std::nullopt},
      {IpcError::shell("x"), SkipReason::unrecognized, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto g = GroundingError::from_ipc(c.error);
    EXPECT_EQ(g.reason, c.reason) << c.error.display();
    EXPECT_EQ(g.http_status, c.status) << c.error.display();
    EXPECT_EQ(g.sentence, c.error.display());
  }
  EXPECT_EQ(refusal_for_status(403, R"({"detail":"source_access_changed"})"), SkipReason::access_changed);
  EXPECT_EQ(skip_reason_for_runtime_reason("cross_language_unsupported"), SkipReason::language_unsupported);
  // The three letters take 6 bytes, over the limit of 5. The ellipsis needs 3 bytes, which leaves
  // 2, enough for one letter. A text exactly at the limit is kept whole.
  EXPECT_EQ(cap_for_ui("ééé", 5), "é…");
  EXPECT_EQ(cap_for_ui("abc", 3), "abc");
}

TEST(Grounding, SnippetsFromReplies) {
  retrieval::RetrievalResponse reply;
  // The third field becomes the snippet's title and the second its source; the date `unknown`
  // turns into `undated`.
  reply.citations.push_back({"c1", "notes", "notes/a.md", "unknown", "text", 0.7});
  const auto read = snippets_from(reply);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at(0), (GroundedSnippet{"notes/a.md", "text", "notes", "undated", 0.7}));
  // No sources is an empty answer and not an error, and the citation still in the reply is
  // dropped.
  reply.reason = "no_sources";
  EXPECT_TRUE(snippets_from(reply)->empty());
  reply.reason = "injection_detected";
  EXPECT_EQ(snippets_from(reply).error().reason, SkipReason::safety_held);
  // The reply still carries `injection_detected`, but a pending edge scan takes precedence. One
  // blank entry is enough.
  reply.needs_edge_scan.push_back({});
  EXPECT_EQ(snippets_from(reply).error().reason, SkipReason::edge_scan_unavailable);
}

TEST(Grounding, CompanySourcesCheckTheirEchoes) {
  retrieval::RetrievalResponse good;
  good.tenant_id = "co";
  good.query = "q";
  good.citations.push_back({"c", "wiki", "wiki/x", "2026-01-01", "s", 0.8});
  struct Case {
    std::string name;
    std::function<void(retrieval::RetrievalResponse&)> change;
    std::optional<std::string> refused;  // the runtime message, or accepted
  };
  const std::string memory = "Memory could not be safely read. Try again after restoring access or availability.";
  // A reply must echo the tenant and the query it was asked for. The refusals share the same
  // memory sentence, and only a recognised reason is added to it: `whatever` is not passed on.
  const Case cases[] = {
      {"echoes match", [](auto&) {}, std::nullopt},
      {"another tenant", [](auto& r) { r.tenant_id = "other"; }, memory},
      {"another query", [](auto& r) { r.query = "q2"; }, memory},
      {"edge scan not allowed", [](auto& r) { r.reason = "needs_edge_scan"; r.needs_edge_scan.push_back({}); }, memory},
      {"a recognised refusal", [](auto& r) { r.reason = "injection_detected"; },
       memory + " (runtime reason: injection_detected)"},
      {"an unknown reason", [](auto& r) { r.reason = "whatever"; }, memory},
      {"no match is fine", [](auto& r) { r.reason = "no_good_match"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = good;
    c.change(reply);
    int fetched = 0;
    // An empty answer from the authorizer lets the read go on; a text, as in the last part of this
    // test, refuses it.
    CompanySources sources{"co", router_invoke::RunAuthorizer([] { return std::optional<std::string>(); }),
                           [&](const CompanySources&, const std::string&, std::uint32_t n, const GroundingLease&)
                               -> Expected<retrieval::RetrievalResponse, IpcError> {
                             ++fetched;
                             EXPECT_EQ(n, 6u);
                             return reply;
                           },
                           std::nullopt};
    const auto read = sources.read_under("q", 6, GroundingLease{});
    // The checks work on the reply, so a refused one has been fetched too, and it is not fetched
    // again.
    EXPECT_EQ(fetched, 1) << c.name;
    if (c.refused) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), IpcError::runtime(*c.refused)) << c.name;
    } else {
      EXPECT_TRUE(read) << c.name;
    }
  }
  int fetched = 0;
  CompanySources denied{"co", router_invoke::RunAuthorizer([] { return std::optional<std::string>("no subscription"); }),
                        [&](auto&&...) -> Expected<retrieval::RetrievalResponse, IpcError> {
                          ++fetched;
                          return good;
                        },
                        std::nullopt};
  CompanyProvider provider(denied, 6);
  const auto grounded = provider.ground_under("q", GroundingLease{});
  ASSERT_FALSE(grounded);
  EXPECT_EQ(grounded.error().sentence, IpcError::runtime("no subscription").display());
  // Authorisation comes before the fetch: a denied run asks for nothing, and the authorizer's text
  // is what the caller reads.
  EXPECT_EQ(fetched, 0);
  EXPECT_EQ(provider.max_deadline(), std::chrono::seconds(55));
}

}  // namespace
}  // namespace velmoria::agent
