// Which linked Codex account serves an "openai-codex" route, on registries written to a real home.
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/text/base64.h"
#include "router_invoke/account_choice.h"
#include "support/backend_world.h"

namespace velmoria::router_invoke {
namespace {

using accounts::CliAccount;
using accounts::CliAccountRegistry;
using accounts::CODEX;

// Checks which account resolve_codex_account_for_route() picks from a registry saved on disk, the
// request's account, pin and tenant, and the answer of an authorizer. link() writes the sign-in
// files and the registry; choose() then sends one request and turns the outcome into a string, so
// that a pick, no account and a refusal can be compared alike. The authorizer counts its calls in
// authorized_ and answers with denial_, which a test sets before it calls choose(). A test that
// skips link() covers the state before any registry was saved.
const std::string kTenant = "ws-1";

class CodexAccountChoice : public testing::BackendWorld {
 protected:
  // Linked accounts with a ChatGPT sign-in in each slot, granted as given (none: unrestricted).
  void link(const std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>>& accounts) {
    CliAccountRegistry registry;
    registry.grant_schema_version = 2;
    registry.grant_revision = 1;
    registry.owner_principal = accounts::owner_digest("owner-1");
    for (const auto& [id, grants] : accounts) {
      const auto slot = CODEX.slot_dir(context_, id).value();
      std::filesystem::create_directories(slot);
      // An unsigned token: header and payload are base64url without padding, and the closing dot
      // leaves the signature part empty. Its email is the same one the registry entry carries.
      const std::string id_token =
          text::base64url_encode(R"({"alg":"none"})", text::Base64Padding::without) + "." +
          text::base64url_encode(Json{{"email", id + "@example.com"}}.dump(), text::Base64Padding::without) + ".";
      ASSERT_TRUE(write_file_atomic(slot / "auth.json",
                                    Json{{"tokens", {{"id_token", id_token}, {"account_id", "acct-" + id}}}}.dump())
                      .has_value());
      registry.accounts.push_back(CliAccount{id, "Account " + id, slot, id + "@example.com", "acct-" + id});
      // An unrestricted account still gets its entry here, holding std::nullopt instead of a list.
      registry.account_grants[id] = grants;
    }
    auto saved = registry.save(CODEX.registry_path(context_).value(), CODEX.registry_noun);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  // The chosen account's id, "none" for the member's own login, or the refusal's text.
  std::string choose(std::optional<std::string> account_id, bool pin, std::optional<std::string> tenant = kTenant) {
    RouterInvokeRequest request;
    request.tenant_id = std::move(tenant);
    request.account_id = std::move(account_id);
    if (pin) request.provider_override = "openai-codex";
    // The lambda captures `this`, so it reads denial_ at the time of the call; std::nullopt lets
    // the run through.
    auto chosen = resolve_codex_account_for_route(context_, request, RunAuthorizer([this] {
                                                    ++authorized_;
                                                    return denial_;
                                                  }));
    if (!chosen) return chosen.error().display();
    return *chosen ? (*chosen)->id : "none";
  }

  int authorized_ = 0;
  std::optional<std::string> denial_;
};

TEST_F(CodexAccountChoice, NeverLinkedServesTheOwnLoginWithoutAskingTheGate) {
  // This would refuse a run that asks, so "none" with a count of 0 shows the gate was not reached,
  // even for a pinned account.
  denial_ = "denied";
  EXPECT_EQ(choose(std::nullopt, false), "none");
  EXPECT_EQ(choose("b", true), "none");
  EXPECT_EQ(authorized_, 0);
}

TEST_F(CodexAccountChoice, GrantedAccountsInTheRequestedOrder) {
  link({{"a", std::vector<std::string>{kTenant}},
        {"b", std::vector<std::string>{kTenant}},
        {"c", std::vector<std::string>{"ws-other"}}});
  const std::string not_granted = "shell error: Codex account 'c' is not linked and granted in the live account "
                                  "registry. Choose a linked account in Connect before running this task.";
  struct Case {
    std::optional<std::string> account_id;
    bool pin;
    std::string expected;
  };
  // The id is trimmed before the lookup: " b " finds "b", and a blank one counts as no choice, so
  // even pinned it gives the first granted account, "a".
  const std::vector<Case> cases{
      {std::nullopt, false, "a"}, {" b ", false, "b"}, {"b", true, "b"},
      {"c", false, "a"},  // an ungranted choice without a pin falls back to the first granted
      {"c", true, not_granted}, {"   ", true, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account_id.value_or("(none)") + (c.pin ? " pinned" : ""));
    EXPECT_EQ(choose(c.account_id, c.pin), c.expected);
  }
}

TEST_F(CodexAccountChoice, RefusalsOnceSomethingWasLinked) {
  link({{"a", std::vector<std::string>{kTenant}}});
  EXPECT_EQ(choose(std::nullopt, false, std::nullopt), "shell error: " + std::string(kScopeDenial));
  const std::string other = choose(std::nullopt, false, "ws-elsewhere");
  EXPECT_TRUE(other.starts_with("shell error: ")) << other;
  EXPECT_NE(other, "none");

  denial_ = std::string(kSignInDenial);
  // The same request would get "a" without denial_, so here the refusal comes from the gate and
  // its text is passed on.
  EXPECT_EQ(choose(std::nullopt, false), "shell error: " + std::string(kSignInDenial));
  EXPECT_GT(authorized_, 0);
}

}  // namespace
}  // namespace velmoria::router_invoke
