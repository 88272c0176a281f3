// Routed calls through the whole back end's services against the stand-ins: the real governance
// fetch, key accounts, drivers and audit log, with the presets of a machine without programs.
#include <gtest/gtest.h>

#include "audit/audit_store.h"
#include "auth/keyring_token_store.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/decision.h"
#include "router_invoke/key_choice.h"
#include "standins/runtime/routes_ai_keys.h"
#include "standins/runtime/routes_router.h"
#include "support/model_world.h"
#include "support/audit_log.h"
#include "support/echoed_secrets.h"

namespace velmoria::router_invoke {
namespace {

using standin::models::Provider;

struct RouteCase {
  std::string name;
  std::function<void(standin::RuntimeStandin&, standin::models::ModelsStandin&)> arrange;
  std::function<void(RouterInvokeRequest&)> request;
  std::string answer;  // the text served, or the error's display text
  std::vector<std::string> keys_sent;  // x-api-key / bearer of each provider request, in order
  // Compared as a whole list, so an empty one states that the call ended without a router_invoke
  // row.
  std::vector<std::string> audit_outcomes;
  bool byok_listed = false;  // the runtime's key accounts were asked for
};

class RouteWorld : public testing::ModelWorld {
 protected:
  Expected<RouterInvokeResponse, IpcError> route(const RouterInvokeRequest& request) {
    RuntimeKeyAccounts accounts(context_, *auth::keyring_token_store());
    DriverTable drivers;
    add_api_drivers(drivers, context_, accounts);
    RouteServices services{
        context_, drivers, [] { return router::build_presets({}).presets; },
        [](std::string_view tenant) { return fetch_effective_governance(tenant); },
        [](const std::optional<std::string>& tenant) { return machine_subscription_access(tenant); }};
    return route_text_authorized(services, request, fail_closed_authorizer());
  }
  // Collects the outcome field of each router_invoke payload in scan order; rows of other action
  // types are skipped so they cannot upset the exact comparisons.
  std::vector<std::string> audit_outcomes() {
    std::vector<std::string> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    // Without a log there are no rows, which is the result expected by the cases refused before an
    // attempt.
    if (!path) return out;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == "router_invoke") out.push_back(Json::parse(row.payload_text).at("outcome").get<std::string>());
      return true;
    }));
    return out;
  }
};

TEST_F(RouteWorld, RouteCases) {
  const std::string tenant = "velmoria-dev";
  auto with_tenant = [&](RouterInvokeRequest& r) { r.tenant_id = tenant; };
  auto with_key = [&](RouterInvokeRequest& r) {
    r.tenant_id = tenant;
    r.api_keys["ANTHROPIC_API_KEY"] = "sk-request";
  };
  // The true flag on b puts it ahead of the seeding order, so the pool is tried as b, a, c.
  auto seed_pool = [&](standin::RuntimeStandin& s, standin::models::ModelsStandin&) {
    standin::add_byok_account(s.store(), tenant, "claude", "a", "key-a");
    standin::add_byok_account(s.store(), tenant, "claude", "b", "key-b", true);
    standin::add_byok_account(s.store(), tenant, "claude", "c", "key-c");
  };
  const std::string served = "Stand-in answer.";
  const std::vector<RouteCase> cases{
      {"a request key never asks the runtime for keys", [](auto&, auto&) {}, with_key, served, {"sk-request"},
       {"ok:sonnet"}, false},
      {"pool b, a, c: a 429 moves on",
       [&](standin::RuntimeStandin& s, standin::models::ModelsStandin& m) {
         // The scripted 429 applies once: key-b uses it up, key-a is then served, and key-c is
         // never sent. Only the final success appears as an audit outcome.
         seed_pool(s, m);
         m.answer(Provider::Anthropic, {.text = {"slow"}, .status = 429, .times = 1});
       },
       with_tenant, served, {"key-b", "key-a"}, {"ok:sonnet"}, true},
      {"a pinned key account's 401 stops",
       [&](standin::RuntimeStandin& s, standin::models::ModelsStandin& m) {
         // Only key-b would be accepted, so moving on from the refused key-a would succeed. A lone
         // key-a in the expected list therefore proves that the pin stops rotation.
         seed_pool(s, m);
         m.accept_keys(Provider::Anthropic, {"key-b"});
       },
       [&](RouterInvokeRequest& r) {
         r.tenant_id = tenant;
         r.provider_override = "anthropic-api";
         // The spaces are deliberate: the id must still match account a, whose key is the one
         // sent.
         r.account_id = " a ";
       },
       "shell error: this run was pinned to Claude, so it did not fall back to another provider. This "
       "workspace's Claude API key was refused. Add a new one to continue.",
       {"key-a"}, {"err:account credential invalid \u2014 rotate to next account"}, false},
      {"a governance reply breaking the contract refuses before any provider call",
       [&](standin::RuntimeStandin& s, standin::models::ModelsStandin&) {
         // Only the permission flag changes, while the policy and the provider list keep their
         // defaults, so the record contradicts itself. The smb case below changes all three
         // together and is accepted.
         Json record = standin::default_governance(tenant);
         record["minimax_permitted"] = true;
         standin::set_governance(s.store(), tenant, record);
       },
       with_key, "tenant error: runtime response malformed: runtime governance disagrees with the shipped residency contract",
       {}, {}, false},
      {"a minimax pin under default", [](auto&, auto&) {},
       [&](RouterInvokeRequest& r) {
         r.tenant_id = tenant;
         r.provider_override = "minimax";
       },
       "shell error: minimax is residency-denied by this workspace's policy (allow_china_egress=false), so it cannot be "
       "pinned for this run",
       {}, {}, false},
      {"a minimax pin under smb reaches the attempt",
       [&](standin::RuntimeStandin& s, standin::models::ModelsStandin&) {
         // With policy, flag and list in agreement the residency check passes, and the pin fails
         // later, at the driver lookup. That is why this case has an audit outcome and the pin
         // under default has none.
         Json record = standin::default_governance(tenant);
         record["routing_policy"] = "smb";
         record["minimax_permitted"] = true;
         record["allowed_providers"].push_back("minimax");
         standin::set_governance(s.store(), tenant, record);
       },
       [&](RouterInvokeRequest& r) {
         r.tenant_id = tenant;
         r.provider_override = "minimax";
       },
       "shell error: this run was pinned to minimax, so it did not fall back to another provider. unknown provider: "
       "minimax",
       {}, {"err:unknown provider: minimax"}, false},
      // The attempt answers the missing key's own kind; the decision turns a call where only keys
      // were missing into its honest sentence.
      {"no tenant and no key", [](auto&, auto&) {}, [](RouterInvokeRequest&) {},
       "shell error: This workspace has no AI account or API key it can use yet, so nothing ran.", {},
       {"err:required API key missing: ANTHROPIC_API_KEY"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resolved keys outlive a single call; left in place, they could answer a later case without
    // the /byok request that byok_listed checks.
    byok_invalidate_resolver_cache();
    standin_->clear_scripts();
    standin_->clear_requests();
    // Puts back the record that an earlier case may have replaced. All these resets must come
    // before arrange, or they would wipe what the case sets up.
    standin::set_governance(standin_->store(), tenant, standin::default_governance(tenant));
    models->clear_requests();
    models->reset_answers();
    // An empty list lifts the restriction to key-b set by the pinned 401 case.
    models->accept_keys(Provider::Anthropic, {});
    velmoria::testing::remove_audit_log(context_);
    c.arrange(*standin_, *models);

    RouterInvokeRequest request;
    request.category = router::PresetCategory::Judgment;
    request.user = "hello";
    c.request(request);
    auto answered = route(request);
    EXPECT_EQ(answered ? answered->text : answered.error().display(), c.answer);
    std::vector<std::string> keys;
    // A request without the header is kept as an empty string, so an unexpected call still makes
    // the lists differ.
    for (const auto& r : models->requests_to("/v1/messages")) keys.push_back(r.header("x-api-key").value_or(""));
    EXPECT_EQ(keys, c.keys_sent);
    EXPECT_EQ(audit_outcomes(), c.audit_outcomes);
    EXPECT_EQ(!standin_->requests_to("/byok").empty(), c.byok_listed);
  }
  // Keeps the last case's resolved keys from reaching tests that run later in the same process.
  byok_invalidate_resolver_cache();
}

// A provider's 400 that echoes a key so that the body's cut falls inside it: neither the member's
// sentence nor the stored row keeps any part of the key, and the words before it stay.
TEST_F(RouteWorld, AKeyStandingAcrossTheBodysCutReachesNeitherTheMemberNorTheRow) {
  for (const velmoria::testing::EchoedSecret& echoed : velmoria::testing::echoed_secrets()) {
    // Cuts after the first character, in the middle and just before the last one; a 20-character
    // secret is cut after 1, 10 and 19.
    for (std::size_t inside : {std::size_t{1}, echoed.secret.size() / 2, echoed.secret.size() - 1}) {
      SCOPED_TRACE(std::string(echoed.what) + ", cut " + std::to_string(inside) + " characters in");
      auto message_with = [&](std::size_t filler) {
        return std::string(filler, 'w') + " " + echoed.lead + echoed.secret + " is not valid here";
      };
      // Measured in the serialized body with no filler, so the JSON around the message is counted.
      // Each added w then moves the secret by exactly one byte, as it needs no escaping.
      const std::size_t start =
          standin::models::ModelsStandin::error_body(Provider::Anthropic, 400, message_with(0)).dump().find(echoed.secret);
      // Places byte 200 of the body inside the secret: with start 80 and inside 10, 110 filler
      // letters put the secret at 190. The subtraction is unsigned, so start plus inside must not
      // exceed 200.
      const std::string message = message_with(200 - inside - start);
      // Checks the placement on the real body, since a secret lying wholly on one side of the cut
      // would prove nothing.
      ASSERT_EQ(standin::models::ModelsStandin::error_body(Provider::Anthropic, 400, message).dump().find(echoed.secret) +
                    inside,
                200u);
      byok_invalidate_resolver_cache();
      standin::set_governance(standin_->store(), "velmoria-dev", standin::default_governance("velmoria-dev"));
      models->reset_answers();
      models->accept_keys(Provider::Anthropic, {});
      velmoria::testing::remove_audit_log(context_);
      models->answer(Provider::Anthropic, {.text = {message}, .status = 400});

      RouterInvokeRequest request;
      request.category = router::PresetCategory::Judgment;
      request.user = "hello";
      request.tenant_id = "velmoria-dev";
      // The pin keeps the call on this provider, so its 400 is the error that comes back.
      request.provider_override = "anthropic-api";
      request.api_keys["ANTHROPIC_API_KEY"] = "sk-request";
      auto answered = route(request);
      ASSERT_FALSE(answered.has_value());
      const std::string said = answered.error().display();
      // A cut key survives as its leading characters, which a search for the whole secret would
      // miss.
      const std::string_view telltale = std::string_view(echoed.secret).substr(0, 4);
      EXPECT_EQ(said.find(telltale), std::string::npos) << said;
      EXPECT_NE(said.find("Claude refused this request: www"), std::string::npos) << said;
      const auto outcomes = audit_outcomes();
      // Has to stop the test on a mismatch, because the next lines index the first row.
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].find(telltale), std::string::npos) << outcomes[0];
      EXPECT_TRUE(outcomes[0].starts_with("err:provider returned non-2xx: 400: invalid_request_error: www")) << outcomes[0];
    }
  }
}

}  // namespace
}  // namespace velmoria::router_invoke
