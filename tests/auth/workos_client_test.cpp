// The identity-provider client against the stand-in over loopback: construction and its refusals,
// the code exchange with PKCE, refresh and its failure classes, revoke, and the time limit.
#include <gtest/gtest.h>

#include "auth/pkce.h"
#include "auth/tenant_identity.h"
#include "auth/workos_client.h"
#include "sign_in_fixture.h"

namespace velmoria::auth {
namespace {

using namespace testing;
using standin::idp::ScriptRule;

// Takes the client through a whole sign-in against a loopback provider and checks both the results
// and the requests that arrived there. sign_in_at_page obtains a code and its verifier, the client
// exchanges them for a session, and the session's tokens feed refresh and revoke. Where a
// particular answer is needed, a rule scripted on the provider replaces its normal reply. The
// client takes its settings from the world's context, so the setup tests change the environment
// before creating one.
WorkOsHttpClient client_of(SignInWorld& world) {
  auto client = WorkOsHttpClient::create(world.context());
  if (!client) ADD_FAILURE() << client.error().display();
  return *client;
}

// A code for the seeded member, begun the way the application begins one.
struct Begun {
  std::string code;
  // Kept on this side until the exchange; the page is sent only the challenge derived from it.
  std::string verifier;
};
// Builds the authorize link, follows it and takes the code out of the redirect. Passing no
// organisation gives a code that is not tied to one. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value; if the page did not redirect, the first check prints
// the status or transport error that came back instead.
Begun sign_in_at_page(SignInWorld& world, std::optional<std::string_view> org) {
  PkcePair pkce = generate_pkce_pair();
  std::string url = build_authorize_url_string(world.idp().base_url(), kClientId, redirect_uri(), "state-1",
                                               pkce.challenge, org, false);
  std::string callback = follow_authorize(url);
  EXPECT_TRUE(callback.starts_with("velmoria-studio-dev://callback?")) << callback;
  EXPECT_EQ(query_param(callback, "state"), "state-1");
  return Begun{query_param(callback, "code"), pkce.verifier};
}

TEST(WorkOsClientSetup, RefusesAMisShapedClientIdWithoutShowingIt) {
  SignInWorld world(false);
  struct Case {
    std::string id;
    std::string expected_part;
  } cases[] = {
      {"org_01SECRETLOOKINGVALUE0000000",
       "WorkOS config error in WORKOS_CLIENT_ID (dev override): expected a WorkOS Client id starting with \"client_\", "
       "but the configured value has the shape of a WorkOS Organization id (org_…) (value withheld)"},
      {"sk_live_abcdef", "has the shape of a WorkOS API key (sk_…) (value withheld)"},
      {"zz_whatever", "does not match any known WorkOS value shape (value withheld)"},
  };
  for (const auto& c : cases) {
    // Replaces the valid id that SignInWorld put there; a client is created afresh for each case
    // to pick it up.
    world.env().set("WORKOS_CLIENT_ID", c.id);
    auto client = WorkOsHttpClient::create(world.context());
    ASSERT_FALSE(client);
    std::string text = client.error().display();
    // The first case holds the message from its beginning, the others just the part that differs,
    // so a search is used rather than equality.
    EXPECT_NE(text.find(c.expected_part), std::string::npos) << text;
    // Naming the recognised prefix is allowed, but the configured id as a whole must not appear.
    EXPECT_EQ(text.find(c.id), std::string::npos) << "the value itself must never be shown";
  }
}

TEST(WorkOsClientSetup, TheApiBaseMustBeHttpsOrLoopback) {
  SignInWorld world(false);
  for (auto [url, accepted] : std::initializer_list<std::pair<const char*, bool>>{
           {"https://idp.example.com/", true}, {"http://127.0.0.1:9", true}, {"http://localhost:9", true},
           {"http://idp.example.com", false}, {"ftp://idp.example.com", false}, {"not a url", false},
           // Paths are appended to the base as text: a query or fragment would swallow them.
           {"https://idp.example.com/?org=1", false}, {"http://127.0.0.1:9/#top", false}}) {
    world.env().set("VELMORIA_IDP_URL", url);
    auto client = WorkOsHttpClient::create(world.context());
    EXPECT_EQ(client.has_value(), accepted) << url;
    // The other refusals have different causes, so this wording is required just for links with a
    // query or a fragment.
    if (std::string_view(url).find_first_of("?#") != std::string_view::npos && !client) {
      EXPECT_NE(client.error().display().find("VELMORIA_IDP_URL must not carry a query or a fragment"), std::string::npos)
          << client.error().display();
    }
    if (client) {
      EXPECT_FALSE(client->api_base().ends_with("/")) << url;
    }
  }
  // Without the override the client falls back to the public API address; nothing is sent there,
  // as the client is merely created.
  world.env().unset("VELMORIA_IDP_URL");
  EXPECT_EQ(WorkOsHttpClient::create(world.context())->api_base(), "https://api.workos.com");
}

TEST(WorkOsCodeExchange, ExchangesAPageCodeWithItsVerifierForATeamSession) {
  SignInWorld world;
  Begun begun = sign_in_at_page(world, kInternalOrg);
  auto session = client_of(world).exchange_code(begun.code, begun.verifier, redirect_uri());
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->user_id, kMember);
  EXPECT_EQ(session->email, "dev@velmoria.test");
  EXPECT_EQ(session->organization_id, kInternalOrg);
  EXPECT_EQ(session->first_name, "Dev");
  // The expiry is the access token's own exp claim.
  EXPECT_EQ(session->expires_at, jwt_exp(session->access_token).value());
  // Checks the organisation inside the signed token as well, not just in the reply around it.
  auto claims = world.idp().verify(session->access_token);
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["org_id"], kInternalOrg);

  auto sent = world.idp().requests_to("/user_management/authenticate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  auto body = Json::parse(sent[0].body);
  // The whole body is compared, so an additional field would fail the test just as a missing one
  // would. The verifier is sent as generated, for the provider to match against the challenge from
  // the link.
  EXPECT_EQ(body, (Json{{"grant_type", "authorization_code"},
                        {"client_id", kClientId},
                        {"code", begun.code},
                        {"code_verifier", begun.verifier},
                        {"redirect_uri", "velmoria-studio-dev://callback"}}));
}

TEST(WorkOsCodeExchange, AWrongVerifierAReplayedCodeAndAForgedCodeAreRefused) {
  SignInWorld world;
  WorkOsHttpClient client = client_of(world);
  Begun begun = sign_in_at_page(world, kInternalOrg);
  // A newly generated verifier does not belong to the challenge this code was issued for.
  auto wrong = client.exchange_code(begun.code, generate_pkce_pair().verifier, redirect_uri());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "WorkOS HTTP error: status code 400");

  // The replay needs a code that has already been exchanged with success, so a second sign-in
  // supplies one and the next line spends it.
  Begun fresh = sign_in_at_page(world, kInternalOrg);
  ASSERT_TRUE(client.exchange_code(fresh.code, fresh.verifier, redirect_uri()));
  auto replayed = client.exchange_code(fresh.code, fresh.verifier, redirect_uri());
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().kind(), WorkOsError::Kind::Http);
  // The verifier is a real one, which leaves the code as the invented part.
  auto forged = client.exchange_code("0123456789abcdef", fresh.verifier, redirect_uri());
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().kind(), WorkOsError::Kind::Http);
}

TEST(WorkOsCodeExchange, ATeamSessionNeedsAnOrganisationWhileAPersonalOneDoesNot) {
  SignInWorld world;
  WorkOsHttpClient client = client_of(world);
  Begun team = sign_in_at_page(world, std::nullopt);
  // The provider does answer this exchange; it is the client that refuses the reply, because a
  // team session without organization_id cannot be tied to an organisation.
  auto session = client.exchange_code(team.code, team.verifier, redirect_uri());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(),
            "WorkOS returned malformed response: WorkOS response missing organization_id — session must be tied to an "
            "org");
  // A new sign-in is needed because the first code has been used. The same kind of code is enough
  // here, as the personal exchange does not ask for an organisation.
  Begun personal = sign_in_at_page(world, std::nullopt);
  auto tokens = client.exchange_code_personal(personal.code, personal.verifier, redirect_uri());
  ASSERT_TRUE(tokens) << tokens.error().display();
  EXPECT_EQ(tokens->sub, kMember);
}

// The status is considered first: 400, 401 and 403 count as a rejected session unless the body's
// error blames the client itself. That error is compared without regard to case or surrounding
// spaces, so 401 with "  Invalid_Client " stays an HTTP error, while 403 with an HTML page is a
// rejection. With 402 even invalid_grant is an HTTP error. A 200 whose body cannot be used is a
// malformed response, so it does not sign anyone out either.
TEST(WorkOsRefresh, FailuresAreClassifiedSoOnlyARefusedGrantSignsOut) {
  SignInWorld world;
  WorkOsHttpClient client = client_of(world);
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, R"({"error":"  Invalid_Client "})", "WorkOS HTTP error: WorkOS refresh failed with status 401"},
      {400, R"({"error":"unauthorized_client"})", "WorkOS HTTP error: WorkOS refresh failed with status 400"},
      {403, R"({"error":"UNSUPPORTED_GRANT_TYPE"})", "WorkOS HTTP error: WorkOS refresh failed with status 403"},
      {400, R"({"error":"invalid_grant"})", "WorkOS rejected the session (status 400)"},
      {401, R"({"error":"invalid_grant"})", "WorkOS rejected the session (status 401)"},
      {403, "<html>forbidden</html>", "WorkOS rejected the session (status 403)"},
      {402, R"({"error":"invalid_grant"})", "WorkOS HTTP error: WorkOS refresh failed with status 402"},
      {500, "", "WorkOS HTTP error: WorkOS refresh failed with status 500"},
      {200, "not json at all", "WorkOS returned malformed response: "},
      {200, R"({"access_token":"a","refresh_token":"r"})", "WorkOS returned malformed response: missing field `user`"},
  };
  for (const auto& c : cases) {
    // Each rule serves one request, so it is used up by its own case and cannot answer the next.
    world.idp().script(ScriptRule{.method = "POST", .path = "/user_management/authenticate", .status = c.status,
                                  .body = c.body, .times = 1});
    auto refreshed = client.refresh("rt_any");
    ASSERT_FALSE(refreshed) << c.status << " " << c.body;
    // Compares the beginning only, because the case that is not JSON is followed by further
    // detail.
    EXPECT_TRUE(refreshed.error().display().starts_with(c.expected)) << refreshed.error().display();
  }
  // A connection lost without a reply says nothing about the grant, so it must not be taken for a
  // rejection.
  world.idp().script(ScriptRule{.method = "POST", .path = "/user_management/authenticate",
                                .action = ScriptRule::Action::Drop, .times = 1});
  auto dropped = client.refresh("rt_any");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind(), WorkOsError::Kind::Http);
}

TEST(WorkOsRefresh, RotatesTokensAndMovesIntoAnotherOrganisation) {
  SignInWorld world;
  WorkOsHttpClient client = client_of(world);
  Begun begun = sign_in_at_page(world, kInternalOrg);
  auto first = client.exchange_code(begun.code, begun.verifier, redirect_uri()).value();
  // Uses the ordinary refresh grant with an organisation added, and returns a session for that
  // organisation with a new refresh token.
  auto moved = client.refresh_into_org(first.refresh_token, kNorvOrg);
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->organization_id, kNorvOrg);
  EXPECT_NE(moved->refresh_token, first.refresh_token);
  // The code exchange went to the same path earlier, so the last request is the refresh.
  auto body = Json::parse(world.idp().requests_to("/user_management/authenticate").back().body);
  EXPECT_EQ(body, (Json{{"grant_type", "refresh_token"},
                        {"client_id", kClientId},
                        {"refresh_token", first.refresh_token},
                        {"organization_id", kNorvOrg}}));
  // The move spent the old refresh token. Whoever holds a session must keep the new one, because
  // presenting the old one again counts as a rejection.
  auto spent = client.refresh(first.refresh_token);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error().kind(), WorkOsError::Kind::Rejected);
}

TEST(WorkOsRefresh, WithoutExpiresInOrAReadableExpTheSessionLastsFiveMinutes) {
  SignInWorld world;
  // The token has no readable exp and the reply carries no expires_in, which leaves the
  // five-minute default: now + 300.
  Json reply{{"access_token", "opaque-token"},
             {"refresh_token", "rt"},
             {"organization_id", kInternalOrg},
             {"user", {{"id", kMember}, {"email", "dev@velmoria.test"}}}};
  world.idp().script(ScriptRule{.path = "/user_management/authenticate", .body = reply.dump(), .times = 1});
  auto session = client_of(world).refresh("rt");
  ASSERT_TRUE(session) << session.error().display();
  // Exact equality is possible because the client and the test take the time from the same fake
  // clock.
  EXPECT_EQ(session->expires_at, world.now() + 300);
  EXPECT_EQ(session->first_name, std::nullopt);

  // With expires_in present the default gives way: now + 1200.
  reply["expires_in"] = 1200;
  world.idp().script(ScriptRule{.path = "/user_management/authenticate", .body = reply.dump(), .times = 1});
  EXPECT_EQ(client_of(world).refresh("rt")->expires_at, world.now() + 1200);
  // A readable exp wins over expires_in, even one in the past.
  reply["access_token"] = token_with_exp(world.now() - 10);
  world.idp().script(ScriptRule{.path = "/user_management/authenticate", .body = reply.dump(), .times = 1});
  // The reply still carries expires_in 1200, yet the result is now - 10 and not now + 1200.
  EXPECT_EQ(client_of(world).refresh("rt")->expires_at, world.now() - 10);
}

TEST(WorkOsRevoke, EndsTheSessionAtTheProvider) {
  SignInWorld world;
  WorkOsHttpClient client = client_of(world);
  Begun begun = sign_in_at_page(world, kInternalOrg);
  auto session = client.exchange_code(begun.code, begun.verifier, redirect_uri()).value();
  ASSERT_TRUE(client.revoke(session.access_token));
  auto sid = (*world.idp().verify(session.access_token))["sid"].get<std::string>();
  EXPECT_EQ(world.idp().revoked_sessions(), std::vector<std::string>{sid});
  auto sent = world.idp().requests_to("/user_management/sessions/logout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + session.access_token);
  // The token travels in the Authorization header alone; the logout request has no body.
  EXPECT_TRUE(sent[0].body.empty());
  auto refused = client.revoke("not-a-token");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "WorkOS HTTP error: status code 401");
}

TEST(WorkOsTimeLimit, ASilentProviderCannotHoldAnExchangeALogoutOrARefresh) {
  SignInWorld world;
  WorkOsHttpClient client = client_of(world);
  client.set_request_limit(300ms);
  // The rule has no `times`, so it delays both the exchange and the refresh, which share this
  // path.
  world.idp().script(ScriptRule{.path = "/user_management/authenticate", .delay = 5s});
  world.idp().script(ScriptRule{.path = "/user_management/sessions/logout", .delay = 5s});
  auto started = std::chrono::steady_clock::now();
  auto exchanged = client.exchange_code("code", "verifier", redirect_uri());
  auto revoked = client.revoke("token");
  auto refreshed = client.refresh("rt");
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(exchanged);
  ASSERT_FALSE(revoked);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(exchanged.error().kind(), WorkOsError::Kind::Http);
  EXPECT_EQ(refreshed.error().kind(), WorkOsError::Kind::Http) << "a timed-out refresh is not a refusal";
  // Three calls limited to 300 ms each need about 0.9 s. The bound lies below a single 5 s delay,
  // so even one call that waited for its answer would fail the test.
  EXPECT_LT(took, 4s);
  // Drops the delayed rules before the world and its provider are torn down.
  world.idp().clear_scripts();
}

}  // namespace
}  // namespace velmoria::auth
