#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "mcp_host/governance.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace {

McpConfig launch(std::string command, std::vector<std::string> args = {}, std::optional<std::string> cwd = {},
                 std::map<std::string, std::string> env = {}) {
  McpConfig c;
  c.name = "srv";
  c.command = std::move(command);
  c.args = std::move(args);
  c.cwd = std::move(cwd);
  c.env = std::move(env);
  return c;
}

// A machine with scripted tenants, sessions and runtime replies.
struct GovernanceWorld {
  testing::TempDir dir;
  std::vector<GovernanceSources::IndexRow> rows;
  std::map<std::string, std::string> team;  // tenant -> "yes" / "no" / an error text
  std::set<std::string> personal;
  std::map<std::string, Expected<McpAllowlist, std::string>> live;
  int fetches = 0;

  GovernanceSources sources() {
    GovernanceSources s;
    s.index_rows = [this]() -> Expected<std::vector<GovernanceSources::IndexRow>, std::string> { return rows; };
    s.peek_personal_session = [this](std::string_view t) -> Expected<bool, std::string> {
      return personal.contains(std::string(t));
    };
    s.peek_team_session = [this](std::string_view t) -> Expected<bool, std::string> {
      auto it = team.find(std::string(t));
      if (it == team.end() || it->second == "no") return false;
      if (it->second == "yes") return true;
      return std::unexpected(it->second);
    };
    s.fetch_allowlist = [this](std::string_view t) -> Expected<McpAllowlist, std::string> {
      ++fetches;
      auto it = live.find(std::string(t));
      if (it == live.end()) return std::unexpected(std::string("runtime unreachable"));
      return it->second;
    };
    s.cache_folder = [this]() -> std::optional<std::filesystem::path> { return dir.path(); };
    return s;
  }
};

McpAllowlistEntry approved(std::string command, std::vector<std::string> args = {}, std::optional<std::string> cwd = {},
                           std::vector<std::string> env_keys = {}) {
  return McpAllowlistEntry{std::move(command), std::move(args), std::move(cwd), std::move(env_keys)};
}

TEST(RegistryGovernance, EntryMatchingIsExactOnTheWholeLaunch) {
  struct Case {
    McpAllowlistEntry entry;
    McpConfig config;
    bool matches;
  } cases[] = {
      {approved(" npx "), launch("npx"), true},
      {approved("npx", {"a"}), launch("npx", {" a"}), false},
      {approved("npx", {"a", "b"}), launch("npx", {"b", "a"}), false},
      {approved("npx", {}, "  "), launch("npx"), true},
      {approved("npx", {}, "/w"), launch("npx"), false},
      {approved("npx", {}, "/w "), launch("npx", {}, " /w"), true},
      {approved("npx", {}, {}, {"A", "B"}), launch("npx", {}, {}, {{"A", "secret"}}), true},
      {approved("npx", {}, {}, {}), launch("npx", {}, {}, {{"A", "x"}}), false},
      {approved("npx", {}, {}, {"A"}), launch("npx", {}, {}, {{"A", "x"}, {"C", "y"}}), false},
      {approved("Npx"), launch("npx"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_matches(c.entry, c.config), c.matches) << c.entry.command << " " << c.config.command;
}

TEST(RegistryGovernance, WhichScopesGovernAndHowEachRefuses) {
  GovernanceWorld w;
  w.rows = {{"solo", ""}, {"personal", "Mine"}, {"team-a", "Team A"}, {"team-b", "  "}, {"broken", "Broken"}};
  w.team = {{"solo", "no"}, {"personal", "yes"}, {"team-a", "yes"}, {"team-b", "yes"}, {"broken", "keyring locked"}};
  w.personal = {"personal"};
  w.live = {{"team-a", McpAllowlist{std::vector{approved("npx", {"server"})}}}, {"team-b", McpAllowlist{}}};
  testing::LogCapture logs;
  auto resolution = resolve_governing_policies(w.sources());
  ASSERT_TRUE(resolution);
  ASSERT_EQ(resolution->size(), 3u);
  EXPECT_EQ((*resolution)[0].first.tenant_id, "team-a");
  EXPECT_EQ((*resolution)[0].second.state, PolicyState::Allowed);
  EXPECT_EQ((*resolution)[1].second.state, PolicyState::Ungoverned);
  EXPECT_EQ((*resolution)[2].second.state, PolicyState::Unresolved);
  EXPECT_EQ(w.fetches, 2);  // never for an unreadable session

  auto view = governance_view(*resolution);
  EXPECT_TRUE(view.governed);
  EXPECT_TRUE(view.unresolved);
  EXPECT_EQ(view.scopes[1].scope_label, "team-b");  // a blank label shows the tenant id
  EXPECT_EQ(view.scopes[0].state, "allowed");
  EXPECT_EQ(view.scopes[2].state, "unresolved");

  auto refused = ensure_allowed_with(launch("npx", {"server"}), *resolution);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "mcp error: cannot verify the MCP server policy for team scope `Broken` (the runtime is unreachable and "
            "nothing is cached). Refusing to register until the policy can be read.");
  resolution->pop_back();
  EXPECT_TRUE(ensure_allowed_with(launch("npx", {"server"}), *resolution));
  auto other = ensure_allowed_with(launch(" uvx", {"server"}), *resolution);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(),
            "mcp error: ` uvx` is not on the MCP server allowlist for team scope `Team A` (the approval covers a server's "
            "exact command, arguments, working directory and environment). An admin of that scope can approve it.");
  bool logged = false;
  for (const auto& line : logs.all()) logged = logged || line.find("[mcp_policy] could not read the session for `broken`") == 0;
  EXPECT_TRUE(logged);
}

TEST(RegistryGovernance, EmptyListIsDenyAllAndNoScopeAllowsEverything) {
  Resolution deny{{GoverningScope{"t", "T"}, TenantPolicy{PolicyState::Allowed, {}}}};
  EXPECT_FALSE(ensure_allowed_with(launch("anything"), deny));
  EXPECT_TRUE(ensure_allowed_with(launch("anything"), Resolution{}));
}

TEST(RegistryGovernance, TheCacheAnswersWhenTheRuntimeCannotAndOnlyThen) {
  GovernanceWorld w;
  w.rows = {{"team-a", "A"}, {"team-b", "B"}};
  w.team = {{"team-a", "yes"}, {"team-b", "yes"}};
  w.live = {{"team-a", McpAllowlist{std::vector{approved("npx")}}}, {"team-b", McpAllowlist{}}};
  ASSERT_TRUE(resolve_governing_policies(w.sources()));
  auto cache = cache_load(w.dir.path());
  ASSERT_EQ(cache.tenants.size(), 2u);
  EXPECT_EQ(cache.tenants["team-b"], McpAllowlist{});  // stays absent-vs-ungoverned apart
  auto text = read_file(w.dir / "mcp-policy-cache.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"version\": 0,\n  \"tenants\": {\n    \"team-a\": [\n      {\n        \"command\": \"npx\",\n"
            "        \"args\": [],\n        \"cwd\": null,\n        \"env_keys\": []\n      }\n    ],\n"
            "    \"team-b\": null\n  }\n}");

  w.live.clear();  // the runtime is now unreachable
  auto cached = resolve_governing_policies(w.sources());
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)[0].second.state, PolicyState::Allowed);
  EXPECT_EQ((*cached)[1].second.state, PolicyState::Ungoverned);

  w.rows.push_back({"team-c", "C"});
  w.team["team-c"] = "yes";
  auto never_cached = resolve_governing_policies(w.sources());
  ASSERT_TRUE(never_cached);
  EXPECT_EQ((*never_cached)[2].second.state, PolicyState::Unresolved);
}

// A cache that cannot be read is no policy at all: with the runtime unreachable the scope fails
// closed, and the file is left as it was (only a live reading replaces it).
TEST(RegistryGovernance, UnreadableCacheFilesReadAsEmpty) {
  GovernanceWorld w;
  w.rows = {{"t", "Team"}};
  w.team = {{"t", "yes"}};
  const auto& dir = w.dir;
  for (std::string text : {"not json", R"({"version":1,"version":1})", R"({"tenants":{"t":[{"args":[]}]}})", "[]",
                           R"({"tenants":{"t":[{"command":"npx","command":"uvx","args":[]}]}})",
                           R"({"tenants":[["t",null]]})", R"({"tenants":{"t":"everything"}})",
                           R"({"tenants":{"t":[{"command":"npx","args":"a"}]}})", R"({"version":-1,"tenants":{"t":null}})",
                           "{\"tenants\":{\"t\xff\":null}}", R"({"tenants":{"t":null}} {})"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file_atomic(dir / "mcp-policy-cache.json", text, 0600));
    auto cache = cache_load(dir.path());
    EXPECT_EQ(cache.version, 0u);
    EXPECT_TRUE(cache.tenants.empty());
    auto resolution = resolve_governing_policies(w.sources());
    ASSERT_TRUE(resolution);
    ASSERT_EQ(resolution->size(), 1u);
    EXPECT_EQ((*resolution)[0].second.state, PolicyState::Unresolved);
    EXPECT_FALSE(ensure_allowed_with(launch("npx"), *resolution));
    EXPECT_EQ(read_file(dir / "mcp-policy-cache.json").value(), text);
  }
  ASSERT_TRUE(write_file_atomic(dir / "mcp-policy-cache.json", R"({"tenants":{"t":null,"t":[]}})", 0600));
  auto last_wins = cache_load(dir.path());
  EXPECT_EQ(last_wins.version, 1u);
  EXPECT_EQ(last_wins.tenants["t"], McpAllowlist{std::vector<McpAllowlistEntry>{}});
}

TEST(RegistryGovernance, UnreadableIndexRefusesEverything) {
  GovernanceWorld w;
  auto sources = w.sources();
  sources.index_rows = []() -> Expected<std::vector<GovernanceSources::IndexRow>, std::string> {
    return std::unexpected(std::string("disk gone"));
  };
  auto refused = ensure_allowed(launch("npx"), sources);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "mcp error: cannot establish which scopes govern MCP registration on this machine (could not read the tenant "
            "index: disk gone). Refusing rather than assuming none do.");
}

}  // namespace
}  // namespace velmoria::mcp_host
