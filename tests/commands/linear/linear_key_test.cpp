// The paged Linear key check over real HTTP against the identity stand-in: pages follow the
// cursor, the 45-second budget is judged between pages only, and the key rule.
#include <gtest/gtest.h>

#include "commands/linear/linear_source.h"
#include "standins/idp/idp_standin.h"

namespace velmoria::commands {
namespace {

using namespace std::chrono_literals;
namespace ls = linear_source;

// Each call returns the present reading and then advances it by `step`: std::exchange hands back
// the old value, so a 20-second step reads 0, 20, 40, 60. The time sits behind a shared_ptr
// because std::function copies its target; with the pointer, copies of the function still move one
// clock.
std::function<std::chrono::steady_clock::time_point()> clock_moving_by(std::chrono::seconds step) {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now, step] { return std::exchange(*now, *now + step); };
}

struct LinearWorld {
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
  std::string url = idp->base_url() + "/graphql";

  void seed(std::string key, std::size_t teams, std::size_t page_size) {
    standin::idp::LinearKeySeed seed{std::move(key), "Acme", "acme", {}, page_size};
    for (std::size_t i = 0; i < teams; ++i) seed.teams.push_back({"T" + std::to_string(i), "Team " + std::to_string(i)});
    idp->outside().add_linear_key(std::move(seed));
  }
};

TEST(LinearKeyCheck, FollowsTheCursorUntilTheLastPage) {
  LinearWorld w;
  // Five teams at two a page come as 2, 2 and 1, which is where the three requests below come
  // from.
  w.seed("lin_api_paged", 5, 2);
  auto outcome = ls::validate_key_with(w.url, "lin_api_paged", clock_moving_by(1s));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->workspace_name, "Acme");
  EXPECT_EQ(outcome->teams.size(), 5u);
  EXPECT_EQ(outcome->teams.back(), (LinearTeam{"T4", "Team 4"}));
  EXPECT_FALSE(outcome->truncated);
  auto sent = w.idp->requests_to("/graphql");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("Authorization"), "lin_api_paged");
  // The second request has to carry the cursor handed out after the first two teams; without it
  // the first page would be read again.
  EXPECT_EQ(Json::parse(sent[1].body)["variables"]["after"], "teams-2");
}

// One team a page makes the team count equal the request count. At one second a page, ten pages
// spend 10 of the 45 seconds, so the page limit is what stops eleven teams. With exactly ten the
// last page has no successor, so nothing was cut.
TEST(LinearKeyCheck, StopsTruncatedAfterTenPagesOrOnceTheBudgetIsSpent) {
  struct Case {
    std::string name;
    std::size_t teams;
    std::chrono::seconds step;
    std::size_t requests;
    bool truncated;
  } cases[] = {
      {"eleven pages", 11, 1s, 10, true},
      {"exactly ten pages", 10, 1s, 10, false},
      {"20 seconds a page", 11, 20s, 3, true},  // 20, 40, then 60 >= 45 after the third
      {"a slow first page", 2, 100s, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinearWorld w;
    w.seed("lin_api_many", c.teams, 1);
    auto outcome = ls::validate_key_with(w.url, "lin_api_many", clock_moving_by(c.step));
    // Truncation is still a success: the teams read so far are returned with the flag set.
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(w.idp->requests_to("/graphql").size(), c.requests);
    EXPECT_EQ(outcome->teams.size(), c.requests);
    EXPECT_EQ(outcome->truncated, c.truncated);
  }
}

TEST(LinearKeyCheck, AnUnknownKeyIsInvalidOrRevoked) {
  LinearWorld w;
  auto outcome = ls::validate_key_with(w.url, "lin_api_unknown", clock_moving_by(1s));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "This Linear key is invalid or revoked.");
  auto seeded = ls::validate_key_with(w.url, standin::idp::IdpStandin::kSeededLinearKey, clock_moving_by(1s));
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->teams, (std::vector<LinearTeam>{{"ENG", "Engineering"}, {"OPS", "Operations"}}));
}

// Trimming comes before the control character check, so a trailing newline is accepted while a tab
// inside is refused. The limit is 4096 bytes, and a lone 0xff is refused as it is not UTF-8. The
// U+0085 literal is split because "a" is a hex digit and would be taken into the escape.
TEST(LinearKeyRule, TrimsAndRefusesControlCharacters) {
  struct Case {
    std::string key;
    std::optional<std::string> accepted;
  } cases[] = {
      {" lin_api_1\n", "lin_api_1"},
      {"\xe3\x80\x80lin\xe3\x80\x80", "lin"},  // U+3000 around: trimmed
      {"   ", std::nullopt},
      {"lin\tapi", std::nullopt},
      {"lin\xc2\x85" "api", std::nullopt},  // U+0085 inside
      {std::string(4096, 'k'), std::string(4096, 'k')},
      {std::string(4097, 'k'), std::nullopt},
      {"\xff", std::nullopt},
  };
  // Cutting the key to 20 bytes keeps the 4096-byte cases from flooding a failure message.
  for (const auto& c : cases) EXPECT_EQ(ls::valid_linear_api_key(c.key), c.accepted) << c.key.substr(0, 20);
}

}  // namespace
}  // namespace velmoria::commands
