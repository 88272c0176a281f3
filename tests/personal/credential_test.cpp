// The personal credential's keyring item and the readers other desks use, over the in-memory
// keyring, a tenants index of the test's own and the runtime stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "auth/personal_account.h"
#include "auth/personal_plane.h"
#include "auth/session.h"
#include "runtime/token_store.h"
#include "tenants/scope_world.h"

namespace velmoria::auth {
namespace {

using personal_credential::PersonalCredentialError;

// The service half of the key under which item() looks up a stored value. It is written out here,
// so if the credential code used another service name, item() would find nothing and the checks on
// stored values would fail.
constexpr std::string_view kService = "velmoria-studio-personal-credential.dev";

// gtest builds a new fixture for each test, so keyring contents, index file and armed failures do
// not pass from one test to the next. Within a test they do, which is why the loops below reset
// what a row has armed.
class PersonalCredentialTest : public ::testing::Test {
 protected:
  testing::ScopeWorld world;

  // Looks straight into the keyring's map instead of going through personal_credential::get, so
  // the tests can check the exact account string. An absent item gives nullopt, which differs from
  // an item holding an empty string.
  std::optional<std::string> item(const std::string& account) const {
    auto items = world.secrets->items();
    auto it = items.find({std::string(kService), account});
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  // Replaces the whole index, since opening the stream truncates the file. The stream is a
  // temporary, so it is flushed and closed when the statement ends and a reader called next sees
  // the complete text.
  void write_index(std::string_view text) {
    std::filesystem::create_directories(world.dir / "app");
    std::ofstream(world.dir / "app" / "tenants.json") << text;
  }
  // The expiry is given twice, inside the identity token and as the session's own field, both an
  // hour ahead, so the session counts as current for the whole test.
  PersonalTokens session_for(const std::string& user) const {
    return PersonalTokens{testing::identity_token(user, "", testing::unix_now() + 3600), "refresh-1", user,
                          static_cast<std::uint64_t>(testing::unix_now() + 3600)};
  }
};

// Walks store() through accepted and refused parts. A colon is refused in either part because it
// joins them into the account: tenant "a:b" with user "u" and tenant "a" with user "b:u" would
// both become "a:b:u".
TEST_F(PersonalCredentialTest, KeyPartsAndCredentialAreCheckedBeforeTheKeyring) {
  const std::string tenant_error = "tenant_id must be non-empty ascii [a-z0-9_-:]";
  const std::string user_error = "user_id must be non-empty ascii";
  const std::string credential_error = "credential must be at least 8 chars and shorter than 8 KiB";
  // An empty error marks a row that must be accepted. Several rows sit on both sides of a limit,
  // such as 128 and 129 bytes of tenant or 8,191 and 8,192 bytes of credential. The row with three
  // bad parts expects the tenant error, which fixes the order of the checks.
  struct Case {
    std::string name, tenant, user, credential, error;
  } cases[] = {
      {"mixed case, digits, - and _", "Team-a_9", "u", "12345678", ""},
      {"128-byte tenant", std::string(128, 't'), "u", "12345678", ""},
      {"129-byte tenant", std::string(129, 't'), "u", "12345678", tenant_error},
      {"colon in tenant", "a:b", "u", "12345678", tenant_error},
      {"empty tenant", "", "u", "12345678", tenant_error},
      {"empty tenant before a bad user", "", " ", "1", tenant_error},
      {"accented user", "t", "j\u00f6rg", "12345678", ""},
      {"space in user", "t", "a b", "12345678", user_error},
      {"tab in user", "t", "a\tb", "12345678", user_error},
      {"no-break space in user", "t", "a\u00a0b", "12345678", user_error},
      {"ideographic space in user", "t", "a\u3000b", "12345678", user_error},
      {"control character in user", "t", "a\u0085b", "12345678", user_error},
      {"colon in user", "t", "a:b", "12345678", user_error},
      {"257-byte user", "t", std::string(257, 'u'), "12345678", user_error},
      {"7 characters", "t", "u", "1234567", credential_error},
      {"8 two-byte characters", "t", "u", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", ""},
      {"8,191 bytes", "t", "u", std::string(8191, 'c'), ""},
      {"8,192 bytes", "t", "u", std::string(8192, 'c'), credential_error},
  };
  for (const auto& c : cases) {
    // Lifts the failure that a refused row leaves armed at its end. Without this, the next
    // accepted row would fail on the keyring rather than be judged on its parts.
    world.secrets->fail_everything(std::nullopt);
    // The counter runs on across rows, so a refused row is compared with the count taken just
    // before its own store().
    const int writes = world.secrets->writes();
    auto stored = personal_credential::store(c.tenant, c.user, c.credential);
    if (c.error.empty()) {
      ASSERT_TRUE(stored) << c.name << ": " << stored.error().display();
      EXPECT_EQ(item(c.tenant + ":" + c.user), c.credential) << c.name;
      EXPECT_EQ(personal_credential::get(c.tenant, c.user).value(), c.credential) << c.name;
    } else {
      ASSERT_FALSE(stored) << c.name;
      EXPECT_EQ(stored.error().display(), c.error) << c.name;
      EXPECT_EQ(world.secrets->writes(), writes) << c.name << ": nothing may be written";
      // The same checks guard reads, before the keyring is asked.
      world.secrets->fail_everything(BackendCode::NoService);
      // A read takes no credential, so the rows refused for their credential have nothing to show
      // here. For the others the keyring is failing, so getting the key-part error instead of a
      // backend error proves that the check came first.
      if (c.error != credential_error) {
        EXPECT_EQ(personal_credential::get(c.tenant, c.user).error().display(), c.error);
      }
    }
  }
  // With valid parts the failure has to come from the keyring. The code stays in the error for
  // callers to branch on, while the displayed sentence is the general one.
  world.secrets->fail_everything(BackendCode::NeedsUnlock);
  auto locked = personal_credential::get("t", "u");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, PersonalCredentialError::Kind::Backend);
  EXPECT_EQ(locked.error().backend.code, BackendCode::NeedsUnlock);
  EXPECT_EQ(locked.error().display(), "keychain backend error");
}

// The workspace id serves as tenant and as user, hence the account "Brain-1:Brain-1". Three
// readers must agree on the value before the failure cases begin.
TEST_F(PersonalCredentialTest, AWorkspaceKeepsItsCredentialUnderItsOwnIdTwice) {
  ASSERT_TRUE(store_personal_credential("Brain-1", "sealing credential"));
  EXPECT_EQ(item("Brain-1:Brain-1"), "sealing credential");
  EXPECT_EQ(world.secrets->items().size(), 1u);
  auto read = cached_personal_credential_read("Brain-1");
  EXPECT_EQ(read.state, CachedCredentialRead::State::Attached);
  EXPECT_EQ(read.credential, "sealing credential");
  EXPECT_EQ(personal_plane().personal_credential("Brain-1").value(), "sealing credential");
  EXPECT_EQ(cached_personal_credential_for("Brain-1"), "sealing credential");

  // This wrapper puts "tenant error: " before the text that personal_credential::store gives bare.
  // The refusal happens before any write, so the earlier credential survives a failed replacement.
  EXPECT_EQ(store_personal_credential("Brain-1", "short").error().display(),
            "tenant error: credential must be at least 8 chars and shorter than 8 KiB");
  EXPECT_EQ(item("Brain-1:Brain-1"), "sealing credential");

  // Removal is quiet: a missing item or invalid parts do nothing.
  personal_credential::remove("Brain-2", "Brain-2");
  // The space makes the tenant part invalid, so the call ends at the key check even though the
  // user part names an existing workspace.
  personal_credential::remove("bad id", "Brain-1");
  EXPECT_EQ(item("Brain-1:Brain-1"), "sealing credential");
  personal_credential::remove("Brain-1", "Brain-1");
  EXPECT_EQ(item("Brain-1:Brain-1"), std::nullopt);
  // Absent and Unreadable are kept apart so that a caller does not take a failing keyring for a
  // missing credential. cached_personal_credential_for folds both into nullopt, as the last check
  // shows.
  EXPECT_EQ(cached_personal_credential_read("Brain-1").state, CachedCredentialRead::State::Absent);
  world.secrets->fail_everything(BackendCode::NoService);
  EXPECT_EQ(cached_personal_credential_read("Brain-1").state, CachedCredentialRead::State::Unreadable);
  EXPECT_EQ(cached_personal_credential_for("Brain-1"), std::nullopt);
}

TEST_F(PersonalCredentialTest, TheIndexTellsWhetherAPersonalLayerMayBeLocked) {
  // Kept before the table runs because the "brain-s" row depends on it: its index entry gives no
  // answer, and the stored session is what tips the result to true.
  ASSERT_TRUE(store_personal_session("brain-s", personal_session_record("brain-s", session_for("user_s"))));
  write_index(R"({"tenants": [
      {"tenant_id": "sealed", "label": "S", "created_at": "x", "requires_personal_credential": true},
      {"tenant_id": "open", "label": "O", "created_at": "x", "requires_personal_credential": false},
      {"tenant_id": "twice", "label": "A", "created_at": "x", "requires_personal_credential": false},
      {"tenant_id": "twice", "label": "B", "created_at": "x", "requires_personal_credential": false},
      {"tenant_id": "brain-s", "label": "B", "created_at": "x"},
      {"tenant_id": "brain-s", "label": "C", "created_at": "x"}]})");
  // The index answer has three states. A known true or false decides alone; nullopt falls back to
  // whether a personal session is kept. The two "twice" rows both say false, yet duplicates still
  // count as unknown.
  struct Case {
    std::string tenant;
    std::optional<bool> indexed;
    bool may_be_locked;
  } cases[] = {
      {"sealed", true, true},
      {"open", false, false},
      {"twice", std::nullopt, false},   // two rows: unknown, and no personal session
      {"brain-s", std::nullopt, true},  // unknown, and a personal session is kept
      {"nowhere", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexed_requires_personal_credential(c.tenant), c.indexed) << c.tenant;
    EXPECT_EQ(personal_layer_may_be_locked(c.tenant), c.may_be_locked) << c.tenant;
  }
  // A session store that cannot be read answers "may be locked".
  world.secrets->fail_everything(BackendCode::NoService);
  // "twice" gave false a moment ago. Its index answer is unknown, so the session store is
  // consulted, and a failure there must lean towards locked.
  EXPECT_TRUE(personal_layer_may_be_locked("twice"));
  // An index that cannot be parsed reads as unknown, the same as a missing row, and not as false.
  write_index("{broken");
  EXPECT_EQ(indexed_requires_personal_credential("sealed"), std::nullopt);
}

TEST_F(PersonalCredentialTest, TheSessionWriteTriesThreeTimesAndNeverTakesTheCredentialBack) {
  const PersonalTokens session = session_for("user_1");
  // Two failures leave the third attempt to succeed. The result is nested: the outer value says
  // the call went through, and the inner optional is empty when the session was kept or describes
  // the loss.
  world.secrets->fail_writes(2, BackendCode::NoService);
  auto stored = persist_personal_session("brain-1", session);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::nullopt);
  auto record = peek_personal_session("brain-1").value();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->sub, "user_1");
  // The session remembers the workspace id as the credential's user part, not the signed-in user,
  // which matches the doubled account used by store_personal_credential.
  EXPECT_EQ(record->cred_user_id, "brain-1");
  EXPECT_EQ(record->access_token, session.access_token);

  ASSERT_TRUE(store_personal_credential("brain-2", "kept credential"));
  // Armed after the credential is stored, so the three failures fall on the session's three
  // attempts. The outer result still succeeds: losing the session is reported, not treated as a
  // failed call.
  world.secrets->fail_writes(3, BackendCode::NoService);
  auto lost = persist_personal_session("brain-2", session);
  ASSERT_TRUE(lost);
  ASSERT_TRUE(*lost);
  EXPECT_EQ((*lost)->attempts, 3u);
  // No keyring answering: the keyring's own sentence, whether the session was being read or written.
  EXPECT_EQ((*lost)->text, runtime::kKeyringUnavailable);
  EXPECT_EQ(item("brain-2:brain-2"), "kept credential");

  // The refresh material: a refused credential stops before the session is written.
  auto refused = cache_personal_refresh_material("brain-3", "short", session);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "tenant error: credential must be at least 8 chars and shorter than 8 KiB");
  // value() requires the read itself to succeed, so this shows that no session exists rather than
  // that the keyring failed.
  EXPECT_EQ(peek_personal_session("brain-3").value(), std::nullopt);
  auto cached = cache_personal_refresh_material("brain-3", "long enough credential", session);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, std::nullopt);
  EXPECT_EQ(item("brain-3:brain-3"), "long enough credential");
  EXPECT_EQ(peek_personal_session("brain-3").value()->cred_user_id, "brain-3");
}

// The row carries no personal fields and no session is stored, so the lookup must settle for none
// locally. An unneeded restore attempt would show up in the runtime's request list.
TEST_F(PersonalCredentialTest, ACompanyWorkspaceWithoutCredentialReadsNoneWithoutTheNetwork) {
  write_index(R"({"tenants": [{"tenant_id": "acme", "label": "Acme", "created_at": "x"}]})");
  EXPECT_EQ(cached_personal_credential_for("acme"), std::nullopt);
  EXPECT_TRUE(world.runtime->requests().empty());
}

TEST_F(PersonalCredentialTest, AnAccountBrainsLostCredentialIsRestoredOnceForConcurrentReaders) {
  const std::string user = world.seed().user_id;
  const PersonalTokens session = session_for(user);
  // The address goes in with spaces and capitals; the index row checked below holds it trimmed and
  // in lower case.
  auto answer = personal_plane().fetch_account_sign_in_for_user(world.runtime->base_url(), session.access_token,
                                                                "  Me@Example.TEST ", std::nullopt, std::nullopt, user);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(personal_plane().store_account(*answer));
  ASSERT_TRUE(personal_plane().store_account_session(answer->tenant_id, session));
  const std::string brain = answer->tenant_id;
  const std::string credential = answer->personal_credential;
  auto file = world.index->load().value();
  auto row = file.find(brain);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "Personal");
  EXPECT_EQ(row->personal_access_mode, "account");
  EXPECT_EQ(row->personal_account_email, "me@example.test");
  EXPECT_EQ(row->requires_personal_credential, true);
  EXPECT_EQ(row->is_default_personal, true);
  EXPECT_EQ(row->bound_principal_user_id, user);
  EXPECT_EQ(item(brain + ":" + brain), credential);

  // Only the credential goes. The index row and the personal session stay, and the restore needs
  // that session. Clearing the requests makes the later count cover restores alone.
  personal_credential::remove(brain, brain);
  world.runtime->clear_requests();
  // Each thread writes its own slot and the slots are read after both joins, so no lock is needed.
  std::optional<std::string> seen[2];
  std::thread a([&] { seen[0] = cached_personal_credential_for(brain); });
  std::thread b([&] { seen[1] = cached_personal_credential_for(brain); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], credential);
  EXPECT_EQ(seen[1], credential);
  // Both readers got the credential from a single request, whichever came first. Two requests
  // would mean that each had started its own restore.
  EXPECT_EQ(world.runtime->requests_to("/auth/sign-in/workos/personal-account").size(), 1u);

  // Without the personal session nothing can be restored: the answer is none.
  personal_credential::remove(brain, brain);
  ASSERT_TRUE(delete_personal_session(brain));
  EXPECT_EQ(cached_personal_credential_for(brain), std::nullopt);
  // The list was not cleared, so the count staying at 1 shows that the failed restore sent no
  // request to this route.
  EXPECT_EQ(world.runtime->requests_to("/auth/sign-in/workos/personal-account").size(), 1u);
}

}  // namespace
}  // namespace velmoria::auth
