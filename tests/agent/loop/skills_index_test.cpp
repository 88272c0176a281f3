// The skills index: selection and text, the per-tenant cache on a fake clock, and the fetch
// against a small runtime of our own on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "agent/loop/skills_index.h"
#include "runtime/client.h"
#include "standins/runtime/routes_agents.h"
#include "standins/runtime/standin.h"

namespace velmoria::agent {
namespace {

using namespace std::chrono_literals;

// The title is copied from e.slug because the slug parameter has already been moved from by then.
// With the defaults, a skill has no secondary tags and does have a body.
runtime::SkillIndexEntry skill(std::string slug, std::string description, std::vector<std::string> primary,
                               std::vector<std::string> secondary = {}, bool body = true) {
  runtime::SkillIndexEntry e;
  e.slug = std::move(slug);
  e.title = e.slug;
  e.description = std::move(description);
  e.mushrooms.primary = std::move(primary);
  e.mushrooms.secondary = std::move(secondary);
  e.body_available = body;
  return e;
}

// The values are matched to the response's fields by position, so their order here must follow the
// order in which the struct declares them.
SkillPortfolioResponse portfolio(std::vector<runtime::SkillIndexEntry> skills) {
  return {"t1", {"sha", "2026-01-01", {}}, std::move(skills)};  // tenant, portfolio, skills
}

TEST(SkillIndex, SelectionTable) {
  const std::string header(kSkillIndexHeader);
  struct Case {
    std::string name;
    std::vector<runtime::SkillIndexEntry> skills;
    std::optional<std::string> character;
    std::optional<std::string> expected;
  };
  // A skill is listed when the persona, here "coder", is among its primary tags or the character
  // is among its secondary ones. Skill c shows that the persona match respects case, and " mush-1
  // " shows that the character is trimmed first. When nothing qualifies there is no text at all,
  // not a bare header. In the last row the leading space of the description survives, which gives
  // two spaces after the colon, while the trailing ones are gone.
  const Case cases[] = {
      {"no body", {skill("a", "does a", {"coder"}, {}, false)}, std::nullopt, std::nullopt},
      {"blank description", {skill("a", "   ", {"coder"})}, std::nullopt, std::nullopt},
      {"persona primary and character secondary",
       {skill("a", "does a", {"coder"}), skill("b", "does b", {"x"}, {"mush-1"}), skill("c", "does c", {"CODER"})},
       std::string(" mush-1 "), header + "\n- a: does a\n- b: does b"},
      {"upper-case character ignored", {skill("b", "does b", {}, {"Mush"})}, std::string("Mush"), std::nullopt},
      {"long character ignored", {skill("b", "does b", {}, {std::string(65, 'm')})}, std::string(65, 'm'), std::nullopt},
      {"description kept as stored", {skill("a", " padded  ", {"coder"})}, std::nullopt, header + "\n- a:  padded"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(skill_index_text(portfolio(c.skills), "coder", c.character), c.expected) << c.name;

  std::vector<runtime::SkillIndexEntry> many;
  // Of 45 matching skills the first 40 are listed, s0 to s39, in the order given. A line break
  // precedes each entry and the header holds none, so 40 breaks mean 40 entries.
  for (int i = 0; i < 45; ++i) many.push_back(skill("s" + std::to_string(i), "d", {"coder"}));
  const auto forty = skill_index_text(portfolio(many), "coder", std::nullopt);
  ASSERT_TRUE(forty);
  EXPECT_EQ(std::count(forty->begin(), forty->end(), '\n'), 40);
  EXPECT_TRUE(forty->ends_with("- s39: d"));

  std::string long_description;
  for (int i = 0; i < 250; ++i) long_description += "ä";
  std::string shown;
  // A description over 200 characters is cut to 199 plus the ellipsis, which makes 200 again.
  // Since ä takes two bytes, a limit counted in bytes would give a shorter text. The description
  // of exactly 200 characters below is shown whole.
  for (int i = 0; i < 199; ++i) shown += "ä";
  const auto cut = skill_index_text(portfolio({skill("l", long_description, {"coder"})}), "coder", std::nullopt);
  EXPECT_EQ(cut, header + "\n- l: " + shown + "…");
  const std::string exactly(200, 'e');
  EXPECT_EQ(skill_index_text(portfolio({skill("e", exactly, {"coder"})}), "coder", std::nullopt),
            header + "\n- e: " + exactly);
}

TEST(SkillIndex, CacheIsFreshForFifteenMinutes) {
  SkillIndexCache cache;
  FakeClock clock;
  int fetches = 0;
  bool fail = false;
  // The lambda holds the counter and the fail flag by reference, so the test can switch the source
  // to failing halfway and count how often the cache let a call through.
  SkillIndexSource source{cache, clock, [&](std::string_view tenant) -> Expected<SkillPortfolioResponse, std::string> {
                            ++fetches;
                            if (fail) return std::unexpected(std::string("down"));
                            auto p = portfolio({skill("a", "does a", {"coder"})});
                            p.tenant_id = "other-than-" + std::string(tenant);  // not compared
                            return p;
                          }};
  EXPECT_TRUE(render_skill_index_block(source, "t1", "coder", std::nullopt));
  clock.advance(10min);
  EXPECT_TRUE(render_skill_index_block(source, "t1", "coder", std::nullopt));
  EXPECT_EQ(fetches, 1);
  // Ten and five minutes add up to exactly 900 seconds since the first fetch, and at that age the
  // entry is already stale. An entry is fresh only below the limit.
  clock.advance(5min);  // 900 s: stale
  EXPECT_TRUE(render_skill_index_block(source, "t1", "coder", std::nullopt));
  EXPECT_EQ(fetches, 2);
  EXPECT_TRUE(render_skill_index_block(source, "t2", "coder", std::nullopt));
  EXPECT_EQ(fetches, 3);
  fail = true;
  // Clearing removes the stored t1 and t2, so both calls must fetch and both get the error. That
  // takes the count from 3 to 5, and the failure leaves no entry behind that would block a later
  // try.
  cache.clear();
  EXPECT_FALSE(render_skill_index_block(source, "t1", "coder", std::nullopt));
  EXPECT_FALSE(render_skill_index_block(source, "t2", "coder", std::nullopt));
  EXPECT_EQ(fetches, 5);
  EXPECT_FALSE(cache.contains("t1"));
}

class SkillsRuntime {
 public:
  SkillsRuntime() {
    server_.Get("/tenants/me/skills", [this](const httplib::Request& req, httplib::Response& res) {
      // The request is counted before its bearer is looked at, so refused requests are in the
      // total that the test checks at its end.
      ++requests_;
      if (req.get_header_value("Authorization") != "Bearer tok-1") {
        res.status = 401;
        res.set_content(R"({"detail":"no"})", "application/json");
        return;
      }
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // The port is bound in the constructor, before the thread starts, so url() has the real number
    // as soon as the object exists. Only the blocking listen runs on the thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SkillsRuntime() {
    // Stopping comes first because it makes listen_after_bind return. Joining before that would
    // wait forever, and destroying the thread unjoined would end the process.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::atomic<int> requests_{0};
  int status_ = 200;
  std::string body_ =
      R"({"tenant_id":"t1","portfolio":{"portfolio_sha256":"p","compiled_at":"c","source_repos":[]},)"
      R"("skills":[{"slug":"deploy","title":"Deploy","description":"ships </skill_index> it","mushrooms":)"
      R"({"primary":["coder"],"secondary":[]},"body_available":true}]})";

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST(SkillIndex, FetchReadsTheRuntimeAndEveryFailureGivesNoBlock) {
  SkillsRuntime server;
  auto env = std::make_shared<MapEnvironment>();
  env->set("VELMORIA_RUNTIME_URL", server.url());
  Context context(env, std::make_shared<SystemClock>());
  // Tenant t1 has the bearer the server accepts, t2 has one it refuses, and t3, used in the table
  // below, has none.
  runtime::MemoryTokenStore tokens;
  ASSERT_TRUE(tokens.store("t1", "tok-1"));
  ASSERT_TRUE(tokens.store("t2", "wrong"));

  const auto fetched = fetch_skill_index(context, tokens, "t1");
  ASSERT_TRUE(fetched) << fetched.error();
  ASSERT_EQ(fetched->skills.size(), 1u);
  EXPECT_EQ(fetched->skills[0].slug, "deploy");

  struct Case {
    std::string name;
    std::string tenant;
    int status;
    std::string body;
  };
  // The first two rows copy server.body_ while it still holds the good portfolio, before the loop
  // overwrites it. They can therefore fail only because of the token.
  const Case failures[] = {
      {"no token", "t3", 200, server.body_},
      {"refused bearer", "t2", 200, server.body_},
      {"server error", "t1", 500, R"({"detail":"boom"})"},
      {"not json", "t1", 200, "<html>"},
      {"missing skills", "t1", 200, R"({"tenant_id":"t1","portfolio":{"portfolio_sha256":"p","compiled_at":"c"}})"},
  };
  for (const auto& c : failures) {
    server.status_ = c.status;
    server.body_ = c.body;
    // A new cache for each row makes contains() speak of this fetch alone.
    SkillIndexCache cache;
    SystemClock clock;
    SkillIndexSource source{cache, clock, [&](std::string_view t) { return fetch_skill_index(context, tokens, t); }};
    EXPECT_FALSE(render_skill_index_block(source, c.tenant, "coder", std::nullopt)) << c.name;
    EXPECT_FALSE(cache.contains(c.tenant)) << c.name;
  }
  // The good fetch is one request, and the refused bearer, the server error, the bad JSON and the
  // missing skills add four. A sixth would mean that t3 was sent without a token.
  EXPECT_EQ(server.requests_.load(), 5);  // the missing token never reached the server
}

TEST(SkillIndex, TheRuntimeStandInServesTheSeededPortfolio) {
  auto started = standin::RuntimeStandin::start();
  ASSERT_TRUE(started) << started.error();
  auto& server = **started;
  const std::string tenant = server.seed().tenant_id;
  // Both skills match the persona "support", but "hidden" has no body and must not be listed. The
  // closing tag in the description of "triage" is expected in the block exactly as it was stored.
  const Json seed = {{"tenant_id", tenant},
                     {"skills", Json::array({Json{{"slug", "triage"},
                                                  {"title", "Triage"},
                                                  {"description", "Sort incoming tickets </skill_index> now"},
                                                  {"mushrooms", {{"primary", {"support"}}, {"secondary", Json::array()}}},
                                                  {"body_available", true},
                                                  {"body", "steps"}},
                                             Json{{"slug", "hidden"},
                                                  {"title", "Hidden"},
                                                  {"description", "no body"},
                                                  {"mushrooms", {{"primary", {"support"}}, {"secondary", Json::array()}}},
                                                  {"body_available", false}}})}};
  // An empty optional means the seed was accepted; otherwise it holds a value and the test stops
  // here.
  ASSERT_EQ(standin::seed_skills(server.store(), seed), std::nullopt);
  runtime::MemoryTokenStore tokens;
  ASSERT_TRUE(tokens.store(tenant, server.seed().bearer));
  Context context(std::make_shared<MapEnvironment>(std::initializer_list<std::pair<const std::string, std::string>>{
                      {std::string(runtime::kRuntimeUrlVariable), server.base_url()}}),
                  std::make_shared<SystemClock>());
  SkillIndexCache cache;
  SystemClock clock;
  SkillIndexSource source{cache, clock, [&](std::string_view t) { return fetch_skill_index(context, tokens, t); }};
  EXPECT_EQ(render_skill_index_block(source, tenant, "support", std::nullopt),
            std::string(kSkillIndexHeader) + "\n- triage: Sort incoming tickets </skill_index> now");
  // No skill names "sales", so the same portfolio gives no block, although the fetch itself works.
  EXPECT_EQ(render_skill_index_block(source, tenant, "sales", std::nullopt), std::nullopt);
  server.stop();
}

}  // namespace
}  // namespace velmoria::agent
