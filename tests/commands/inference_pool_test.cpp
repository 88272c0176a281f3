// The inference pool views and the Codex program status through the whole back end, against the
// runtime stand-in and the stand-in programs.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/tenants_index.h"
#include "router/path_resolver.h"
#include "standins/runtime/routes_router.h"
#include "support/model_world.h"

namespace velmoria::testing {
namespace {

class InferencePoolWorld : public ModelWorld {
 protected:
  void index_rows(std::vector<auth::TenantRow> rows) {
    ASSERT_TRUE(auth::tenants_index()->update([&](auth::IndexFile& file) {
      file.version = file.version ? file.version : 1;
      file.tenants = rows;
      return true;
    }));
  }
  static auth::TenantRow row(std::string id, std::optional<bool> personal = std::nullopt) {
    auth::TenantRow r;
    r.tenant_id = std::move(id);
    r.label = "Workspace";
    r.created_at = "2026-01-01T00:00:00Z";
    r.is_default_personal = personal;
    return r;
  }
};

TEST_F(InferencePoolWorld, PlaneStatusWithoutAnySignIn) {
  index_rows({row("velmoria-dev"), row("twice"), row("twice"), row("solo-personal", true)});
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "scope_denied"},
      {"   ", "scope_denied"},
      {"unknown-ws", "scope_denied"},
      {"twice", "scope_denied"},          // an ambiguous index names no scope
      {" solo-personal ", "needs_sign_in"},  // trimmed, known, nobody signed in
  };
  for (const auto& [tenant, status] : cases)
    EXPECT_EQ(ok("machine_subscription_plane_status", Json{{"tenantId", tenant}}.dump()), status) << "'" << tenant << "'";
  EXPECT_TRUE(call("machine_subscription_plane_status", "{}").json.find("tenantId") != std::string::npos);
}

TEST_F(InferencePoolWorld, PlaneStatusOfAnUnreadableIndexIsScopeDenied) {
  auto path = auth::tenants_index()->file_path();
  ASSERT_TRUE(path);
  std::filesystem::create_directories(path->parent_path());
  std::ofstream(*path) << "{not json";
  EXPECT_EQ(ok("machine_subscription_plane_status", R"({"tenantId":"velmoria-dev"})"), "scope_denied");
}

struct GovernanceCase {
  std::string name;
  std::function<void(standin::RuntimeStandin&)> arrange;
  std::string policy;
  bool china;
  std::string error;  // the whole error text, when the command fails
};

TEST_F(InferencePoolWorld, GovernanceShowsElevenResidencyRowsInOrder) {
  const std::string tenant = "velmoria-dev";
  auto with_policy = [&](std::string policy, bool minimax) {
    return [=](standin::RuntimeStandin& s) {
      Json record = standin::default_governance(tenant);
      record["routing_policy"] = policy;
      record["minimax_permitted"] = minimax;
      // The runtime lists the China provider exactly when it is permitted.
      record["allowed_providers"] = minimax ? Json::array({"minimax"}) : Json::array();
      standin::set_governance(s.store(), tenant, record);
    };
  };
  const std::vector<GovernanceCase> cases{
      {"nothing set", [](auto&) {}, "default", false, ""},
      {"smb permits the China provider", with_policy("smb", true), "smb", true, ""},
      {"cost_sensitive too", with_policy("cost_sensitive", true), "cost_sensitive", true, ""},
      {"enterprise does not", with_policy("enterprise", false), "enterprise", false, ""},
      {"a reply breaking the contract",
       with_policy("default", true), "", false,
       "tenant error: runtime response malformed: runtime governance disagrees with the shipped residency contract"},
      {"a broken body",
       [&](standin::RuntimeStandin& s) { standin::set_governance_body(s.store(), tenant, "{\"tenant_id\":"); }, "",
       false, ""},
  };
  const std::vector<std::string> order{"claude-max", "anthropic-api", "openai-api", "nvidia-build", "google-gemini-api",
                                       "google-gemini-cli", "nano-banana", "openai-codex", "ollama", "lmstudio",
                                       "minimax"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::set_governance(standin_->store(), tenant, standin::default_governance(tenant));
    c.arrange(*standin_);
    auto reply = call("inference_pool_governance", R"({"tenantId":"velmoria-dev"})");
    if (c.policy.empty()) {
      ASSERT_FALSE(reply.ok) << reply.json;
      const auto text = Json::parse(reply.json).get<std::string>();
      if (!c.error.empty()) EXPECT_EQ(text, c.error);
      else EXPECT_TRUE(text.starts_with("tenant error: ")) << text;
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    Json pool = Json::parse(reply.json);
    std::vector<std::string> keys;
    for (auto& [key, value] : pool.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"policy", "allow_china_egress", "allow_shared_keys", "providers",
                                              "allowed_providers"}));
    EXPECT_EQ(pool["policy"], c.policy);
    EXPECT_EQ(pool["allow_china_egress"], c.china);
    EXPECT_EQ(pool["allow_shared_keys"], false);
    ASSERT_EQ(pool["providers"].size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Json& p = pool["providers"][i];
      EXPECT_EQ(p["provider"], order[i]);
      const std::string egress = order[i] == "minimax" ? "china"
                                 : (order[i] == "ollama" || order[i] == "lmstudio") ? "local"
                                                                                      : "us";
      EXPECT_EQ(p["egress"], egress) << order[i];
      EXPECT_EQ(p["permitted"], egress == "china" ? c.china : true) << order[i];
    }
  }
}

TEST_F(InferencePoolWorld, CodexCliStatusLooksThePlaceUpWithoutRunningIt) {
  Json found = ok("codex_cli_status");
  EXPECT_EQ(found["installed"], true) << found.dump();
  ASSERT_TRUE(found["install_url"].is_string());
  EXPECT_TRUE(found["install_url"].get<std::string>().starts_with("https://")) << found.dump();
  EXPECT_TRUE(found["install_url"].get<std::string>().ends_with("/codex/cli")) << found.dump();
  for (const auto& run : clis->invocations()) EXPECT_NE(run.program, "codex");

  // Without it anywhere on the effective PATH: not installed, the page still offered.
  env_->set("PATH", "/usr/bin:/bin");
  ASSERT_TRUE(clis->scenario({{"programs", {{"login-shell", {{"path", "/usr/bin:/bin"}}}}}}));
  router::invalidate_effective_path();
  Json missing = ok("codex_cli_status");
  router::invalidate_effective_path();
  EXPECT_EQ(missing["installed"], false) << missing.dump();
  EXPECT_EQ(missing["install_url"], found["install_url"]);
}

}  // namespace
}  // namespace velmoria::testing
