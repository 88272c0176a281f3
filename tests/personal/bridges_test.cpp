// The personal plane's runtime exchanges against the runtime stand-in: the personal sign-in, the
// personal-account sign-in with its checks, and the child scopes' bearers and adoption.
#include <gtest/gtest.h>

#include "auth/personal_account.h"
#include "auth/personal_child_bridge.h"
#include "auth/personal_credential.h"
#include "auth/personal_scope_bridge.h"
#include "auth/personal_wire.h"
#include "auth/scope_personal.h"
#include "auth/services.h"
#include "runtime/client.h"
#include "support/log_capture.h"
#include "tenants/scope_world.h"

namespace velmoria::auth {
namespace {

using standin::ScriptRule;
namespace child_bridge = personal_child_bridge;

constexpr std::string_view kPersonalRoute = "/auth/sign-in/workos/personal";
constexpr std::string_view kAccountRoute = "/auth/sign-in/workos/personal-account";

// Collects just the field names of a body, so that a test can show an unset field is left out and
// not sent as null or as an empty string.
std::vector<std::string> keys_of(const std::string& body) {
  std::vector<std::string> keys;
  // Kept in a named variable because items() only refers to the value; iterating over a temporary
  // would leave the loop reading a destroyed object.
  Json parsed = parse_json(body).value();
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

// The fixture is built anew for each test, so scripted replies, keychain items, index rows and
// captured logs do not carry over from one to the next.
class PersonalBridgesTest : public ::testing::Test {
 protected:
  testing::ScopeWorld world;
  testing::LogCapture logs;
  std::string base() const { return world.runtime->base_url(); }
  std::string identity() const { return testing::identity_token(world.seed().user_id, "", testing::unix_now() + 3600); }
  // Queues one canned reply for a path. It serves a single request, after which the runtime
  // answers that path by its own logic again. A case that scripts a reply must therefore also send
  // its request, or the reply would be served to the next one.
  void script(std::string_view path, int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    world.runtime->script(ScriptRule{.method = "", .path = std::string(path), .status = status, .body = std::move(body),
                                     .headers = std::move(headers), .times = 1});
  }
  // Counts the items whatever their key, so an unchanged number shows that nothing was stored
  // under an unexpected name either.
  std::size_t keyring_items() const { return world.secrets->items().size(); }
};

// ---- personal sign-in ------------------------------------------------------------------------------

TEST_F(PersonalBridgesTest, PersonalSignInSendsTheCredentialAndATrimmedScopeWithoutABearer) {
  (void)personal_scope_bridge::fetch_personal_sign_in(base() + "//", "idp-token", " my pass phrase", "  brain-x \t");
  (void)personal_scope_bridge::fetch_personal_sign_in(base(), "idp-token", "my pass phrase", "   ");
  auto sent = world.runtime->requests_to(kPersonalRoute);
  ASSERT_EQ(sent.size(), 2u);  // a base ending in "//" still reaches the one route
  // The scope id is trimmed but the credential is sent exactly as given: its leading space is part
  // of the secret, and dropping it would make a different one.
  EXPECT_EQ(keys_of(sent[0].body), (std::vector<std::string>{"expected_tenant_id", "personal_credential",
                                                             "workos_access_token"}));
  auto first = parse_json(sent[0].body).value();
  EXPECT_EQ(first["expected_tenant_id"], "brain-x");
  EXPECT_EQ(first["personal_credential"], " my pass phrase");
  // A scope of blanks trims to nothing, and the field is then left out of the request.
  EXPECT_EQ(keys_of(sent[1].body), (std::vector<std::string>{"personal_credential", "workos_access_token"}));
  EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), runtime::client_version());
  // The caller has no runtime bearer at this stage; the identity travels in the body, as
  // workos_access_token.
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(PersonalBridgesTest, PersonalSignInTellsEveryFailureApart) {
  // Left without its closing brace on purpose, so that a case can finish it in its own way: with a
  // brace for a valid reply, with a second token field, or with further data after the object.
  const std::string ok = R"({"tenant_id":"b","user_id":"u","token":"t","role":"owner","status":"active","expires_in":60)";
  struct Case {
    std::string name;
    int status;
    std::string body;
    // Status 426 becomes a fixed code that callers can match, whatever the body says, while a 401
    // passes on the runtime's detail. A redirect is refused and not followed, because following it
    // would carry the credential to another address.
    std::string error;  // empty: the reply is accepted
  } cases[] = {
      {"update required", 426, R"({"detail":"upgrade"})", "client_update_required"},
      {"refused", 401, R"({"detail":"invalid WorkOS access token"})",
       "runtime personal sign-in error: runtime returned 401: invalid WorkOS access token"},
      {"redirect", 307, "", "runtime personal sign-in error: runtime returned 307 for personal sign-in; refusing to "
                            "follow a redirect off the runtime origin"},
      {"no expires_in", 200, R"({"tenant_id":"b","user_id":"u","token":"t","role":"owner","status":"active"})",
       "runtime response malformed: Failed to read JSON: missing field `expires_in`"},
      {"repeated key", 200, ok + R"(,"token":"again"})", "runtime response malformed: Failed to read JSON: duplicate field `token`"},
      {"trailing data", 200, ok + "} {}", "runtime response malformed: Failed to read JSON: "},
      {"no recovery fields", 200, ok + "}", ""},
  };
  for (const auto& c : cases) {
    script(kPersonalRoute, c.status, c.body);
    auto answer = personal_scope_bridge::fetch_personal_sign_in(base(), "idp", "credential", std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().display();
      // The recovery fields are optional in the reply: their absence is accepted and shows as
      // nullopt, unlike an absent expires_in, which makes the reply malformed.
      EXPECT_EQ(answer->personal_recovery_code, std::nullopt);
      EXPECT_EQ(answer->expires_in, 60);
    } else {
      ASSERT_FALSE(answer) << c.name;
      // Compares the beginning only, since the trailing data case ends in the parser's own
      // wording.
      EXPECT_TRUE(answer.error().display().starts_with(c.error)) << c.name << ": " << answer.error().display();
    }
  }
}

TEST_F(PersonalBridgesTest, TheFirstPersonalSignInProvisionsAndLaterOnesCheckTheCredential) {
  // No reply is scripted in this test, so the runtime's own logic decides: the first sign-in
  // creates the scope and fixes its credential.
  auto first = personal_scope_bridge::fetch_personal_sign_in(base(), identity(), "first credential", std::nullopt);
  ASSERT_TRUE(first) << first.error().display();
  // The recovery code is handed out at creation only; the second sign-in below gets none, so a
  // caller has this one chance to show it.
  EXPECT_TRUE(first->personal_recovery_code.has_value());
  EXPECT_TRUE(first->personal_recovery_disclosure.has_value());
  auto again = personal_scope_bridge::fetch_personal_sign_in(base(), identity(), "first credential", first->tenant_id);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->tenant_id, first->tenant_id);
  EXPECT_EQ(again->personal_recovery_code, std::nullopt);
  auto wrong = personal_scope_bridge::fetch_personal_sign_in(base(), identity(), "other credential", first->tenant_id);
  ASSERT_FALSE(wrong);
  // A wrong credential comes back as a structured code, not as free text, so the interface can
  // choose the next step from it.
  EXPECT_EQ(wrong.error().display(), "runtime personal sign-in error: personal_access:v1:sign_in");
  auto invisible = personal_scope_bridge::invisible_key();
  EXPECT_EQ(invisible.size(), 43u);
  // Each character comes from the URL-safe base64 alphabet, with no padding sign.
  EXPECT_EQ(invisible.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Two calls must differ: the key is generated, not derived from something fixed.
  EXPECT_NE(invisible, personal_scope_bridge::invisible_key());
}

TEST_F(PersonalBridgesTest, ReMintingAPersonalScopeStoresItsBearerOnlyForTheExpectedScope) {
  auto first = personal_scope_bridge::fetch_personal_sign_in(base(), identity(), "brain credential", std::nullopt);
  ASSERT_TRUE(first);
  // Forgets the sign-in above, so that the check for no requests after the loop counts only what
  // the refused calls sent.
  world.runtime->clear_requests();
  // Unlike fetch_personal_sign_in, which trims, this path refuses an id with blanks around it. The
  // id also decides where the bearer is stored, so it has to match exactly and is not quietly
  // altered.
  for (std::string refused : {first->tenant_id + " ", std::string(" ") + first->tenant_id, std::string()}) {
    auto minted = provision_personal_scope(world.deps(), identity(), "brain credential", refused);
    ASSERT_FALSE(minted) << refused;
    EXPECT_EQ(minted.error(), "runtime personal sign-in error: expected_tenant_id must be a non-empty scope id with no "
                              "surrounding whitespace (got " + personal_wire::quoted(refused) + ") \u2014 refusing to mint");
  }
  EXPECT_TRUE(world.runtime->requests().empty());
  auto minted = provision_personal_scope(world.deps(), identity(), "brain credential", first->tenant_id);
  ASSERT_TRUE(minted) << minted.error();
  // A successful call stores in two places: the bearer in the keychain, and a row in the index
  // that marks the scope as needing a personal credential.
  EXPECT_TRUE(world.bearer(first->tenant_id).has_value());
  auto file = world.index->load().value();
  ASSERT_NE(file.find(first->tenant_id), nullptr);
  EXPECT_EQ(file.find(first->tenant_id)->label, "My Brain");
  EXPECT_EQ(file.find(first->tenant_id)->requires_personal_credential, true);

  // A reply for another scope is a refusal, not a success naming that scope; nothing is stored.
  const std::size_t items = keyring_items();
  script(kPersonalRoute, 200,
         R"({"tenant_id":"someone-else","user_id":"u","token":"t","role":"owner","status":"active","expires_in":60})");
  auto other = provision_personal_scope(world.deps(), identity(), "brain credential", first->tenant_id);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "runtime personal sign-in error: personal sign-in for " + first->tenant_id +
                               " resolved a different scope (someone-else) \u2014 refusing to store");
  // Nothing may exist under the foreign id, neither a bearer nor a row, and the unchanged item
  // count rules out any other key.
  EXPECT_EQ(world.bearer("someone-else"), std::nullopt);
  EXPECT_EQ(world.index->load().value().find("someone-else"), nullptr);
  EXPECT_EQ(keyring_items(), items);

  // The keychain's own words reach the caller.
  world.secrets->fail_writes(1, BackendCode::AccessDenied);
  // The scripted reply has been used up, so the runtime answers properly here and the refused
  // keychain write is the only thing that can fail.
  auto unstored = provision_personal_scope(world.deps(), identity(), "brain credential", first->tenant_id);
  ASSERT_FALSE(unstored);
  EXPECT_EQ(unstored.error(), "keychain store error: keychain backend error");
}

// ---- personal-account sign-in ----------------------------------------------------------------------

TEST_F(PersonalBridgesTest, AccountSignInNormalisesTheEmailAndRefusesBadOnesBeforeSending) {
  const std::string user = world.seed().user_id;
  // Each address breaks the form in its own way: two at signs, nothing before or after the sign, a
  // space inside, no sign at all, or only blanks. All give the same code.
  for (const char* bad : {"a@@b.test", "@b.test", "a@", "a b@c.test", "no-at-sign", "   "}) {
    auto refused = personal_account::fetch_account_sign_in(base(), identity(), bad, std::nullopt, std::nullopt, user);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().display(), "runtime response malformed: personal_email_required") << bad;
  }
  // The check runs before any request, so a mistyped address never leaves the machine along with
  // the identity token.
  EXPECT_TRUE(world.runtime->requests_to(kAccountRoute).empty());

  auto answer = personal_account::fetch_account_sign_in(base() + "/", identity(), "  Me@Example.TEST\n", "company-tok",
                                                        std::nullopt, user);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->personal_email, "me@example.test");
  auto sent = world.runtime->requests_to(kAccountRoute);
  ASSERT_EQ(sent.size(), 1u);
  // The company token was given and is sent; the expected tenant was not, and its field is left
  // out.
  EXPECT_EQ(keys_of(sent[0].body), (std::vector<std::string>{"company_access_token", "personal_email",
                                                             "workos_access_token"}));
  EXPECT_EQ(parse_json(sent[0].body).value()["personal_email"], "me@example.test");
  EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), runtime::client_version());
  EXPECT_EQ(keyring_items(), 0u);  // fetching stores nothing
}

TEST_F(PersonalBridgesTest, AccountSignInAcceptsOnlyAReplyForTheExpectedIdentity) {
  // A reply that passes all checks; the cases below are this one with a single field changed, or
  // with other expectations on the caller's side.
  const Json good{{"tenant_id", "acct-1"}, {"user_id", "user_9"}, {"role", "member"}, {"status", "active"},
                  {"token", "bearer"},     {"personal_credential", "kept by the runtime"},
                  {"personal_email", "me@example.test"}, {"access_mode", "account"}};
  // Copies the good reply and replaces one field, so a refusal can only be due to that field.
  auto with = [&](const char* key, Json value) {
    Json copy = good;
    copy[key] = std::move(value);
    return copy;
  };
  struct Case {
    std::string name;
    Json reply;
    std::optional<std::string> expected_tenant;
    std::string expected_user;
    // The caller's expectations count as much as the reply. An empty expected user matches nobody
    // and does not mean "any user", while an unset tenant skips that comparison. The email is
    // compared exactly with the normalised one that was sent, so a capital letter in the reply is
    // a mismatch.
    bool accepted;
  } cases[] = {
      {"as expected", good, std::nullopt, "user_9", true},
      {"expected tenant", good, std::string("acct-1"), "user_9", true},
      {"another tenant", good, std::string("acct-2"), "user_9", false},
      {"mode", with("access_mode", "credential"), std::nullopt, "user_9", false},
      {"status", with("status", "suspended"), std::nullopt, "user_9", false},
      {"role", with("role", "owner"), std::nullopt, "user_9", false},
      {"empty bearer", with("token", ""), std::nullopt, "user_9", false},
      {"empty credential", with("personal_credential", ""), std::nullopt, "user_9", false},
      {"another user", with("user_id", "user_8"), std::nullopt, "user_9", false},
      {"no expected user", good, std::nullopt, "", false},
      {"email differs in case", with("personal_email", "Me@example.test"), std::nullopt, "user_9", false},
      {"empty tenant", with("tenant_id", ""), std::nullopt, "user_9", false},
  };
  for (const auto& c : cases) {
    script(kAccountRoute, 200, c.reply.dump());
    std::optional<std::string_view> expected;
    // The view refers to the string inside the case, which lives longer than the call.
    if (c.expected_tenant) expected = *c.expected_tenant;
    auto answer =
        personal_account::fetch_account_sign_in(base(), "idp", "me@example.test", std::nullopt, expected, c.expected_user);
    if (c.accepted) {
      EXPECT_TRUE(answer) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      // All mismatches share one code, which does not tell which field was wrong.
      EXPECT_EQ(answer.error().display(), "runtime response malformed: personal_account_identity_mismatch") << c.name;
    }
  }
  // Neither the two accepted replies nor the refused ones leave a trace: fetching only checks, and
  // storing is a separate step.
  EXPECT_EQ(keyring_items(), 0u);
  EXPECT_TRUE(world.index->read().value().empty());

  // These fail before the identity checks. A 403 passes on the whole body here, not just its
  // detail, and a reply lacking most fields counts as unreadable and not as a mismatch.
  struct Refusal {
    int status;
    std::string body, error;
  } refusals[] = {
      {302, "", "runtime returned 302: personal sign-in was redirected"},
      {403, R"({"detail":"personal accounts disabled"})", R"(runtime returned 403: {"detail":"personal accounts disabled"})"},
      {200, R"({"tenant_id":"acct-1"})", "runtime response malformed: personal sign-in response could not be read"},
  };
  for (const auto& r : refusals) {
    script(kAccountRoute, r.status, r.body);
    auto answer = personal_account::fetch_account_sign_in(base(), "idp", "me@example.test", std::nullopt, std::nullopt,
                                                          "user_9");
    ASSERT_FALSE(answer) << r.status;
    EXPECT_EQ(answer.error().display(), r.error);
  }
  // Nothing is scripted for this address, because the refusal has to come from looking at the URL:
  // plain http to a named host would expose the credential on the way.
  auto insecure = personal_account::fetch_account_sign_in("http://runtime.example.test", "idp", "me@example.test",
                                                          std::nullopt, std::nullopt, "user_9");
  ASSERT_FALSE(insecure);
  EXPECT_TRUE(insecure.error().display().starts_with("insecure runtime transport: refusing to put a tenant credential"));
}

// ---- child scopes ----------------------------------------------------------------------------------

class ChildScopesTest : public PersonalBridgesTest {
 protected:
  const std::string parent = "velmoria-dev";
  // The child calls take only a parent id and look its bearer up in the keychain, so it has to be
  // stored before any test body runs.
  ChildScopesTest() { world.store_bearer(parent, world.seed().bearer); }
  // Provisions the member's child under `parent` on the stand-in, as the enable route does.
  std::string provision(const std::string& credential) {
    // Built by hand and not through the bridge, so the child exists on the runtime while this
    // machine has no credential, bearer or row for it. Tests can then add each piece themselves.
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = base() + "/tenants/" + parent + "/personal/enable";
    request.set_header("Authorization", "Bearer " + world.seed().bearer);
    request.set_header("X-Personal-Credential", credential);
    auto reply = request.send();
    EXPECT_TRUE(reply);
    return parse_json(reply->body).value()["personal_scope_id"].get<std::string>();
  }
};

TEST_F(ChildScopesTest, ScopeIdsWithSurroundingSpaceAreRefusedBeforeAnything) {
  struct Case {
    std::string parent, child, error;
  } cases[] = {
      {"p", "c ", "runtime personal child token error: child_scope_id must be a non-empty scope id with no surrounding "
                  "whitespace (got \"c \") \u2014 refusing to mint"},
      {"", "c", "runtime personal child token error: parent_tenant_id must be a non-empty scope id with no surrounding "
                "whitespace (got \"\") \u2014 refusing to mint"},
      {"p", "\t\"q\"", "runtime personal child token error: child_scope_id must be a non-empty scope id with no "
                       "surrounding whitespace (got \"\\t\\\"q\\\"\") \u2014 refusing to mint"},
  };
  for (const auto& c : cases) {
    auto minted = child_bridge::mint_child_bearer(c.parent, c.child, "credential");
    ASSERT_FALSE(minted);
    EXPECT_EQ(minted.error().display(), c.error);
  }
  // The refusal happens before any network traffic, so the credential was not sent either.
  EXPECT_TRUE(world.runtime->requests().empty());
}

TEST_F(ChildScopesTest, AdoptionMintsCachedChildrenAndGoesOnPastBrokenParents) {
  // The child now exists on the runtime, but its credential is not cached here, and adoption works
  // only with cached ones.
  const std::string child = provision("child credential");
  // Nothing cached here yet: skipped without a word.
  EXPECT_TRUE(child_bridge::adopt_cached_children({parent}).empty());
  // A child without a cached credential is an ordinary state, for example one set up on another
  // device, so it is not logged as a failure.
  EXPECT_TRUE(logs.all().empty());
  // From here on the same adoption call has what it needs to mint the child's bearer.
  ASSERT_TRUE(personal_credential::store(child, child, "child credential"));

  // The parent without a bearer comes first on purpose: its failure must be logged and must not
  // stop the loop before it reaches the good one.
  auto adopted = child_bridge::adopt_cached_children({"no-bearer", parent});
  EXPECT_EQ(adopted, std::vector<std::string>{child});
  EXPECT_TRUE(logs.contains("[personal-child] personal_child_probe_failed under no-bearer: active tenant no-bearer has "
                            "no token in keychain (was it deleted?)"));
  EXPECT_TRUE(logs.contains("[personal-child] personal_child_adopted under " + parent + ": " + child));
  // The list is exact, so it also proves that the earlier adoption without a cached credential
  // recorded no stage.
  EXPECT_EQ(world.stages(), (std::vector<std::string>{"personal_child_probe_failed", "personal_child_adopted"}));
  EXPECT_TRUE(world.bearer(child).has_value());
  auto file = world.index->load().value();
  auto row = file.find(child);
  // Must stop the test when the row is absent, as the lines below dereference it.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "My Brain");
  EXPECT_EQ(row->requires_personal_credential, true);
  EXPECT_EQ(row->is_default_personal, true);
  EXPECT_EQ(row->bound_principal_user_id, world.seed().user_id);
  // The row ties the child to its parent and to the signed-in user, which tells it apart from a
  // personal scope that was not adopted under a parent.
  EXPECT_EQ(row->parent_tenant_id, parent);
  auto token = world.runtime->requests_to("/tenants/" + parent + "/personal/token");
  // Two adoption runs but a single token request: the run without a cached credential never asked
  // for one.
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].header("X-Personal-Credential"), "child credential");
  EXPECT_EQ(token[0].header("X-Velmoria-Client-Version"), runtime::client_version());
  auto probes = world.runtime->requests_to("/tenants/" + parent + "/personal/status");
  ASSERT_EQ(probes.size(), 2u);  // one per adoption; only the parent with a bearer is probed
  // The credential goes only to the token route; asking whether a child exists must not reveal it.
  for (const auto& probe : probes) EXPECT_EQ(probe.header("X-Personal-Credential"), std::nullopt);
  for (const auto& line : logs.all()) EXPECT_EQ(line.find("child credential"), std::string::npos) << line;
}

TEST_F(ChildScopesTest, AChildTokenForAnotherScopeIsNeverStored) {
  const std::string child = provision("child credential");
  struct Case {
    std::string name, path;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The reply for another scope is well formed and is refused for its id alone. In the 403 case
    // the header decides and not the body: recover_key becomes personal_access:v1:recover_key. The
    // unreadable reply yields a bare sentence, and its detail goes to the log.
    std::string error;
  } cases[] = {
      {"other scope", "/personal/token", 200,
       R"({"user_id":"u","personal_scope_id":"someone-else","token":"t","expires_in":60})", {},
       "runtime personal child token error: child token for " + child +
           " resolved a different scope (someone-else) \u2014 refusing to store"},
      {"update required", "/personal/token", 426, "{}", {}, "client_update_required"},
      {"credential refused", "/personal/token", 403, R"({"detail":"personal_scope_credential_mismatch"})",
       {{"X-Velmoria-Personal-Access", "recover_key"}}, "personal_access:v1:recover_key"},
      {"redirect", "/personal/token", 302, "", {},
       "runtime personal child token error: runtime returned 302 for the personal child token; refusing to follow a "
       "redirect off the runtime origin"},
      {"unreadable", "/personal/token", 200, R"({"user_id":"u"})", {}, "runtime response malformed"},
  };
  for (const auto& c : cases) {
    // Takes precedence over the runtime's own answer for one request, though the child and the
    // credential are both valid. Without it each of these calls would succeed.
    script("/tenants/" + parent + c.path, c.status, c.body, c.headers);
    auto minted = child_bridge::mint_child_bearer(parent, child, "child credential");
    ASSERT_FALSE(minted) << c.name;
    EXPECT_EQ(minted.error().display(), c.error) << c.name;
    // Checked after each case, since a bearer left by one would make the following cases
    // meaningless.
    EXPECT_FALSE(world.bearer(child).has_value()) << c.name;
    EXPECT_EQ(world.index->load().value().find(child), nullptr) << c.name;
  }
  // The kind of the parse failure is logged, while the caller got only the general sentence.
  EXPECT_TRUE(logs.contains("[personal-child] child token response malformed (InvalidData)"));
  // Without the parent's bearer there is nothing to authenticate with, and the error names the
  // parent and not the child.
  EXPECT_FALSE(child_bridge::mint_child_bearer("no-bearer", child, "child credential"));
  EXPECT_EQ(child_bridge::mint_child_bearer("no-bearer", child, "x").error().display(),
            "active tenant no-bearer has no token in keychain (was it deleted?)");

  // Minting again keeps one row whose parent link is set once.
  ASSERT_TRUE(child_bridge::mint_child_bearer(parent, child, "child credential"));
  // The scripted replies are spent, so both calls reach the runtime's own logic. The second one
  // has to update the existing row, which the count of 1 below confirms.
  ASSERT_TRUE(child_bridge::mint_child_bearer(parent, child, "child credential"));
  auto rows = world.index->read().value();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const TenantRow& r) { return r.tenant_id == child; }), 1);
}

TEST_F(ChildScopesTest, AProbeWithoutAChildAdoptsNothingQuietly) {
  const std::string status = "/tenants/" + parent + "/personal/status";
  // Three ways of saying that there is no child: not provisioned, provisioned with an id of
  // blanks, and provisioned with a null id. A blank id must not be taken for a real one.
  for (std::string body : {R"({"provisioned":false})", R"({"provisioned":true,"personal_scope_id":"  "})",
                           R"({"provisioned":true,"personal_scope_id":null})"}) {
    script(status, 200, body);
    EXPECT_TRUE(child_bridge::adopt_cached_children({parent}).empty()) << body;
  }
  // These are normal answers, so none is logged; the failed probe below is.
  EXPECT_TRUE(logs.all().empty());
  script(status, 426, "{}");
  EXPECT_TRUE(child_bridge::adopt_cached_children({parent}).empty());
  EXPECT_TRUE(logs.contains("[personal-child] personal_child_probe_failed under velmoria-dev: client_update_required"));
  // Changed in the middle of the test, and effective at once, because the address is looked up on
  // each adoption call and not remembered.
  world.env->set("VELMORIA_RUNTIME_URL", "http://runtime.example.test");
  EXPECT_TRUE(child_bridge::adopt_cached_children({parent}).empty());
  // This line names no parent: the address is needed for all of them alike, so the failure is told
  // as one of the whole run.
  EXPECT_TRUE(logs.contains("[personal-child] runtime base url unavailable: insecure runtime transport:"));
  EXPECT_EQ(world.stages().back(), "personal_child_base_url_failed");
  // An empty list of parents is valid input and yields an empty result.
  EXPECT_TRUE(child_bridge::adopt_cached_children({}).empty());
}

}  // namespace
}  // namespace velmoria::auth
