// The personal workspace commands over the in-memory keyring, a tenants index of the test's own and
// the runtime stand-in on loopback: what each sends, what it keeps, and what reaches the interface.
#include <gtest/gtest.h>

#include "audit/audit_store.h"
#include "auth/personal_credential.h"
#include "auth/personal_scope_bridge.h"
#include "auth/session.h"
#include "commands/personal/personal.h"
#include "commands/tenants/tenants.h"
#include "runtime/client.h"
#include "support/log_capture.h"
#include "tenants/scope_world.h"

namespace velmoria::commands {
namespace {

using standin::ScriptRule;

class PersonalCommandsTest : public testing::ScopeCommandTest {
 protected:
  testing::LogCapture logs;
  // Parent workspace of most tests. Its initializer runs before the constructor body, which
  // already uses it as a keyring key.
  const std::string team = "velmoria-dev";

  // Commands sent for `team` need its bearer; without one they stop at "has no token in keychain",
  // as the ghost cases below show.
  PersonalCommandsTest() { world.store_bearer(team, world.seed().bearer); }
  // Folds a failed read and a missing item into one nullopt, so tests that care about the
  // difference use the probe command instead. The tests pass the same id as tenant and user, the
  // form in which an enable caches the credential.
  std::optional<std::string> cached(const std::string& tenant, const std::string& user) {
    auto read = auth::personal_credential::get(tenant, user);
    return read ? *read : std::nullopt;
  }
  void script(const std::string& path, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    world.runtime->script(ScriptRule{.method = "", .path = path, .status = status, .body = std::move(body),
                                     .headers = std::move(headers), .times = 1});
  }
  // A personal workspace of the seeded member, signed in on this device with `credential`.
  std::string personal_brain(const std::string& credential) {
    // The identity belongs to the seeded member and expires an hour from now, so it stays valid
    // for the length of a test.
    auto identity = testing::identity_token(world.seed().user_id, "", testing::unix_now() + 3600);
    auto answer = auth::personal_scope_bridge::fetch_personal_sign_in(world.runtime->base_url(), identity, credential,
                                                                     std::nullopt);
    EXPECT_TRUE(answer);
    // The sign-in is fetched directly and not through a command, so the returned token has to be
    // stored by hand before commands can act for the new workspace.
    world.store_bearer(answer->tenant_id, answer->token);
    return answer->tenant_id;
  }
  // How often `secret` appears in what this device wrote (keyring included).
  std::size_t occurrences(std::string_view secret) const {
    // The keyring is part of the searched text, so a credential that is rightly cached counts 1,
    // while one that must not be kept at all counts 0.
    const std::string all = traces();
    std::size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa". Callers need a non-empty secret, since an empty one matches at
    // every position.
    for (auto at = all.find(secret); at != std::string::npos; at = all.find(secret, at + 1)) ++n;
    return n;
  }
  // Everything this device wrote where a secret must never go.
  std::string traces() const {
    std::string all;
    // The newline after each entry keeps the end of one and the start of the next from forming a
    // false match.
    for (const auto& line : logs.all()) all += line + "\n";
    for (const auto& [key, value] : world.secrets->items()) all += key.first + " " + key.second + " " + value + "\n";
    // Audit rows join the text when the path, the store and the listing are all available;
    // otherwise this part adds nothing.
    if (auto path = audit::audit_db_path(world.context))
      if (auto store = audit::AuditStore::open(*path))
        if (auto rows = store->list_raw())
          for (const auto& row : *rows) all += row.payload.dump() + "\n";
    return all;
  }
};

// Walks one personal layer through its whole life: enable, status, a refused disable, a disable
// with the cached credential, a disable with nothing cached, and a second enable. The steps build
// on each other, so their order matters.
TEST_F(PersonalCommandsTest, EnableStatusAndDisableOfAWorkspacesPersonalLayer) {
  // The two leading spaces tell the stored form from the sent one: the cache must return them,
  // while the header arrives without them.
  auto enabled = run(tenant_personal_enable(team, "  spaced credential", state));
  ASSERT_TRUE(enabled) << enabled.error().display();
  const std::string child = enabled->personal_scope_id;
  EXPECT_TRUE(enabled->provisioned);
  EXPECT_FALSE(enabled->reactivated);
  EXPECT_TRUE(enabled->bearer_minted);
  EXPECT_EQ(write_json(*enabled)["bearer_mint_error"], Json(nullptr));
  EXPECT_EQ(cached(child, child), "  spaced credential");  // cached as typed, under the child's own id
  // Enabling leaves the child usable on its own: it has its own bearer and an index row that
  // points back to the parent.
  EXPECT_TRUE(world.bearer(child).has_value());
  auto file = world.index->load().value();
  ASSERT_NE(file.find(child), nullptr);
  EXPECT_EQ(file.find(child)->parent_tenant_id, team);
  auto sent = world.runtime->requests_to("/tenants/" + team + "/personal/enable");
  // Fatal on purpose: the lines below index into the list, which must not be empty.
  ASSERT_EQ(sent.size(), 1u);
  // HTTP strips white space around a header value, so the runtime sees it without the spaces.
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), "spaced credential");
  EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), runtime::client_version());
  EXPECT_EQ(sent[0].body, "");

  auto status = run(tenant_personal_status(team, state));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (PersonalStatusResponse{true, child}));
  auto probe = world.runtime->requests_to("/tenants/" + team + "/personal/status");
  ASSERT_EQ(probe.size(), 1u);
  // Status is asked with the bearer alone. Neither the credential nor the client version goes
  // along, unlike with an enable.
  EXPECT_EQ(probe[0].header("X-Personal-Credential"), std::nullopt);
  EXPECT_EQ(probe[0].header("X-Velmoria-Client-Version"), std::nullopt);

  // The disable commands work on the credential of the id they are given.
  ASSERT_TRUE(auth::store_personal_credential(team, "  spaced credential"));
  EXPECT_EQ(error_of(tenant_personal_disable(team, "wrong credential", state)), "personal_access:v1:sign_in");
  EXPECT_EQ(cached(team, team), "  spaced credential");  // a refused disable keeps the cache
  // This refused attempt is request 0 of the disable path, which is why the successful one below
  // is looked up at index 1 of 2.
  EXPECT_EQ(world.runtime->requests_to("/tenants/" + team + "/personal/disable").at(0).header("X-Personal-Credential"),
            "wrong credential");
  auto disabled = run(tenant_personal_disable_with_cached(team, state));
  ASSERT_TRUE(disabled) << disabled.error().display();
  // A successful disable has nothing to report, and the interface receives JSON null.
  EXPECT_EQ(write_json(*disabled), Json(nullptr));
  EXPECT_EQ(cached(team, team), std::nullopt);
  auto off = world.runtime->requests_to("/tenants/" + team + "/personal/disable");
  ASSERT_EQ(off.size(), 2u);
  EXPECT_TRUE(off[1].header("X-Personal-Credential").has_value());
  // The credential must be sent as a single header, not repeated.
  EXPECT_EQ(off[1].header_count("X-Personal-Credential"), 1u);
  EXPECT_EQ(off[1].header("X-Velmoria-Client-Version"), std::nullopt);
  // Once disabled, the status drops the child's id as well, although the child itself is still
  // known to the runtime, as the second enable shows.
  EXPECT_EQ(run(tenant_personal_status(team, state)).value(), (PersonalStatusResponse{false, std::nullopt}));

  // Clearing the record first makes the emptiness check meaningful: a disable without a cached
  // credential has to fail on the device and send nothing.
  world.runtime->clear_requests();
  EXPECT_EQ(error_of(tenant_personal_disable_with_cached(team, state)), "tenant error: no cached personal credential");
  EXPECT_TRUE(world.runtime->requests().empty());

  auto again = run(tenant_personal_enable(team, "  spaced credential", state));
  ASSERT_TRUE(again);
  // The second enable brings the old child back instead of making a new one, hence the same id
  // with `reactivated` set.
  EXPECT_TRUE(again->reactivated);
  EXPECT_EQ(again->personal_scope_id, child);
}

// An enable caches the credential under the child it provisioned, while both disables are sent for
// the parent: the cached one finds the child's credential, and either forgets it once it succeeded.
TEST_F(PersonalCommandsTest, DisablingThroughTheParentFindsAndForgetsTheChildsCachedCredential) {
  // Both ways of disabling run against the same parent, so the second pass also shows that a layer
  // turned off in the first can be enabled again.
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "cached");
    auto enabled = run(tenant_personal_enable(team, "child credential", state));
    ASSERT_TRUE(enabled) << enabled.error().display();
    const std::string child = enabled->personal_scope_id;
    ASSERT_EQ(cached(child, child), "child credential");
    // With the parent's own slot empty, the cached disable can succeed only by finding the
    // credential under the child.
    ASSERT_EQ(cached(team, team), std::nullopt);
    // Drops the enable and the previous pass's requests, so exactly one disable is expected below
    // in either pass.
    world.runtime->clear_requests();

    auto disabled = typed ? run(tenant_personal_disable(team, "child credential", state))
                          : run(tenant_personal_disable_with_cached(team, state));
    ASSERT_TRUE(disabled) << disabled.error().display();
    auto sent = world.runtime->requests_to("/tenants/" + team + "/personal/disable");
    ASSERT_EQ(sent.size(), 1u);
    // The runtime cannot tell the two variants apart: typed or cached, the same value goes out in
    // the same header.
    EXPECT_EQ(sent[0].header("X-Personal-Credential"), "child credential");
    EXPECT_EQ(cached(child, child), std::nullopt);  // no secret of a turned-off workspace stays behind
    EXPECT_EQ(run(tenant_personal_status(team, state)).value(), (PersonalStatusResponse{false, std::nullopt}));
    // Asking again after the disable proves that the lookup through the child finds nothing
    // either, also when the credential had been typed.
    EXPECT_EQ(error_of(tenant_personal_disable_with_cached(team, state)), "tenant error: no cached personal credential");
  }
}

// The table covers blank credentials, malformed ids, missing bearers and an empty cache. One check
// after the loop then shows that none of these calls reached the runtime.
TEST_F(PersonalCommandsTest, BadInputIsRefusedBeforeAnythingIsSent) {
  const std::string required = "tenant error: personal_credential is required and must be non-empty";
  const std::string bad_id = "runtime error: invalid workspace id";
  // Each call is wrapped in a lambda so that it runs inside the loop and not while the table is
  // built; the last case relies on this to prepare its keyring item just before use.
  struct Case {
    std::string name, error;
    std::function<std::string()> call;
  } cases[] = {
      {"blank enable", required, [&] { return error_of(tenant_personal_enable(team, " \t ", state)); }},
      {"blank disable", required, [&] { return error_of(tenant_personal_disable(team, "", state)); }},
      {"blank recovery", required, [&] { return error_of(personal_recovery_setup(team, "\u3000", state)); }},
      {"dots", bad_id, [&] { return error_of(tenant_personal_status("..", state)); }},
      {"257 characters", bad_id, [&] { return error_of(tenant_personal_enable(std::string(257, 'a'), "credential", state)); }},
      {"slash", bad_id, [&] { return error_of(tenant_personal_disable("a/b", "credential", state)); }},
      {"slash in backup", bad_id, [&] { return error_of(personal_confirm_key_backup("a/../b", state)); }},
      {"no bearer", "tenant error: active tenant ghost has no token in keychain (was it deleted?)",
       [&] { return error_of(tenant_personal_enable("ghost", "credential", state)); }},
      {"no bearer, upper case", "tenant error: active tenant Ghost-A has no token in keychain (was it deleted?)",
       [&] { return error_of(tenant_personal_disable("Ghost-A", "credential", state)); }},
      {"nothing cached, upper case", "tenant error: no cached personal credential",
       [&] { return error_of(tenant_personal_disable_with_cached("Ghost-A", state)); }},
      {"cached blank", required,
       [&] {
         // Written straight to the keyring as tenant and user joined by a colon. The value is
         // eight spaces, long enough for the 8 character minimum, so the refusal is due to its
         // being blank and not to its length.
         EXPECT_TRUE(world.keyring().set(auth::kPersonalCredentialService, "blank:blank", "        "));
         return error_of(tenant_personal_disable_with_cached("blank", state));
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.error) << c.name;
  EXPECT_TRUE(world.runtime->requests().empty());

  // The same backend failure reads differently depending on which secret was being fetched: the
  // bearer for status, the credential for the cached disable.
  world.secrets->fail_everything(auth::BackendCode::NeedsUnlock);
  EXPECT_EQ(error_of(tenant_personal_status(team, state)), "tenant error: keychain access failed");
  // The cached disable looks for the credential before the bearer. The Ghost-A case above shows
  // the same order: it has no bearer either, yet the error is about the missing credential.
  EXPECT_EQ(error_of(tenant_personal_disable_with_cached(team, state)), "tenant error: keychain backend error");
  // The keychain must work again here, or the next call would stop at the bearer and never get to
  // the transport check.
  world.secrets->fail_everything(std::nullopt);
  world.env->set("VELMORIA_RUNTIME_URL", "http://runtime.example.test");
  EXPECT_TRUE(error_of(tenant_personal_status(team, state)).starts_with("runtime error: insecure runtime transport: "));
}

// Once the runtime has enabled the layer, a failure to cache the credential or mint the child's
// bearer does not turn the command into an error. It is reported inside a successful answer,
// whereas a reply that cannot be read or an error status does fail the command.
TEST_F(PersonalCommandsTest, EnableReportsLocalMissesInItsAnswer) {
  // "short" has 5 characters, below the cache's minimum of 8. The runtime accepts it, so the child
  // exists, but caching fails and the child's bearer is not minted.
  auto short_one = run(tenant_personal_enable(team, "short", state));
  ASSERT_TRUE(short_one) << short_one.error().display();
  const std::string child = short_one->personal_scope_id;
  EXPECT_FALSE(short_one->bearer_minted);
  EXPECT_EQ(short_one->bearer_mint_error,
            "tenant error: personal_scope_bearer_mint_failed: credential cache: credential must be at least 8 chars "
            "and shorter than 8 KiB");
  EXPECT_TRUE(logs.contains("[personal-enable] credential not cached for " + child +
                            "; child bearer not minted: credential must be at least 8 chars and shorter than 8 KiB"));
  // The failed cache step is recorded as a single stage, with no second entry for the bearer that
  // was skipped because of it.
  EXPECT_EQ(world.stages(), std::vector<std::string>{"personal_child_credential_cache_failed"});
  EXPECT_FALSE(world.bearer(child).has_value());

  // The reply's own mint fields are not believed, and a personal-access refusal while minting
  // arrives as its bare code.
  script("/tenants/" + team + "/personal/enable", 200,
         R"({"personal_scope_id":"brain-child","provisioned":false,"reactivated":false,"bearer_minted":true,)"
         R"("bearer_mint_error":"from the runtime","extra":1})");
  // The enable reply above claims `bearer_minted` is true, but the mint that follows is refused,
  // and the answer must show the result of that real attempt. The unknown `extra` field is
  // ignored.
  script("/tenants/" + team + "/personal/token", 403, R"({"detail":"personal_scope_credential_mismatch"})",
         {{"X-Velmoria-Personal-Access", "sign_in"}});
  auto refused = run(tenant_personal_enable(team, "long enough credential", state));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->personal_scope_id, "brain-child");
  EXPECT_FALSE(refused->bearer_minted);
  EXPECT_EQ(refused->bearer_mint_error, "personal_access:v1:sign_in");
  // Caching comes before minting and is not undone when the mint is refused, so the credential is
  // still there for later use.
  EXPECT_EQ(cached("brain-child", "brain-child"), "long enough credential");
  EXPECT_TRUE(logs.contains("[personal-enable] child bearer not minted for brain-child: personal_access:v1:sign_in"));

  // A reply without `reactivated` is rejected as a whole; the field is not defaulted to false.
  script("/tenants/" + team + "/personal/enable", 200, R"({"personal_scope_id":"x","provisioned":true})");
  EXPECT_EQ(error_of(tenant_personal_enable(team, "long enough credential", state)),
            "tenant error: malformed enable response: Failed to read JSON: missing field `reactivated`");
  // A string where a boolean belongs is malformed as well. Only the start of the message is
  // compared, as the rest is the JSON reader's wording.
  script("/tenants/" + team + "/personal/status", 200, R"({"provisioned":"yes"})");
  EXPECT_TRUE(error_of(tenant_personal_status(team, state)).starts_with("tenant error: malformed status response: "));
  // For an ordinary error status, the message is built from the status code and the `detail` of
  // the body.
  script("/tenants/" + team + "/personal/enable", 503, R"({"detail":"maintenance"})");
  EXPECT_EQ(error_of(tenant_personal_enable(team, "long enough credential", state)),
            "tenant error: runtime returned 503: maintenance");
  // Three enables used this credential, but the malformed reply and the 503 failed before caching,
  // which leaves the one item under brain-child.
  EXPECT_EQ(occurrences("long enough credential"), 1u) << "the credential is in the keyring once and nowhere else";
}

// Sends every listed refusal through two routes: a disable, where it becomes the command's error,
// and the token mint inside an enable, where it becomes `bearer_mint_error`. Both must give the
// same code.
TEST_F(PersonalCommandsTest, EveryPersonalAccessRefusalArrivesAsItsCodeAndChangesNothing) {
  ASSERT_TRUE(auth::store_personal_credential(team, "team passphrase"));
  const std::string disable = "/tenants/" + team + "/personal/disable";
  const std::string token = "/tenants/" + team + "/personal/token";
  // The code depends on the detail and the action header together. Without a header, a mismatch
  // becomes "unknown" but a missing user credential becomes "unlock". An action that does not fit
  // its detail, such as "sign_in" with the missing credential, falls back to "unknown".
  struct Case {
    std::string detail, action, code;
  } cases[] = {
      {"personal_scope_credential_mismatch", "sign_in", "personal_access:v1:sign_in"},
      {"personal_scope_credential_mismatch", "recover_key", "personal_access:v1:recover_key"},
      {"personal_scope_credential_mismatch", "", "personal_access:v1:unknown"},
      {"personal_scope_requires_user_credential", "", "personal_access:v1:unlock"},
      {"personal_scope_requires_user_credential", "unlock", "personal_access:v1:unlock"},
      {"personal_scope_requires_user_credential", "sign_in", "personal_access:v1:unknown"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // An empty action in the table means that the header is left out, not that it is sent empty.
    if (!c.action.empty()) headers.emplace_back("X-Velmoria-Personal-Access", c.action);
    const std::string body = Json{{"detail", c.detail}}.dump();
    script(disable, 403, body, headers);
    EXPECT_EQ(error_of(tenant_personal_disable_with_cached(team, state)), c.code) << c.detail << " " << c.action;
    // A refusal must not evict the credential, or the next attempt in the loop would have none to
    // send.
    EXPECT_EQ(cached(team, team), "team passphrase");
    // Only the token path is scripted, so the enable itself succeeds and the refusal strikes at
    // the mint.
    script(token, 403, body, headers);
    auto enabled = run(tenant_personal_enable(team, "child passphrase", state));
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->bearer_mint_error, c.code);
    EXPECT_FALSE(world.bearer(enabled->personal_scope_id).has_value());
  }
  // Six enables cached this value, yet it is stored once: they all reach the same child and
  // overwrite the same item.
  EXPECT_EQ(occurrences("child passphrase"), 1u) << "only the child's keyring item holds it";
}

// Both commands answer from the keyring alone, and neither has the credential in its answer: the
// probe gives a state, the verification a boolean.
TEST_F(PersonalCommandsTest, ProbeAndVerifyAnswerWithoutRevealingTheCredential) {
  ASSERT_TRUE(auth::store_personal_credential("Brain-A", "the sealing passphrase"));
  struct Probe {
    std::string tenant;
    // Ids are matched with their case, so "brain-a" does not find the item stored for "Brain-A".
    PersonalCredentialProbe expected;
  } probes[] = {{"Brain-A", PersonalCredentialProbe::Attached}, {"brain-a", PersonalCredentialProbe::Absent}};
  for (const auto& p : probes) EXPECT_EQ(run(tenant_personal_credential_probe(p.tenant)).value(), p.expected) << p.tenant;
  EXPECT_EQ(write_json(run(tenant_personal_credential_probe("Brain-A")).value()), Json("attached"));
  // Here the item is addressed by its full keyring name: the service with its ".dev" suffix, and
  // tenant and user joined by a colon.
  world.secrets->refuse_reads(std::string(auth::kPersonalCredentialService) + ".dev", "Brain-A:Brain-A",
                              auth::BackendCode::AccessDenied);
  // An item that exists but cannot be read must not pass for an absent one, or the interface would
  // report that no credential is stored. An invalid id is answered as unreadable too.
  EXPECT_EQ(run(tenant_personal_credential_probe("Brain-A")).value(), PersonalCredentialProbe::Unreadable);
  EXPECT_EQ(run(tenant_personal_credential_probe("bad id")).value(), PersonalCredentialProbe::Unreadable);
  // Even the right passphrase verifies as false while the stored one cannot be read; the command
  // answers false here and does not fail.
  EXPECT_FALSE(run(tenant_personal_verify_credential("Brain-A", "the sealing passphrase", state)).value());
  // The item has to be readable again before the table, whose first row expects a match.
  ASSERT_TRUE(auth::store_personal_credential("Brain-A", "the sealing passphrase"));

  // The comparison is exact: a trailing space or a different capital is enough for false. Blank
  // candidates, unknown workspaces and invalid ids also answer false, and `value()` requires that
  // they do so without an error.
  struct Verify {
    std::string tenant, candidate;
    bool expected;
  } checks[] = {
      {"Brain-A", "the sealing passphrase", true},
      {"Brain-A", "the sealing passphrase ", false},
      {"Brain-A", "The sealing passphrase", false},
      {"Brain-A", "   ", false},
      {"Brain-A", "", false},
      {"brain-b", "the sealing passphrase", false},
      {"bad id", "the sealing passphrase", false},
  };
  for (const auto& c : checks)
    EXPECT_EQ(run(tenant_personal_verify_credential(c.tenant, c.candidate, state)).value(), c.expected)
        << c.tenant << " / '" << c.candidate << "'";
  EXPECT_EQ(cached("Brain-A", "Brain-A"), "the sealing passphrase");  // a re-check never evicts
  EXPECT_TRUE(world.runtime->requests().empty());
}

// The recovery code is meant for the caller alone, so the test looks for it in the logs, keyring
// and audit rows, and in the answer's own diagnostic text.
TEST_F(PersonalCommandsTest, TheRecoveryCodeCrossesOnceAndIsKeptNowhere) {
  // Setup needs a workspace made by a personal sign-in; `team` is used further down to show the
  // runtime's refusal for one of another kind.
  const std::string brain = personal_brain("brain passphrase");
  auto setup = run(personal_recovery_setup(brain, "brain passphrase", state));
  ASSERT_TRUE(setup) << setup.error().display();
  const std::string code = setup->personal_recovery_code;
  // Must hold before the search below, since counting an empty code would say nothing about leaks.
  EXPECT_FALSE(code.empty());
  EXPECT_FALSE(setup->personal_recovery_disclosure.empty());
  EXPECT_EQ(occurrences(code), 0u);
  EXPECT_EQ(setup->diagnostic().find(code), std::string::npos);
  // The marker shows that the diagnostic text mentions the field with its value masked, and did
  // not merely drop it.
  EXPECT_NE(setup->diagnostic().find("<redacted>"), std::string::npos);
  auto sent = world.runtime->requests_to("/tenants/" + brain + "/personal/recovery/setup");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), "brain passphrase");
  EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), std::nullopt);

  EXPECT_EQ(error_of(personal_recovery_setup(brain, "another passphrase", state)), "personal_access:v1:sign_in");
  EXPECT_EQ(error_of(personal_recovery_setup(team, "brain passphrase", state)),
            "tenant error: runtime returned 400: recovery_unsupported_for_non_crypto_tenant");
  // A code without its disclosure text is an error, so the interface never gets one without the
  // other.
  script("/tenants/" + brain + "/personal/recovery/setup", 200, R"({"personal_recovery_code":"CODE-1234"})");
  EXPECT_EQ(error_of(personal_recovery_setup(brain, "brain passphrase", state)),
            "tenant error: malformed recovery-setup response: Failed to read JSON: missing field "
            "`personal_recovery_disclosure`");

  // Confirming twice must succeed both times. Each confirmation is sent to the runtime, and
  // neither carries the credential.
  for (int i = 0; i < 2; ++i) {
    auto confirmed = run(personal_confirm_key_backup(brain, state));
    ASSERT_TRUE(confirmed) << confirmed.error().display();
    EXPECT_TRUE(confirmed->personal_key_backup_confirmed);
  }
  auto confirmations = world.runtime->requests_to("/tenants/" + brain + "/personal/confirm-key-backup");
  ASSERT_EQ(confirmations.size(), 2u);
  for (const auto& c : confirmations) EXPECT_EQ(c.header("X-Personal-Credential"), std::nullopt);
  // An empty object is malformed: a missing confirmation is not read as "not confirmed".
  script("/tenants/" + brain + "/personal/confirm-key-backup", 200, "{}");
  EXPECT_EQ(error_of(personal_confirm_key_backup(brain, state)),
            "tenant error: malformed confirm-key-backup response: Failed to read JSON: missing field "
            "`personal_key_backup_confirmed`");
}

TEST_F(PersonalCommandsTest, MintingAWorkspaceStoresItsBearerAndNeverReturnsIt) {
  // Sets a known active workspace, so that the later check can show that minting does not switch
  // to the new one.
  active.set(team);
  auto minted = run(tenant_workspace_mint(team, "  Side project ", std::string("  \t"), std::nullopt, std::nullopt,
                                          "key-1", state));
  ASSERT_TRUE(minted) << minted.error().display();
  // The name loses its outer spaces, and a purpose of nothing but white space becomes no purpose.
  EXPECT_EQ(minted->name, "Side project");
  EXPECT_EQ(minted->purpose, std::nullopt);
  Json answer = write_json(*minted);
  // The runtime's reply carries the bearer and its lifetime; both are held back from the
  // interface, and the bearer is found in the keyring instead.
  EXPECT_FALSE(answer.contains("token"));
  EXPECT_FALSE(answer.contains("expires_in"));
  auto file = world.index->load().value();
  const auth::TenantRow* row = file.find(minted->tenant_id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "Side project");
  EXPECT_TRUE(world.bearer(minted->tenant_id).has_value());
  EXPECT_EQ(active.get(), team);
  auto sent = world.runtime->requests_to("/tenants/" + team + "/workspaces");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as exact text: absent values are sent as explicit nulls. The replay below passes an
  // already trimmed name and no purpose, which normalizes to this same body, so the runtime treats
  // it as the same request.
  EXPECT_EQ(sent[0].body, R"({"dark_logo_data_url":null,"logo_data_url":null,"name":"Side project","purpose":null})");
  EXPECT_EQ(sent[0].header("Idempotency-Key"), "key-1");
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), std::nullopt);
  EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), std::nullopt);

  // The same key and body replays the first mint; the same key with another body is refused.
  auto replay = run(tenant_workspace_mint(team, "Side project", std::nullopt, std::nullopt, std::nullopt, "key-1", state));
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->tenant_id, minted->tenant_id);
  EXPECT_EQ(error_of(tenant_workspace_mint(team, "Other", std::nullopt, std::nullopt, std::nullopt, "key-1", state)),
            "tenant error: runtime returned 409: idempotency key reused with a different request");
  auto logos = run(tenant_workspace_mint(team, "Logos", std::string(" a purpose "), std::string("data:image/png;base64,AA"),
                                         std::string("data:image/png;base64,BB"), "key-2", state));
  ASSERT_TRUE(logos);
  // Unlike the name, a purpose with content keeps its outer spaces, both in the answer and in the
  // index row.
  EXPECT_EQ(logos->purpose, " a purpose ");
  // The purpose reaches the new row (a blank one is none); the list types the workspace by it.
  auto rows = world.index->load().value();
  EXPECT_EQ(rows.find(logos->tenant_id)->purpose, " a purpose ");
  EXPECT_EQ(rows.find(minted->tenant_id)->purpose, std::nullopt);
  // Checks that the two logos are not swapped: the first argument, ending in AA, is the regular
  // one, and the second, ending in BB, the dark one. `back()` picks the latest request, as the
  // earlier mints used the same path.
  EXPECT_EQ(parse_json(world.runtime->requests_to("/tenants/" + team + "/workspaces").back().body).value(),
            Json({{"dark_logo_data_url", "data:image/png;base64,BB"}, {"logo_data_url", "data:image/png;base64,AA"},
                  {"name", "Logos"}, {"purpose", " a purpose "}}));
  // The name is sent in its one stored form: a decomposed "é" arrives precomposed.
  ASSERT_TRUE(run(tenant_workspace_mint(team, "Cafe\u0301", std::nullopt, std::nullopt, std::nullopt, "key-3", state)));
  // The typed name has five code points, with "e" and U+0301 at the end; the sent one has four,
  // ending in U+00E9.
  EXPECT_EQ(parse_json(world.runtime->requests_to("/tenants/" + team + "/workspaces").back().body).value()["name"],
            "Caf\u00e9");
}

// First come names and ids refused on the device, then replies that cannot be turned into a stored
// workspace. In the second group the index must equal the snapshot taken here after every case.
TEST_F(PersonalCommandsTest, AMintThatCannotBeKeptIsAnErrorAndChangesNothing) {
  const std::string path = "/tenants/" + team + "/workspaces";
  auto rows_before = world.index->read().value();
  EXPECT_EQ(error_of(tenant_workspace_mint(team, "   ", std::nullopt, std::nullopt, std::nullopt, "k", state)),
            "tenant error: workspace name is required and must be non-empty");
  // The first name is one character over the limit of 40. The others hold a line break and the
  // direction override U+202E, which would make the name display in reverse.
  const struct {
    std::string name;
    std::string error;
  } refused_names[] = {
      {std::string(41, 'a'), "tenant error: The workspace name is too long: use at most 40 characters."},
      {"Side\nproject",
       "tenant error: The workspace name must not contain line breaks or control characters: type it on one line."},
      {"\u202etcejorp",
       "tenant error: The workspace name must not contain invisible or text-direction characters: type it again "
       "without them."},
  };
  for (const auto& c : refused_names)
    EXPECT_EQ(error_of(tenant_workspace_mint(team, c.name, std::nullopt, std::nullopt, std::nullopt, "k", state)), c.error);
  EXPECT_EQ(error_of(tenant_workspace_mint("bad id", "Name", std::nullopt, std::nullopt, std::nullopt, "k", state)),
            "runtime error: invalid scope id");
  // Checked before the first scripted reply, so it covers all the refusals above and shows that
  // they are made locally.
  EXPECT_TRUE(world.runtime->requests().empty());
  // Left without its closing brace on purpose: each case that uses it adds its last field and
  // closes the object, leaving out either the token or the lifetime.
  const std::string reply =
      R"({"tenant_id":"ws-new","name":"Name","tier":"team","purpose":null,"status":"active","created_at":"now")";
  // The third case has a complete reply, but its tenant id contains a space and "!", which the
  // store does not accept. As the workspace already exists on the runtime, the error says so and
  // tells the user how to reconnect. The last case has no personal-access code and keeps the plain
  // status message.
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {"no token", 201, reply + R"(,"expires_in":60})",
       "tenant error: runtime response malformed: Failed to read JSON: missing field `token`"},
      {"no lifetime", 201, reply + R"(,"token":"t"})",
       "tenant error: runtime response malformed: Failed to read JSON: missing field `expires_in`"},
      {"unstorable tenant", 201,
       R"({"tenant_id":"bad id!","name":"Name","tier":"team","status":"active","created_at":"now","token":"t","expires_in":60})",
       "tenant error: Name was created, but we could not store your access to it: tenant id must be non-empty ascii "
       "[a-z0-9_-]. Reconnect it from Settings \u2192 Workspaces and recovery."},
      {"self-service off", 403, R"({"detail":"personal_self_serve_disabled"})",
       "tenant error: runtime returned 403: personal_self_serve_disabled"},
  };
  for (const auto& c : cases) {
    script(path, c.status, c.body);
    EXPECT_EQ(error_of(tenant_workspace_mint(team, "Name", std::nullopt, std::nullopt, std::nullopt, "k", state)), c.error)
        << c.name;
    // Checked inside the loop, so that a partial write is pinned to the case that caused it.
    EXPECT_EQ(world.index->read().value(), rows_before) << c.name;
    EXPECT_EQ(world.bearer("ws-new"), std::nullopt) << c.name;
  }
}

// With no passphrase given, the command makes a key of its own; with one, it keeps what was typed.
// Either way the caller gets a `state`, and the credential waits in the ledger under it.
TEST_F(PersonalCommandsTest, APersonalSignInBeginsWithAnInvisibleKeyOrTheTypedPassphrase) {
  auth::PendingPersonalSignIns pending(*world.clock);
  State<auth::PendingPersonalSignIns> ledger(pending);
  std::vector<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    auto begun = personal_sign_in_begin(std::nullopt, ledger);
    ASSERT_TRUE(begun) << begun.error().display();
    // Taking an entry also removes it, so these calls both read the key and empty the ledger for
    // the size check at the end.
    auto entry = pending.take(begun->state);
    ASSERT_TRUE(entry);
    keys.push_back(entry->personal_credential);
    EXPECT_EQ(keys.back().size(), 43u);
  }
  // Two sign-ins must not share a generated key, even when begun one right after the other.
  EXPECT_NE(keys[0], keys[1]);
  auto typed = personal_sign_in_begin(std::string(" leading space"), ledger);
  ASSERT_TRUE(typed);
  // The leading space survives, since trimming would yield a different passphrase from the one
  // typed.
  EXPECT_EQ(pending.take(typed->state)->personal_credential, " leading space");
  EXPECT_EQ(write_json(*typed).dump().find("leading space"), std::string::npos);
  EXPECT_EQ(personal_sign_in_begin(std::string("   "), ledger).error().display(),
            "runtime error: a personal passphrase is required on the advanced path");
  // All three successful sign-ins were taken out above, so zero also proves that the refused blank
  // passphrase left no entry behind.
  EXPECT_EQ(pending.size(), 0u);
}

// The credential goes only with the personal session that names it: without one it is the member's
// own key material, kept for a later return of the workspace.
TEST_F(PersonalCommandsTest, RemovingAWorkspaceTakesTheCredentialItsPersonalSessionNames) {
  // Both workspaces are set up alike; the personal session stored next for just one of them is the
  // sole difference, so it must account for the different outcome.
  for (const char* id : {"detach-me", "keep-key"}) {
    world.store_bearer(id, world.mint(id, "member", 3600));
    ASSERT_TRUE(world.index->set_is_default_personal(id, false));
    ASSERT_TRUE(auth::store_personal_credential(id, "workspace passphrase"));
  }
  // The last value is the workspace id, the link by which the session names the credential to be
  // removed.
  ASSERT_TRUE(auth::store_personal_session("detach-me", {"a", "r", 1, "sub", "detach-me"}));
  ASSERT_TRUE(run(tenant_remove("detach-me", state)));
  EXPECT_EQ(cached("detach-me", "detach-me"), std::nullopt);
  ASSERT_TRUE(run(tenant_remove("keep-key", state)));
  // The removal itself succeeds here too; just the credential is left in place.
  EXPECT_EQ(cached("keep-key", "keep-key"), "workspace passphrase");
}

}  // namespace
}  // namespace velmoria::commands
