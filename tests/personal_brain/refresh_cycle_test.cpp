// One cycle of the personal-source refresh loop against the runtime stand-in: the freshness answer
// and each source's rule, accounts and sync outcome as a table of what is requested, the lines
// written and the next wait.
#include <gtest/gtest.h>

#include "commands/personal_brain/notes_sync.h"
#include "commands/personal_brain/personal_refresh.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands {
namespace {
namespace pr = personal_refresh;
using standin::ScriptRule;
using std::chrono::seconds;

// Runs single refresh cycles in a signed-in personal workspace and checks the three things a cycle
// leaves behind: the requests made, the lines written and the wait returned. The fixture scripts
// the runtime's answers, run_cycle reads freshness, then the source's rule, and then starts a sync
// if both allow it. Written lines gather in a shared member across cycles, so a test that runs
// several must clear them itself.
class RefreshCycle : public testing::PersonalScopeTest {
 protected:
  AppHandle app{world.context, pools, nullptr};
  std::vector<std::string> lines;

  // Without this flag the cycle treats the workspace as a company one and asks for nothing.
  RefreshCycle() { EXPECT_TRUE(world.index->set_requires_personal_credential(scope, true)); }

  // A times of 0 keeps the rule answering for as long as it is installed, which lets one script
  // serve several cycles.
  void script(const std::string& method, const std::string& path, int status, std::string body) {
    world.runtime->script(ScriptRule{.method = method, .path = path, .status = status, .body = std::move(body), .times = 0});
  }
  std::string adapter(const std::string& source) const { return "/admin/adapters/" + scope + "/" + source; }
  // Takes the wait that came before this cycle, since the next wait is worked out from it.
  seconds cycle(seconds served) {
    return pr::run_cycle(app, served, [this](const std::string& l) { lines.push_back(l); });
  }
  std::size_t syncs(const std::string& source) { return world.runtime->requests_to(adapter(source) + "/sync/incremental").size(); }
};

std::string sources(const std::string& items) { return R"({"sources": [)" + items + "]}"; }

TEST_F(RefreshCycle, TheRefreshTable) {
  struct Case {
    std::string name;
    int freshness_status;
    std::string freshness;
    int config_status;
    std::string config;
    std::string outcome;  // the sync's answer; empty: the stand-in's own
    std::size_t syncs;
    std::vector<std::string> lines;  // with {t} for the tenant
    long next;                       // after a cycle that waited 900
  };
  const std::string stale = R"({"source": "notion", "freshness": "stale", "lag_seconds": 60, "cadence_seconds": 60})";
  const std::string personal = R"({"target_layer": "personal"})";
  // A wait of 900 stays at 900 unless the cycle counts as failed, which doubles it to 1800. A
  // refused credential is written down but does not count, nor does a sync that was sent and got
  // no readable answer. A lag equal to the cadence is already due, while an unknown lag is not. A
  // rule answering 404 skips the source silently, but one without a layer is a failure. Only
  // "canceled" with one l passes as a quiet ending.
  const std::vector<Case> cases = {
      {"freshness refused", 401, "{}", 200, personal, "", 0, {"personal refresh: freshness on {t}: runtime answered 401"}, 900},
      {"freshness failing", 503, "{}", 200, personal, "", 0, {"personal refresh: freshness on {t}: runtime answered 503"}, 1800},
      {"freshness unreadable", 200, "[]", 200, personal, "", 0, {"personal refresh: freshness on {t}: runtime unreachable"}, 1800},
      {"stale at its cadence", 200, sources(stale), 200, personal, "", 1, {}, 900},
      {"lag unknown", 200, sources(R"({"source": "notion", "freshness": "stale", "lag_seconds": null, "cadence_seconds": 60})"),
       200, personal, "", 0, {}, 900},
      {"vault never", 200, sources(R"({"source": "vault", "freshness": "stale", "lag_seconds": 99, "cadence_seconds": 1})"),
       200, personal, "", 0, {}, 900},
      {"rule 404", 200, sources(stale), 404, "{}", "", 0, {}, 900},
      {"other layer", 200, sources(stale), 200, R"({"target_layer": "company"})", "", 0, {}, 900},
      {"rule without layer", 200, sources(stale), 200, "{}", "", 0, {"personal refresh: notion on {t}: runtime unreachable"}, 1800},
      {"sync cancelled with two l", 200, sources(stale), 200, personal, R"({"status": "cancelled"})", 1,
       {"personal refresh: notion on {t} ended cancelled (no reason)"}, 1800},
      {"sync canceled", 200, sources(stale), 200, personal, R"({"status": "canceled"})", 1, {}, 900},
      {"sync without an answer", 200, sources(stale), 200, personal, "not json", 1,
       {"personal refresh: notion on {t}: sync sent, no answer in time"}, 900},
  };
  for (const auto& c : cases) {
    // Rules that never run out would otherwise carry over into the next case, along with its
    // request counts and lines.
    world.runtime->clear_requests();
    world.runtime->clear_scripts();
    lines.clear();
    script("GET", "/tenants/me/freshness", c.freshness_status, c.freshness);
    script("GET", adapter("notion") + "/config", c.config_status, c.config);
    if (!c.outcome.empty()) script("POST", adapter("notion") + "/sync/incremental", 200, c.outcome);
    EXPECT_EQ(cycle(seconds(900)).count(), c.next) << c.name;
    EXPECT_EQ(syncs("notion"), c.syncs) << c.name;
    std::vector<std::string> want;
    // Each expected line must contain {t}: find would otherwise return npos and replace would
    // throw. The loop copies the line because the cases are const.
    for (auto l : c.lines) want.push_back(l.replace(l.find("{t}"), 3, scope));
    EXPECT_EQ(lines, want) << c.name;
  }
}

TEST_F(RefreshCycle, CompanyWorkspacesAreLeftAlone) {
  ASSERT_TRUE(world.index->set_requires_personal_credential(scope, false));
  // The failing answer is there to expose a request made by mistake, which would show up in the
  // requests and the lines.
  script("GET", "/tenants/me/freshness", 503, "{}");
  EXPECT_EQ(cycle(seconds(60)), pr::kNormalWait);
  EXPECT_TRUE(world.runtime->requests_to("/tenants/me/freshness").empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(RefreshCycle, FailedCyclesStretchTheWait) {
  script("GET", "/tenants/me/freshness", 503, "{}");
  std::vector<long> waits{pr::kFirstWait.count()};
  // Each cycle is given the wait the last one returned. The first failure lifts 60 to 900 rather
  // than to 120, and each later one doubles the wait.
  for (int i = 0; i < 4; ++i) waits.push_back(cycle(seconds(waits.back())).count());
  EXPECT_EQ(waits, (std::vector<long>{60, 900, 1800, 3600, 7200}));
}

}  // namespace
}  // namespace velmoria::commands
