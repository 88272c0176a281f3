// The KPI configuration's rules (ids, labels, targets) as tables of the cases the settings page
// meets, and the bounded quote of a refused priority call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/home/home_call.h"
#include "commands/home_kpis/kpi_config.h"

namespace velmoria::commands::home {
namespace {

HomeKpiBinding binding(std::string id, std::string label = "Pipeline", std::optional<std::string> target = std::nullopt) {
  HomeKpiBinding b;
  b.id = std::move(id);
  b.label = std::move(label);
  b.target = std::move(target);
  return b;
}

std::string failure(const HomeKpiConfig& config) {
  auto checked = validate_config(config);
  return checked ? std::string("ok") : checked.error().display();
}

HomeKpiConfig one(HomeKpiBinding b) { return HomeKpiConfig{"velmoria-dev", 1, {std::move(b)}}; }

constexpr std::string_view kIds = "runtime error: home_kpi_settings_invalid: metric ids must be unique closed identifiers";
constexpr std::string_view kLabel = "runtime error: home_kpi_settings_invalid: every metric needs a label of 80 characters or fewer";
constexpr std::string_view kSecret = "runtime error: home_kpi_settings_invalid: metric labels cannot contain URLs or secret material";
constexpr std::string_view kTarget =
    "runtime error: home_kpi_settings_invalid: targets must be non-negative finite numbers no larger than 1e18";

TEST(HomeKpiRules, ConfigurationLevelChecksComeFirst) {
  EXPECT_EQ(failure(HomeKpiConfig{"velmoria-dev", 0, {}}), "ok");
  EXPECT_EQ(failure(HomeKpiConfig{"velmoria.dev", 0, {}}),
            "runtime error: home_kpi_settings_invalid: invalid workspace id in KPI configuration");
  HomeKpiConfig six{"velmoria-dev", 0, {}};
  for (int i = 0; i < 6; ++i) six.metrics.push_back(binding("BAD ID"));
  EXPECT_EQ(failure(six), "runtime error: home_kpi_settings_invalid: choose no more than 5 metrics");
  HomeKpiConfig order{"velmoria-dev", 0, {binding("m1", "Pipeline", "-1"), binding("M2")}};
  EXPECT_EQ(failure(order), kTarget);
  HomeKpiConfig twice{"velmoria-dev", 0, {binding("mrr"), binding("mrr")}};
  EXPECT_EQ(failure(twice), kIds);
}

TEST(HomeKpiRules, Ids) {
  for (std::string id : std::vector<std::string>{"mrr", "9-day_churn", std::string(64, 'a')}) EXPECT_EQ(failure(one(binding(id))), "ok") << id;
  for (std::string id : std::vector<std::string>{"MRR", "_mrr", "a.b", "-mrr", "", std::string(65, 'a'), "m rr"})
    EXPECT_EQ(failure(one(binding(id))), kIds) << id;
}

TEST(HomeKpiRules, Labels) {
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "é";
  struct Row {
    std::string label;
    std::string_view want;
  } rows[] = {
      {eighty, "ok"},
      {eighty + "é", kLabel},
      {"     ", kLabel},
      {"  Pipeline  ", "ok"},
      {"\u3000Pipeline\u00a0", "ok"},
      {"Co-op revenue", "ok"},
      {"see HtTpS://example", kSecret},
      {"ftp://files", kSecret},
      {"www.example", kSecret},
      {"from acme.io", kSecret},
      {"(acme.co), weekly", kSecret},
      {"acme[.]com", kSecret},
      {"acme(.)ai/path", kSecret},
      {"acme.dev/path", kSecret},
      {"API key = x", kSecret},
      {"Password: hunter", kSecret},
      {"eyJhbGciOi.eyJzdWIi.sig", kSecret},
      {"EYJ.a.b", kSecret},
      {"eyj.only-one-dot", "ok"},
      {"eyj.a.b.c", "ok"},
      {"A K I A 1 2 3 4 5 6 7 8 9 0 A B C D E F", kSecret},
      {"akia1234567890abcdef", "ok"},
      {"AKIA1234567890ABCDE", "ok"},
      // Prefixes inside ordinary hyphenated words count, with their minimum run after them.
      {"task-proj-aaaaaaaaaaaaaaaa", kSecret},
      {"task-proj-aaaaaaaaaa", "ok"},
      {"flask-aaaaaaaaaaaaaaaaaaaa", kSecret},
      {"flask-aaaaaaaaaaaaaaaaaaa", "ok"},
      {"ghp_aaaaaaaaaaaaaaaaaaaa", kSecret},
      {"xoxb-aaaaaaaaaaaaaaaaaaaa", kSecret},
      {"sk_live_aaaaaaaaaaaaaaaa", kSecret},
  };
  for (const auto& row : rows) EXPECT_EQ(failure(one(binding("m", row.label))), row.want) << row.label;
}

TEST(HomeKpiRules, Targets) {
  for (std::string t : std::vector<std::string>{"0", "+7", "0.5", ".5", "5.", "1e18", "1E+18", "1000000000000000000", "1000000000000000000.000",
                        "0.000001", "10e17", "1e-1000", "0000000000000000000001e18"})
    EXPECT_TRUE(target_is_valid(t)) << t;
  for (std::string t : std::vector<std::string>{"", " 5", "5 ", "-1", "+-1", "+", ".", "1.2.3", "1e", "1e+", "1e-", "abc", "1,5",
                        "1000000000000000001", "1e19", "1.0000000000000000001e18", "1e-1001", "0e5000",
                        "1." + std::string(38, '0'), std::string(1041, '0'), "1e9223372036854775808",
                        "1.5e-9223372036854775808", "1e-9223372036854775808"})
    EXPECT_FALSE(target_is_valid(t)) << t;
}

TEST(HomeCall, RefusalQuotesAreBounded) {
  Reply short_reply{500, {}, "boom", false};
  EXPECT_EQ(quoted_refusal(short_reply), "boom");
  Reply exact{500, {}, std::string(1000, 'x'), false};
  EXPECT_EQ(quoted_refusal(exact), std::string(1000, 'x'));
  Reply long_reply{500, {}, std::string(1001, 'x'), false};
  EXPECT_EQ(quoted_refusal(long_reply), std::string(1000, 'x') + "…");
  Reply not_text{500, {}, "\xff\xfe", false};
  EXPECT_EQ(quoted_refusal(not_text), "");
  Reply huge{500, {}, std::string(300000, 'y'), true};
  EXPECT_EQ(quoted_refusal(huge), std::string(1000, 'y') + "…");
  // Reading stopped at the cap inside a three-byte character: the broken end is not quoted, and
  // does not make the rest unreadable.
  std::string ending_inside = "aa";
  while (ending_inside.size() + 3 < kRefusalReadCap) ending_inside += "€";
  ending_inside += "\xE2\x82";
  ASSERT_EQ(ending_inside.size(), kRefusalReadCap);
  std::string quoted = "aa";
  for (int i = 0; i < 998; ++i) quoted += "€";
  EXPECT_EQ(quoted_refusal(Reply{500, {}, ending_inside, true}), quoted + "…");
  // An ill-formed byte inside what was read still empties the quote.
  EXPECT_EQ(quoted_refusal(Reply{500, {}, "\xff" + std::string(kRefusalReadCap - 1, 'z'), true}), "");
  // A page from something in front of the runtime is not quoted, however long.
  EXPECT_EQ(quoted_refusal(Reply{500, {}, "<html><body><h1>500 Internal Server Error</h1></body></html>", false}), "");
  EXPECT_EQ(quoted_refusal(Reply{502, {}, "  <!DOCTYPE html>" + std::string(300000, 'p'), true}), "");
}

TEST(HomeCall, Cursors) {
  EXPECT_TRUE(valid_cursor("a.b-c_0123"));
  EXPECT_TRUE(valid_cursor(std::string(1024, 'c')));
  EXPECT_FALSE(valid_cursor(std::string(9, 'c')));
  EXPECT_FALSE(valid_cursor(std::string(1025, 'c')));
  EXPECT_FALSE(valid_cursor("abcdefghij+"));
  EXPECT_FALSE(valid_cursor("abcdefghij="));
}

}  // namespace
}  // namespace velmoria::commands::home
