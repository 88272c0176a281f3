// The tenant commands over the index, the keyring double and the runtime stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "auth/scope_personal.h"
#include "commands/tenants/tenants.h"
#include "scope_world.h"

namespace velmoria::commands {
namespace {

using auth::LabelUpdate;

// Adds a raw way into the tenants index. Writing the file directly lets a test set up rows and
// broken text without going through the index's own methods, while the commands read the same file
// through world.index.
class TenantCommandsTest : public testing::ScopeCommandTest {
 protected:
  // Replaces the whole file on each call. The stream is a temporary that closes within its
  // statement, so the next command sees the complete text.
  void write_index(std::string_view text) {
    std::filesystem::create_directories(world.dir / "app");
    std::ofstream(world.dir / "app" / "tenants.json") << text;
  }
  // Condenses the list to ids, with "*" after the active one, so order, filtering and selection
  // can be checked in one comparison. It expects the command to succeed; a test of a failing list
  // calls tenant_list itself.
  std::vector<std::string> listed() {
    std::vector<std::string> ids;
    auto summaries = run(tenant_list(state)).value();
    for (const auto& s : summaries) ids.push_back(s.tenant_id + (s.is_active ? "*" : ""));
    return ids;
  }
};

// Five rows go in and two come out. A missing runtime_status counts as usable, but "Active" does
// not match "active", and suspended rows or rows awaiting their first credential are hidden. In
// byte order the capital Z of "Zeta" sorts before the small b of "beta".
TEST_F(TenantCommandsTest, ListShowsUsableRowsInByteOrder) {
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(run(tenant_active(state)).value(), std::nullopt);
  write_index(R"({"tenants": [
      {"tenant_id": "beta", "label": "B", "created_at": "x"},
      {"tenant_id": "Zeta", "label": "Z", "created_at": "x", "runtime_status": "active"},
      {"tenant_id": "alpha", "label": "A", "created_at": "x", "runtime_status": "Active"},
      {"tenant_id": "gamma", "label": "G", "created_at": "x", "runtime_status": "suspended"},
      {"tenant_id": "delta", "label": "D", "created_at": "x", "awaiting_first_credential": true}]})");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Zeta", "beta"}));
  active.set("beta");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Zeta", "beta*"}));
  // A broken index is an error and not an empty list, so the caller can tell it from a device with
  // no tenants.
  write_index("{bad");
  EXPECT_EQ(run(tenant_list(state)).error().display(), "tenant error: malformed tenants index");
}

// The index gets its folder from a counting function, so any attempt to reach the file would show
// in the counter.
TEST_F(TenantCommandsTest, ActiveWithoutSelectionNeverTouchesTheDisk) {
  // Atomic because the command body may run on a pool thread while the test reads the counter from
  // its own.
  std::atomic<int> resolves = 0;
  auto counting = std::make_shared<auth::TenantsIndex>(
      [&]() -> Expected<std::filesystem::path, IoError> {
        ++resolves;
        return world.dir / "app";
      },
      nullptr);
  auth::ActiveTenant idle(counting);
  EXPECT_EQ(run(tenant_active(State<auth::ActiveTenant>(idle))).value(), std::nullopt);
  EXPECT_EQ(resolves.load(), 0);
  // Selecting an id does not check that it has a row. The lookup happens when the active tenant is
  // asked for, and a missing row gives null, not an error.
  idle.set("ghost");
  EXPECT_EQ(run(tenant_active(State<auth::ActiveTenant>(idle))).value(), std::nullopt);  // no row: null
}

// tenant_switch returns its result directly, so it is called without run(). Each refusal has its
// own sentence, and the row is checked before the selection is touched.
TEST_F(TenantCommandsTest, SwitchChecksTheRowAndPersists) {
  write_index(R"({"tenants": [
      {"tenant_id": "ok", "label": "OK", "created_at": "t1"},
      {"tenant_id": "gone", "label": "G", "created_at": "x", "runtime_status": "suspended"},
      {"tenant_id": "new", "label": "N", "created_at": "x", "awaiting_first_credential": true}]})");
  // Gives the refusals something to preserve. With no selection beforehand, a refused switch that
  // wrongly cleared it would go unnoticed.
  active.set("previous");
  struct Case { std::string id, error; } refusals[] = {
      {"nope", "tenant error: unknown tenant: nope"},
      {"gone", "tenant error: tenant gone is no longer active on the runtime and cannot be activated"},
      {"new", "tenant error: tenant new has not been opened on this device yet and cannot be activated"},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(tenant_switch(c.id, state).error().display(), c.error);
    EXPECT_EQ(active.get(), "previous");
  }
  // Answered within the call: the selection and the file are settled when it returns.
  auto summary = tenant_switch("ok", state).value();
  // Compares the complete JSON, which pins the key order and shows that unset optional fields are
  // written as null.
  EXPECT_EQ(write_json(summary).dump(),
            R"({"tenant_id":"ok","label":"OK","created_at":"t1","is_active":true,"purpose":null,"is_default_personal":null,)"
            R"("personal_access_mode":null,"personal_account_email":null})");
  EXPECT_EQ(active.get(), "ok");
  // Looks at the index as well as the in-memory selection, since a switch has to settle both.
  EXPECT_EQ(world.index->load()->active_tenant_id, "ok");
  auto active_summary = run(tenant_active(state)).value();
  ASSERT_TRUE(active_summary);
  EXPECT_TRUE(active_summary->is_active);
}

// The limit is strict: 8 KiB is 8192 bytes, so 8192 is refused and 8191 accepted. Every error is
// compared in full, so a token that leaked into one of the messages would fail the test.
TEST_F(TenantCommandsTest, AddValidatesTheTokenAndNeverEchoesIt) {
  struct Case { std::string token; bool ok; } cases[] = {
      {"", false}, {std::string(8192, 't'), false}, {std::string(8191, 't'), true}};
  for (const auto& c : cases) {
    auto added = run(tenant_add("acme", "Acme", c.token, state));
    // Prints the token's length on failure, not its text, which would be thousands of letters.
    EXPECT_EQ(added.has_value(), c.ok) << c.token.size();
    if (!c.ok) {
      EXPECT_EQ(added.error().display(), "tenant error: token must be non-empty and shorter than 8 KiB");
    }
  }
  EXPECT_EQ(run(tenant_add("a b", "X", "secret-token-1", state)).error().display(),
            "tenant error: tenant id must be non-empty ascii [a-z0-9_-]");
  // Makes the next keyring write fail. The tenant must then have neither a bearer nor a row,
  // because a row without its bearer would list a workspace that cannot be opened.
  world.secrets->fail_writes(1, auth::BackendCode::AccessDenied);
  auto refused = run(tenant_add("blocked", "B", "secret-token-2", state));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "tenant error: keychain backend error");
  EXPECT_EQ(world.bearer("blocked"), std::nullopt);
  EXPECT_EQ(world.index->load()->find("blocked"), nullptr);
}

// A label is kept in one form and holds nothing that hides or breaks what the switcher shows; a
// refused one stores neither the bearer nor the row. A label stored before the rule still lists.
TEST_F(TenantCommandsTest, AddKeepsTheLabelInOneFormAndRefusesWhatHidesIt) {
  // Nothing is expected to answer at this address, so the added tenant is described by its stored
  // row alone and the label cannot come from a runtime reply.
  world.env->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:1");
  // Holds control characters as well as being far too long. The length message is expected, so
  // length is judged before content.
  std::string huge(1'000'000, 'x');
  huge.replace(10, 3, "\x1b\r\n");
  const std::string too_long = "tenant error: The workspace label is too long: use at most 120 characters.";
  const std::string control =
      "tenant error: The workspace label must not contain line breaks or control characters: type it on one line.";
  const std::string invisible =
      "tenant error: The workspace label must not contain invisible or text-direction characters: type it again "
      "without them.";
  // An accepted label is stored composed and trimmed: "e" plus a combining accent becomes one
  // character, and outer spaces go. A Cyrillic letter among Latin ones is kept as typed, and an
  // empty label is allowed. The limit lies between 120 and 121 characters.
  struct Case {
    std::string label;
    std::string stored_or_error;
    bool ok;
  } cases[] = {
      {"Cafe\u0301 Team", "Caf\u00e9 Team", true},
      {"  Acme  ", "Acme", true},
      {"Git\u0443b", "Git\u0443b", true},
      {"", "", true},
      {std::string(120, 'a'), std::string(120, 'a'), true},
      {std::string(121, 'a'), too_long, false},
      {huge, too_long, false},
      {"Acme\nCorp", control, false},
      {"Acme\x1b[31m", control, false},
      {"git\u200bhub", invisible, false},
      {"\u202ebuhtig", invisible, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_or_error);
    // A fresh id for each case, so the check that a refused label left no row cannot be upset by a
    // row from an earlier case.
    const std::string id = "label-" + std::to_string(n++);
    auto added = run(tenant_add(id, c.label, "opaque-bearer", state));
    if (c.ok) {
      ASSERT_TRUE(added) << added.error().display();
      // Both the answer and the stored row are checked, since normalising only one of them would
      // make the label change on the next listing.
      EXPECT_EQ(added->label, c.stored_or_error);
      EXPECT_EQ(world.index->load()->find(id)->label, c.stored_or_error);
    } else {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().display(), c.stored_or_error);
      EXPECT_EQ(world.bearer(id), std::nullopt);
      EXPECT_EQ(world.index->load()->find(id), nullptr);
    }
  }

  // In this raw string the escapes reach the JSON parser untouched, so the stored label really
  // holds a direction override and a line break. Listing must return it unchanged, because the
  // label rule applies when a tenant is added and not when it is read.
  write_index(R"({"tenants": [{"tenant_id": "old", "label": "\u202eold\nlabel", "created_at": "t1"}]})");
  auto listed = run(tenant_list(state)).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].label, "\u202eold\nlabel");
}

// Goes through three states of one flow: no runtime, a runtime that classifies the tenant, and a
// later reply that carries no classification and so clears the earlier one.
TEST_F(TenantCommandsTest, AddStoresWithoutTheRuntimeAndTakesItsClassificationWhenItAnswers) {
  // Unreachable runtime: the stored row answers.
  world.env->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:1");
  // The add succeeds without a reply. The classification stays unset, meaning unknown, and is not
  // recorded as "not personal".
  auto offline = run(tenant_add("offline", "Offline", "opaque-bearer", state)).value();
  EXPECT_EQ(offline.label, "Offline");
  EXPECT_EQ(offline.is_default_personal, std::nullopt);
  EXPECT_EQ(world.bearer("offline"), "opaque-bearer");
  world.env->set("VELMORIA_RUNTIME_URL", world.runtime->base_url());

  // A personal brain of the runtime: its classification and access mode land in the index.
  standin::add_membership(world.runtime->store(), {.user_id = world.seed().user_id, .tenant_id = "brain", .kind = "personal",
                                                   .role = "owner"});
  standin::set_tenant_facts(world.runtime->store(), "brain",
                            Json{{"purpose", "writing"}, {"personal_access_mode", "account"},
                                 {"personal_account_email", "me@example.test"}});
  // Selected before the row exists, so the summary returned by the add must already report it as
  // active.
  active.set("brain");
  auto brain = run(tenant_add("brain", "Mine", world.mint("brain", "owner", 7 * 86400), state)).value();
  EXPECT_TRUE(brain.is_active);
  EXPECT_EQ(brain.purpose, "writing");
  EXPECT_EQ(brain.is_default_personal, true);
  EXPECT_EQ(brain.personal_access_mode, "account");
  EXPECT_EQ(brain.personal_account_email, "me@example.test");
  // Copies the row within this statement, so the checks below do not depend on the loaded index
  // staying alive.
  auto row = *world.index->load()->find("brain");
  EXPECT_EQ(row.requires_personal_credential, true);
  EXPECT_EQ(row.is_default_personal, true);
  EXPECT_EQ(row.purpose, "writing");

  // Adding it again relabels it; a reply without recovery or tier resets the classification.
  standin::set_tenant_facts(world.runtime->store(), "brain",
                            Json{{"has_personal_recovery", nullptr}, {"tier", "unknown"}, {"personal_access_mode", "Account"}});
  // The reply names the right tenant but has no recovery field, and its tier does not mark it as
  // personal. It therefore counts as a valid answer that overwrites the stored values with
  // nothing, unlike an unreachable runtime.
  world.runtime->script({.method = "GET", .path = "/tenants/me", .body = R"({"tenant_id":"brain","tier":"team"})"});
  auto again = run(tenant_add("brain", "Renamed", world.mint("brain", "owner", 7 * 86400), state)).value();
  EXPECT_EQ(again.label, "Renamed");
  EXPECT_EQ(again.is_default_personal, std::nullopt);
  EXPECT_EQ(again.purpose, std::nullopt);
  EXPECT_EQ(again.personal_access_mode, std::nullopt);
  // The credential requirement has to be cleared with the rest; left behind, it would still
  // describe the earlier classification.
  EXPECT_EQ(world.index->load()->find("brain")->requires_personal_credential, std::nullopt);
}

// Separates "no usable reply" from "a reply that settles nothing". Another tenant's id, a
// non-object or invalid JSON gives no metadata at all, while a matching reply gives metadata whose
// fields may each be unknown.
TEST_F(TenantCommandsTest, MetadataFromAReply) {
  auto meta = [](std::string_view body) { return parse_runtime_metadata_from_me_body("t", body); };
  EXPECT_EQ(meta(R"({"tenant_id":"other"})"), std::nullopt);
  EXPECT_EQ(meta(R"([1])"), std::nullopt);
  EXPECT_EQ(meta("nope"), std::nullopt);
  // What matters in has_personal_recovery is its presence and type. True and false alike mean a
  // personal brain that needs a credential. Null means no credential, and personal only if the
  // tier says so. An absent or wrongly typed field leaves the credential unknown, and there only
  // the personal-standalone tier can still mark the tenant as personal.
  struct Case { std::string body; std::optional<bool> personal, requires_credential; } cases[] = {
      {R"({"tenant_id":"t","has_personal_recovery":false})", true, true},
      {R"({"tenant_id":"t","has_personal_recovery":true})", true, true},
      {R"({"tenant_id":"t","has_personal_recovery":null})", false, false},
      {R"({"tenant_id":"t","has_personal_recovery":null,"tier":"personal-standalone"})", true, false},
      {R"({"tenant_id":"t"})", std::nullopt, std::nullopt},
      {R"({"tenant_id":"t","tier":"personal-standalone"})", true, std::nullopt},
      {R"({"tenant_id":"t","has_personal_recovery":"yes","tier":"team"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = meta(c.body).value();
    EXPECT_EQ(m.is_default_personal, c.personal) << c.body;
    EXPECT_EQ(m.requires_personal_credential, c.requires_credential) << c.body;
  }
  // The account email is dropped here because the access mode is "credential"; the add test above
  // keeps it with mode "account". An empty purpose is treated as unset.
  auto modes = meta(R"({"tenant_id":"t","personal_access_mode":"credential","personal_account_email":"a@b","purpose":""})").value();
  EXPECT_EQ(modes.personal_access_mode, "credential");
  EXPECT_EQ(modes.personal_account_email, std::nullopt);
  EXPECT_EQ(modes.purpose, std::nullopt);
  // Three answers are possible: another tier name is a clear no, while a tier that is not text
  // gives no signal.
  EXPECT_EQ(is_personal_standalone_signal(Json{{"tier", "enterprise"}}), false);
  EXPECT_EQ(is_personal_standalone_signal(Json{{"tier", 3}}), std::nullopt);
}

class TenantRemoveTest : public TenantCommandsTest {
 protected:
  // Reduces a removal to "ok" or its error text, so comparing against "ok" is enough to tell a
  // refusal from a success.
  std::string remove(const std::string& id) {
    auto done = run(tenant_remove(id, state));
    return done ? "ok" : done.error().display();
  }
  // Stores the bearer and the row directly, without tenant_add, so no runtime reply fills in the
  // classification. Passing nullopt leaves the row unclassified, which is what makes a removal ask
  // the runtime.
  void add_row(const std::string& id, std::optional<bool> personal) {
    world.store_bearer(id, world.mint(id, "member", 7 * 86400));
    if (personal) {
      ASSERT_TRUE(world.index->set_is_default_personal(id, personal));
    }
  }
};

// The personal brain is refused from its cached classification, even offline. An unclassified row
// is refused whenever the runtime cannot confirm what it is, both when it is unreachable and when
// it answers for another tenant.
TEST_F(TenantRemoveTest, GateRefusesThePersonalBrainAndUnverifiableRowsWithoutRemovingAnything) {
  add_row("brain", true);
  add_row("legacy", std::nullopt);
  world.env->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:1");
  EXPECT_EQ(remove("brain"), "tenant error: Your personal brain stays connected. To delete its data, use account erasure.");
  EXPECT_EQ(remove("legacy"),
            "tenant error: Velmoria couldn't verify this workspace is safe to remove. Check your connection and try again.");
  world.env->set("VELMORIA_RUNTIME_URL", world.runtime->base_url());
  world.runtime->script({.method = "GET", .path = "/tenants/me", .body = R"({"tenant_id":"somebody-else","tier":"team"})"});
  EXPECT_EQ(remove("legacy"),
            "tenant error: Velmoria couldn't verify this workspace is safe to remove. Check your connection and try again.");
  // A refused removal must be complete in doing nothing: bearers and rows are all still there.
  EXPECT_TRUE(world.bearer("brain"));
  EXPECT_TRUE(world.bearer("legacy"));
  EXPECT_EQ(world.index->read()->size(), 2u);
  EXPECT_EQ(remove("ghost"), "tenant error: unknown tenant: ghost");
}

TEST_F(TenantRemoveTest, CachedClassificationDecidesWithoutTheNetwork) {
  add_row("brain", true);
  add_row("team", false);
  // Clears the requests recorded so far, so the final check covers only what the two removals
  // send.
  world.runtime->clear_requests();
  EXPECT_NE(remove("brain"), "ok");
  EXPECT_EQ(remove("team"), "ok");
  EXPECT_TRUE(world.runtime->requests_to("/tenants/me").empty());
}

// An unclassified row costs one question to the runtime. The answer is written to the index even
// though the removal is refused, so the next attempt is decided locally.
TEST_F(TenantRemoveTest, UnknownClassificationIsSettledLiveAndRemembered) {
  add_row("legacy", std::nullopt);
  world.runtime->script({.method = "GET", .path = "/tenants/me", .body = R"({"tenant_id":"legacy","has_personal_recovery":false})",
                         .times = 1});
  EXPECT_NE(remove("legacy"), "ok");
  EXPECT_EQ(world.index->load()->find("legacy")->is_default_personal, true);
  world.runtime->clear_requests();
  EXPECT_NE(remove("legacy"), "ok");
  EXPECT_TRUE(world.runtime->requests_to("/tenants/me").empty());

  add_row("team-legacy", std::nullopt);
  EXPECT_EQ(remove("team-legacy"), "ok");  // the stand-in says tier "team" for it
}

// Sets up each kind of secret a scope can have, to show which ones go. The credential to erase is
// found through the account named in the personal session, so that session has to be read before
// it is deleted.
TEST_F(TenantRemoveTest, RemovalTakesTheScopesOwnSecretsKeepsTheOrganisationSignInAndClearsTheSelection) {
  add_row("acme", false);
  add_row("other", false);
  auto keyring = world.keyring();
  // The last field names the credential account; together with the scope it gives the keyring
  // entry "acme:member-7" stored below.
  ASSERT_TRUE(auth::store_personal_session("acme", {"a", "r", 1, "sub", "member-7"}));
  ASSERT_TRUE(auth::store_session("acme", auth::SessionRecord{"a", "r", "u", "e", "org", 1, std::nullopt}));
  ASSERT_TRUE(keyring.set(auth::kPersonalCredentialService, "acme:member-7", "credential-1"));
  ASSERT_TRUE(keyring.set(auth::kPersonalCredentialService, "acme:acme", "credential-2"));
  // Sets the selection in memory and in the index file, so the checks after the removal can show
  // that both were cleared.
  active.activate_persistent("acme");

  EXPECT_EQ(remove("acme"), "ok");
  EXPECT_EQ(world.bearer("acme"), std::nullopt);
  EXPECT_EQ(auth::peek_personal_session("acme").value(), std::nullopt);
  EXPECT_TRUE(auth::peek_session("acme").value()) << "the organisation sign-in is not the workspace's";
  EXPECT_EQ(keyring.get(auth::kPersonalCredentialService, "acme:member-7").value(), std::nullopt);
  EXPECT_EQ(keyring.get(auth::kPersonalCredentialService, "acme:acme").value(), "credential-2")
      << "only the credential the personal session names goes";
  EXPECT_EQ(active.get(), std::nullopt);
  EXPECT_EQ(run(tenant_active(state)).value(), std::nullopt);
  EXPECT_EQ(world.index->load()->active_tenant_id, std::nullopt);
  EXPECT_EQ(world.bearer("other").has_value(), true);

  // The second half removes a tenant that is not the active one, which must leave the selection
  // alone.
  active.set("other");
  add_row("third", false);
  // Erases the bearer behind the command's back. Removal has to accept a secret that is already
  // missing, otherwise such a row could not be removed at all.
  ASSERT_TRUE(world.secrets->erase(auth::tagged_service(auth::kBearerService), "third"));  // already gone
  EXPECT_EQ(remove("third"), "ok");
  EXPECT_EQ(active.get(), "other");
}

}  // namespace
}  // namespace velmoria::commands
