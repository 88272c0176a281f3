// The scope bridge against the runtime stand-in: the sign-in exchange, the memberships call with
// its retries, the index reconcile, and provisioning's keep-or-store rule and label reconcile.
#include <gtest/gtest.h>

#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/tenant_registry.h"
#include "runtime/client.h"
#include "support/log_capture.h"
#include "scope_world.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;
using testing::ScopeWorld;

class ScopeBridgeTest : public ::testing::Test {
 protected:
  ScopeWorld world;
  testing::LogCapture logs;
  std::string base() const { return world.runtime->base_url(); }
  // Minted once: its expiry is in whole seconds, so two mints across a second apart would differ.
  std::string dev_token() const { return dev_token_; }
  const std::string dev_token_ = world.token_for(world.seed().org_id);
};

TEST_F(ScopeBridgeTest, SignInExchangeSendsOnlyTheTokenAndReadsTheBearer) {
  // However many slashes end the base address, the request target must have exactly one before
  // "auth".
  for (std::string suffix : {"", "/", "///"}) {
    world.runtime->clear_requests();
    auto reply = fetch_signin_workos(base() + suffix, dev_token());
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->tenant_id, world.seed().tenant_id);
    EXPECT_EQ(reply->user_id, world.seed().user_id);
    EXPECT_EQ(reply->workspace_display_name, world.seed().tenant_label);
    EXPECT_FALSE(reply->token.empty());
    auto sent = world.runtime->requests_to("/auth/sign-in/workos");
    ASSERT_EQ(sent.size(), 1u) << suffix;
    EXPECT_EQ(sent[0].target, "/auth/sign-in/workos");
    // The whole object is compared, so any additional field in the body would fail the test.
    EXPECT_EQ(parse_json(sent[0].body).value(), (Json{{"workos_access_token", dev_token()}}));
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), runtime::client_version());
  }
}

// Anything but a well-formed success becomes an error with an exact text. A redirect is reported,
// not followed, and a 200 whose token is missing or of the wrong type counts as malformed.
TEST_F(ScopeBridgeTest, SignInExchangeClassifiesEveryOtherAnswer) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {302, "", "runtime returned 302: 302"},  // no detail: the status stands in for it
      {500, R"({"detail":"boom"})", R"(runtime returned 500: {"detail":"boom"})"},
      {200, R"({"tenant_id":"t","user_id":"u","role":"r","status":"active","expires_in":1})",
       "runtime response malformed: missing field `token`"},
      {200, R"({"tenant_id":"t","user_id":"u","role":"r","status":"active","token":7,"expires_in":1})",
       "runtime response malformed: field `token`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    world.runtime->clear_scripts();
    world.runtime->script({.method = "POST", .path = "/auth/sign-in/workos", .status = c.status, .body = c.body});
    auto reply = fetch_signin_workos(base(), dev_token());
    ASSERT_FALSE(reply) << c.status;
    EXPECT_EQ(reply.error().display(), c.want);
  }
  world.runtime->clear_scripts();
  // An explicit null is accepted for the workspace name and reads as no name.
  world.runtime->script({.method = "POST", .path = "/auth/sign-in/workos",
                         .body = R"({"tenant_id":"t","user_id":"u","role":"r","status":"active","token":"x",
                                    "expires_in":1,"workspace_display_name":null})"});
  auto without_name = fetch_signin_workos(base(), dev_token());
  ASSERT_TRUE(without_name);
  EXPECT_EQ(without_name->workspace_display_name, std::nullopt);

  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails.
  auto unreachable = fetch_signin_workos("http://127.0.0.1:1", dev_token());
  ASSERT_FALSE(unreachable);
  // rfind with position 0 can match at the very start only, which makes it a prefix test; the rest
  // of the message comes from the transport.
  EXPECT_EQ(unreachable.error().display().rfind("runtime sign-in HTTP error: ", 0), 0u);
}

TEST_F(ScopeBridgeTest, MembershipsBodyKeysAndSignedBindings) {
  auto plain = post_memberships(base(), dev_token(), false);
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_TRUE(plain->joinable.empty());
  EXPECT_EQ(plain->joinable_check, std::nullopt);
  ASSERT_GE(plain->memberships.size(), 1u);
  const auto& dev = plain->memberships[0];
  EXPECT_EQ(dev.tenant_id, world.seed().tenant_id);
  EXPECT_EQ(dev.kind, "team");
  EXPECT_TRUE(verify_client_binding(dev.tenant_id, dev.workos_org_id.value(), dev.binding_sig.value(), dev.key_id.value()));

  ASSERT_TRUE(post_memberships(base(), dev_token(), true));
  auto sent = world.runtime->requests_to("/auth/memberships");
  ASSERT_EQ(sent.size(), 2u);
  // When joinable tenants are not wanted, the key is left out instead of being sent as false.
  EXPECT_EQ(sent[0].body, R"({"workos_access_token":")" + dev_token() + R"("})");
  EXPECT_EQ(sent[1].body, R"({"include_joinable":true,"workos_access_token":")" + dev_token() + R"("})");
}

// A retry happens when a plain call gets no answer at all. Two dropped connections and one success
// make three requests, with a pause before each retry, hence at least two pauses on the real
// clock. An answer such as 503 is final.
TEST_F(ScopeBridgeTest, MembershipsRetryOnlyUnansweredPlainCalls) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships", .action = standin::ScriptRule::Action::Drop, .times = 2});
  auto started = std::chrono::steady_clock::now();
  auto third = fetch_memberships(base(), dev_token());
  ASSERT_TRUE(third) << third.error().display();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2 * kMembershipsRetryPause);
  EXPECT_EQ(world.runtime->requests_to("/auth/memberships").size(), 3u);

  world.runtime->clear_requests();
  world.runtime->script({.method = "POST", .path = "/auth/memberships", .action = standin::ScriptRule::Action::Drop, .times = 1});
  // The drop rule covers one request, so a second attempt would have got a normal answer. The
  // error and the single recorded request both show that there was none.
  EXPECT_EQ(post_memberships(base(), dev_token(), true).error().display().rfind("runtime sign-in HTTP error: ", 0), 0u);
  EXPECT_EQ(world.runtime->requests_to("/auth/memberships").size(), 1u);

  world.runtime->clear_requests();
  world.runtime->script({.method = "POST", .path = "/auth/memberships", .status = 503, .body = "busy", .times = 1});
  EXPECT_EQ(fetch_memberships(base(), dev_token()).error().display(), "runtime returned 503: busy");
  EXPECT_EQ(world.runtime->requests_to("/auth/memberships").size(), 1u);
}

// The other tests use plain http as well, but to the loopback address, where it is allowed.
TEST_F(ScopeBridgeTest, MembershipsRefusePlainHttpToOtherHosts) {
  auto refused = post_memberships("http://runtime.example.test", dev_token(), false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("refusing to put a tenant credential on plaintext transport"), std::string::npos);
}

TEST_F(ScopeBridgeTest, MembershipsAnswerShapes) {
  // One entry without `kind` fails the whole answer, and the error names the outer field first.
  world.runtime->script({.method = "POST", .path = "/auth/memberships",
                         .body = R"({"memberships":[{"tenant_id":"a","role":"r","status":"active"}]})"});
  EXPECT_EQ(fetch_memberships(base(), dev_token()).error().display(),
            "runtime response malformed: field `memberships`: missing field `kind`");
  world.runtime->clear_scripts();
  // An explicit null for joinable is refused, although leaving the key out is fine, as
  // MembershipsBodyKeysAndSignedBindings shows.
  world.runtime->script({.method = "POST", .path = "/auth/memberships", .body = R"({"memberships":[],"joinable":null})"});
  EXPECT_FALSE(post_memberships(base(), dev_token(), false));
}

// A membership counts only if its status is exactly "active" in lower case and its kind is a known
// one. "Active", the kind "guild" and an unlisted tenant all give a plain false, not an error.
TEST_F(ScopeBridgeTest, MembershipTestIsExactAboutStatusAndKind) {
  standin::add_membership(world.runtime->store(), {.user_id = world.seed().user_id, .tenant_id = "shouty",
                                                   .org_id = "org_X", .status = "Active"});
  standin::add_membership(world.runtime->store(), {.user_id = world.seed().user_id, .tenant_id = "odd",
                                                   .org_id = "org_Y", .kind = "guild"});
  EXPECT_TRUE(session_has_active_tenant_membership(world.context, dev_token(), world.seed().tenant_id).value());
  EXPECT_FALSE(session_has_active_tenant_membership(world.context, dev_token(), "shouty").value());
  EXPECT_FALSE(session_has_active_tenant_membership(world.context, dev_token(), "odd").value());
  EXPECT_FALSE(session_has_active_tenant_membership(world.context, dev_token(), "nowhere").value());
}

// A row is dropped only when the runtime lists it as personal with a status other than active. The
// pending one goes, with its bearer and its saved session. The unlisted one stays, since absence
// from the list proves nothing, and the suspended team keeps both row and bearer.
TEST_F(ScopeBridgeTest, ReconcileKeepsActiveDropsOthersAndTakesTheirSecrets) {
  for (auto id : {"brain-active", "brain-pending", "brain-unlisted", "team-x"}) world.store_bearer(id, "bearer-" + std::string(id));
  // Gives the row that will be dropped a second kind of secret, so the test can see both removed.
  ASSERT_TRUE(store_personal_session("brain-pending", {"a", "r", 1, "sub", "brain-pending"}));
  std::vector<MembershipEntry> memberships{
      {.tenant_id = "brain-active", .role = "owner", .status = "active", .kind = "personal"},
      {.tenant_id = "brain-pending", .role = "owner", .status = "pending", .kind = "personal"},
      {.tenant_id = "team-x", .role = "member", .status = "suspended", .kind = "team"},
  };
  apply_row_reconcile(world.deps(), memberships);
  auto file = world.index->load().value();
  EXPECT_EQ(file.find("brain-active")->runtime_status, "active");
  EXPECT_EQ(file.find("brain-pending"), nullptr);
  EXPECT_NE(file.find("brain-unlisted"), nullptr);
  EXPECT_NE(file.find("team-x"), nullptr);  // a team membership never removes a row
  EXPECT_EQ(world.bearer("brain-pending"), std::nullopt);
  EXPECT_EQ(peek_personal_session("brain-pending").value(), std::nullopt);
  EXPECT_EQ(world.bearer("team-x"), "bearer-team-x");
  EXPECT_TRUE(logs.contains("[personal-hydrate] dropping brain-pending: the runtime reports it non-active for its own owner (VMA-3887)"));
  auto rows = world.scope_bridge_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(testing::unordered(rows[0]), testing::unordered(Json{{"stage", "personal_row_reconciled_away"}, {"event", "none"},
                                                                  {"detail", "brain-pending"}, {"emit", nullptr}}));

  auto before = world.index->load().value();
  // An empty list leaves the index exactly as it was, so an answer without memberships cannot wipe
  // local rows.
  apply_row_reconcile(world.deps(), {});
  EXPECT_EQ(world.index->load().value(), before);
}

// ---- provisioning --------------------------------------------------------------------------------

class ProvisionTest : public ScopeBridgeTest {
 protected:
  const std::string& scope() const { return world.seed().tenant_id; }
  void bind_row_to(const std::string& user) { ASSERT_TRUE(world.index->set_bound_principal_user_id(scope(), user)); }
  // The probes of the new and the old bearer go to the same address, so they can be told apart
  // only by order: the first scripted answer serves the new bearer, the second the old one.
  void probe_answers(int status, int times) {
    world.runtime->script({.method = "GET", .path = "/admin/retrieval/stats/" + scope(), .status = status,
                           .body = R"({"detail":"scripted"})", .times = times});
  }
};

// With no earlier bearer there is nothing to compare, so the new one is stored without a probe and
// the row is bound to the user who signed in.
TEST_F(ProvisionTest, FirstSignInStoresWithoutProbingAndBindsTheUser) {
  auto outcome = provision_scope_from_session(world.deps(), dev_token());
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(*outcome, (ScopeConnectOutcome{scope(), world.seed().tenant_label}));
  EXPECT_TRUE(world.bearer(scope()));
  auto row = *world.index->load()->find(scope());
  EXPECT_EQ(row.bound_principal_user_id, world.seed().user_id);
  EXPECT_EQ(row.label, world.seed().tenant_label);
  EXPECT_TRUE(world.runtime->requests_to("/admin/retrieval/stats/" + scope()).empty());
}

TEST_F(ProvisionTest, AnotherUsersRowTakesTheNewBearerWithoutProbing) {
  // The old bearer is good for another 30 days, so its age is no reason to replace it. It is
  // replaced because the row belongs to someone else.
  world.store_bearer(scope(), world.mint(scope(), "admin", 30 * 86400));
  bind_row_to("someone-else");
  ASSERT_TRUE(provision_scope_from_session(world.deps(), dev_token()));
  EXPECT_TRUE(world.runtime->requests_to("/admin/retrieval/stats/" + scope()).empty());
  EXPECT_EQ(world.index->load()->find(scope())->bound_principal_user_id, world.seed().user_id);
}

// The new bearer is stored if its probe succeeds. Otherwise the old one is kept unless it is
// denied too or is close to expiry. With 403 for the new and 200 for the old, a 30-day bearer
// stays, while one with 3600 seconds left is replaced. A 500 on both sides settles nothing, so the
// old one stays.
TEST_F(ProvisionTest, KeepOrStoreDecisionForTheSameUser) {
  struct Case {
    std::string name;
    int new_probe, old_probe;  // 0: the stand-in's own answer
    std::int64_t old_ttl;
    bool kept;
  } cases[] = {
      {"new capable", 200, 0, 30 * 86400, false},
      {"both denied", 403, 403, 30 * 86400, false},
      {"new denied, old capable", 403, 200, 30 * 86400, true},
      {"new unknown, old unreachable", 500, 500, 30 * 86400, true},
      // A kept bearer must be usable: an old one that is expired, or inside the refresh margin,
      // never wins over the fresh one.
      {"old capable but expiring", 403, 200, 3600, false},
      {"old capable but expired", 403, 200, -60, false},
  };
  for (const auto& c : cases) {
    // A case may leave a probe answer unused, and it would then serve the next case's first probe.
    world.runtime->clear_scripts();
    world.runtime->clear_requests();
    std::string old_bearer = world.mint(scope(), "admin", c.old_ttl);
    // The previous case may have stored a new bearer, so the old one and its binding are set up
    // again each time.
    world.store_bearer(scope(), old_bearer);
    bind_row_to(world.seed().user_id);
    probe_answers(c.new_probe, 1);
    if (c.old_probe) probe_answers(c.old_probe, 1);
    auto outcome = provision_scope_from_session(world.deps(), dev_token());
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().display();
    // Comparing with c.kept checks both directions: the old bearer stays when it should and is
    // replaced when it should be.
    EXPECT_EQ(world.bearer(scope()) == old_bearer, c.kept) << c.name;
    EXPECT_EQ(logs.contains("kept existing admin-capable bearer for " + scope()), c.kept) << c.name;
    EXPECT_EQ(outcome->tenant_id, scope());
    // Without this, the line logged by a kept case would still be found in the next one, which
    // expects none.
    logs.clear();
  }
}

// The server's name is trimmed and replaces a label that is merely a placeholder: "Team
// workspace", the tenant id or the label made from the id. A label such as "Our Workspace" is
// kept. A blank name changes nothing, and with no row yet the id's own label is used.
TEST_F(ProvisionTest, LabelReconcile) {
  struct Case {
    std::optional<std::string> stored;  // none: no row yet
    std::optional<std::string> server;  // none: the reply has no name
    std::string want_row, want_outcome;
  } cases[] = {
      {std::nullopt, "  Acme Team  ", "Acme Team", "Acme Team"},
      {"Team workspace", "Acme Team", "Acme Team", "Acme Team"},
      {"velmoria-dev", "Acme Team", "Acme Team", "Acme Team"},
      {"Velmoria Dev", "Acme Team", "Acme Team", "Acme Team"},  // equals the id's human label
      {"Our Workspace", "Acme Team", "Our Workspace", "Our Workspace"},
      {"Our Workspace", "   ", "Our Workspace", "Our Workspace"},
      {std::nullopt, "   ", "Velmoria Dev", "Velmoria Dev"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(world.index->remove(scope()));
    if (c.stored) {
      ASSERT_TRUE(world.index->upsert_inner(scope(), LabelUpdate::replace(*c.stored), true));
    }
    // With no stored bearer each case is a first sign-in, so no probes take part.
    ASSERT_TRUE(world.secrets->erase(tagged_service(kBearerService), scope()));
    Json name = c.server ? Json(*c.server) : Json(nullptr);
    world.runtime->clear_scripts();
    // The reply is written out in full so that the workspace name can vary. Its token is a real
    // minted one whose 7 days equal the 604800 seconds in expires_in.
    world.runtime->script({.method = "POST", .path = "/auth/sign-in/workos",
                           .body = Json{{"tenant_id", scope()}, {"user_id", world.seed().user_id}, {"role", "member"},
                                        {"status", "active"}, {"token", world.mint(scope(), "member", 7 * 86400)},
                                        {"expires_in", 604800}, {"workspace_display_name", name}}
                                       .dump()});
    auto outcome = provision_scope_from_session(world.deps(), dev_token());
    ASSERT_TRUE(outcome) << c.stored.value_or("(none)");
    EXPECT_EQ(outcome->label, c.want_outcome) << c.stored.value_or("(none)");
    EXPECT_EQ(world.index->load()->find(scope())->label, c.want_row) << c.stored.value_or("(none)");
  }
}

TEST_F(ProvisionTest, KeyringRefusalIsAKeychainStoreErrorAndBindsNobody) {
  // Refuses the first write to the secret store, which is the one for the new bearer.
  world.secrets->fail_writes(1, BackendCode::AccessDenied);
  auto outcome = provision_scope_from_session(world.deps(), dev_token());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "keychain store error");
  auto file = world.index->load().value();
  // The row may be missing or present, but it must not name a user: binding comes after the bearer
  // has been stored.
  EXPECT_TRUE(file.find(scope()) == nullptr || !file.find(scope())->bound_principal_user_id);
}

TEST_F(ProvisionTest, RefusedExchangeTouchesNothing) {
  // The token has 60 seconds left, so the refusal is about the unknown organisation and not about
  // its age.
  auto outcome = provision_scope_from_session(world.deps(), testing::identity_token(world.seed().user_id, "org_nobody",
                                                                                    testing::unix_now() + 60));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display().rfind("runtime returned 403: ", 0), 0u);
  // The exchange comes before any local write, so a refusal leaves the index empty.
  EXPECT_TRUE(world.index->read().value().empty());
}

}  // namespace
}  // namespace velmoria::auth
