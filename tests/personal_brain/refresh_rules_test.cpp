// The refresh loop's decisions as tables: which sources are refreshed, how a failed request counts
// and what it writes, the waits between cycles, and which freshness answers are readable.
#include <gtest/gtest.h>

#include "personal_brain/refresh_rules.h"

namespace velmoria::personal_brain::refresh_rules {
namespace {

// Working sources are judged by lag alone. The comparison is signed and inclusive: 3600 against a
// cadence of 3600 is due, 3599 is not, and -5 against -10 is due. The words fresh and stale make
// no difference, and without a lag nothing is due, even at cadence 0.
TEST(RefreshRules, WhichSourcesAreRefreshed) {
  struct Case {
    SourceFreshness s;
    bool refresh;
  };
  // A failing source goes by its reason instead: three exact, case-sensitive reasons allow a
  // retry, and a large lag without a reason does not. Vault and the freshness unknown stay out
  // even where lag or reason would qualify.
  const std::vector<Case> cases = {
      {{"gmail", "stale", 3600, 3600, std::nullopt}, true},
      {{"gmail", "fresh", 3601, 3600, std::nullopt}, true},
      {{"gmail", "stale", 3599, 3600, std::nullopt}, false},
      {{"gmail", "stale", std::nullopt, 3600, std::nullopt}, false},
      {{"gmail", "fresh", std::nullopt, 0, std::nullopt}, false},
      {{"gmail", "stale", -5, -10, std::nullopt}, true},
      {{"drive", "failing", std::nullopt, 60, "rate_limited"}, true},
      {{"drive", "failing", std::nullopt, 60, "credential_required"}, true},
      {{"drive", "failing", std::nullopt, 60, "provider_unreachable"}, true},
      {{"drive", "failing", std::nullopt, 60, "Rate_limited"}, false},
      {{"drive", "failing", std::nullopt, 60, "quota"}, false},
      {{"drive", "failing", 9999, 60, std::nullopt}, false},
      {{"vault", "stale", 9999, 60, std::nullopt}, false},
      {{"vault", "failing", std::nullopt, 60, "rate_limited"}, false},
      {{"gmail", "unknown", 9999, 60, "rate_limited"}, false},
  };
  // A missing lag prints as -1 in the failure message.
  for (const auto& c : cases)
    EXPECT_EQ(needs_refresh(c.s), c.refresh) << c.s.source << " " << c.s.freshness << " " << c.s.lag_seconds.value_or(-1);
}

// A failed cycle doubles the wait, but not below 900 seconds or above 7200.
TEST(RefreshRules, WaitsBetweenCycles) {
  // Every cycle failing from the start, then one good cycle.
  std::vector<long> waits{kFirstWait.count()};
  // Each answer is fed back as the last wait, so 60 doubles to 120 and is raised to 900, then
  // 1800, 3600, 7200, where it stays.
  for (int i = 0; i < 5; ++i) waits.push_back(next_wait(Seconds(waits.back()), false).count());
  EXPECT_EQ(waits, (std::vector<long>{60, 900, 1800, 3600, 7200, 7200}));
  // One good cycle drops straight from the cap to the normal wait, with no stepping down.
  EXPECT_EQ(next_wait(Seconds(7200), true), kNormalWait);
  EXPECT_EQ(next_wait(Seconds(900), false), Seconds(1800));
  // 449 doubles to 898 and is raised to the floor; 450 doubles to exactly 900.
  EXPECT_EQ(next_wait(Seconds(449), false), kNormalWait);
  EXPECT_EQ(next_wait(Seconds(450), false), Seconds(900));
}

// A refusal is a 4xx status: 499 counts and 500 does not. A failure without a status means no
// answer came, and is no refusal.
TEST(RefreshRules, FailedRequestsAndTheirLines) {
  struct Case {
    Failure failure;
    bool refusal;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{401}, true, "personal refresh: freshness on t1: runtime answered 401"},
      {{499}, true, "personal refresh: freshness on t1: runtime answered 499"},
      {{503}, false, "personal refresh: freshness on t1: runtime answered 503"},
      {{500}, false, "personal refresh: freshness on t1: runtime answered 500"},
      {{}, false, "personal refresh: freshness on t1: runtime unreachable"},
  };
  for (const auto& c : cases) {
    // A fresh list per case, so the comparison also proves that exactly one line is written.
    std::vector<std::string> lines;
    EXPECT_EQ(refused([&](const std::string& l) { lines.push_back(l); }, "t1", "freshness", c.failure), c.refusal);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
  EXPECT_TRUE(quiet_status("canceled"));
  // Statuses are matched by exact spelling; the form with two l's is not quiet.
  EXPECT_FALSE(quiet_status("cancelled"));
  EXPECT_TRUE(quiet_status("paused"));
  EXPECT_FALSE(quiet_status("failed"));
}

// An empty list is a readable answer with 0 sources, which must stay distinct from nullopt for an
// unreadable one.
TEST(RefreshRules, FreshnessAnswers) {
  struct Case {
    std::string body;
    std::optional<std::size_t> sources;
  };
  // Unknown members are ignored, and lag and failure reason may be absent or null. The cadence is
  // required and must be a whole number in range, so 1.5 and 2^64 - 1 spoil the answer.
  const std::vector<Case> cases = {
      {R"({"sources": []})", 0},
      {R"({"sources": [{"source": "gmail", "freshness": "stale", "cadence_seconds": 60, "extra": 1}]})", 1},
      {R"({"sources": [{"source": "gmail", "freshness": "stale", "lag_seconds": null, "cadence_seconds": 60,
                        "failure_reason": null}]})", 1},
      {R"({"sources": [{"source": "gmail", "freshness": "stale"}]})", std::nullopt},
      {R"({"sources": [{"source": "gmail", "freshness": "stale", "cadence_seconds": 1.5}]})", std::nullopt},
      {R"({"sources": [{"source": "gmail", "freshness": "stale", "cadence_seconds": 18446744073709551615}]})", std::nullopt},
      {R"({"sources": [{"source": "gmail", "freshness": 1, "cadence_seconds": 60}]})", std::nullopt},
      {R"({"sources": [{"source": "gmail", "freshness": "stale", "cadence_seconds": 60, "failure_reason": 3}]})", std::nullopt},
      {R"({"sources": {}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"sources": []} trailing)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_freshness(c.body);
    EXPECT_EQ(read ? std::optional(read->size()) : std::nullopt, c.sources) << c.body;
  }
}

}  // namespace
}  // namespace velmoria::personal_brain::refresh_rules
