// The link's attempt table, labels, save and commit with rollback, restore, the commands' rules and
// the agent-run checks, over doubles.
#include <gtest/gtest.h>

#include "commands/granola/granola_link.h"
#include "commands/granola/granola_link_access.h"
#include "commands/granola/granola_link_restore.h"
#include "granola_link_world.h"

namespace velmoria::commands::granola_link {
namespace {

using namespace std::chrono_literals;
using test::fingerprint_of;
using test::LinkWorld;

// Gives the error's text without its kind, as an owned string, so a test can compare it with the
// constants. For the full table below, display() reads "mcp error: granola_account_limit" and only
// the part after the prefix is compared.
std::string message(const IpcError& error) { return std::string(error.without_kind_prefix()); }

// ---- attempts --------------------------------------------------------------------------------------

TEST(GranolaAttempts, ANewAttemptReplacesTheMembersOlderOneAndStopsItsListener) {
  LinkWorld w;
  // The test keeps its own share of the flag, because the table entry that also holds it is gone
  // by the time the flag is read.
  auto first_flag = std::make_shared<std::atomic<bool>>(false);
  const auto first = w.insert(std::nullopt, first_flag);
  const auto second = w.insert();
  // The attempts map is read directly from here on, so its mutex is held, as the code that changes
  // the map must do.
  std::lock_guard lock(w.link.pending->mutex);
  EXPECT_TRUE(first_flag->load());
  EXPECT_FALSE(w.link.pending->attempts.contains(first));
  EXPECT_TRUE(w.link.pending->attempts.contains(second));
}

TEST(GranolaAttempts, SixtyFourOthersFillTheTableButAMemberWhoWaitsMayReplaceTheirs) {
  LinkWorld w;
  PendingTable& table = *w.link.pending;
  std::lock_guard lock(table.mutex);
  // The owners run from user_100 to user_163. They are all different, since a second attempt by
  // the same owner would replace the first and the table would never fill.
  for (int i = 0; i < 64; ++i) {
    const GranolaOwner other{"acme", "user_" + std::to_string(100 + i)};
    ASSERT_TRUE(insert_attempt(table, other, text::uuid_v4(),
                               Attempt{other, {}, {}, std::chrono::steady_clock::now(), std::make_shared<std::atomic<bool>>()}));
  }
  // This member has no attempt among the 64, so there is nothing of theirs to replace and the
  // insert is refused.
  const GranolaOwner newcomer{"acme", "user_01"};
  auto full = insert_attempt(table, newcomer, text::uuid_v4(),
                             Attempt{newcomer, {}, {}, std::chrono::steady_clock::now(), std::make_shared<std::atomic<bool>>()});
  ASSERT_FALSE(full);
  EXPECT_EQ(message(full.error()), kAccountLimit);
  EXPECT_EQ(full.error().display(), "mcp error: granola_account_limit");

  // This is the owner inserted at i = 0. The old attempt makes room for the new one, so the insert
  // passes at the limit and the size stays 64.
  const GranolaOwner waiting{"acme", "user_100"};
  EXPECT_TRUE(insert_attempt(table, waiting, text::uuid_v4(),
                             Attempt{waiting, {}, {}, std::chrono::steady_clock::now(), std::make_shared<std::atomic<bool>>()}));
  EXPECT_EQ(table.attempts.size(), 64u);
}

TEST(GranolaAttempts, AnAttemptSixHundredSecondsOldIsCancelledAtTheNextLook) {
  LinkWorld w;
  PendingTable& table = *w.link.pending;
  auto old_flag = std::make_shared<std::atomic<bool>>(false);
  // One reading of the clock serves both the start times and the prune. With a second reading, the
  // time spent in between could push the 599-second attempt over the edge.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(table.mutex);
  // The limit is inclusive: an age of exactly 600 seconds is already too old, and 599 is not.
  // Dropping the entry is not enough, because the listener learns of it only through the flag.
  table.attempts.emplace("old", Attempt{w.owner, {}, {}, now - 600s, old_flag});
  table.attempts.emplace("young", Attempt{w.owner, {}, {}, now - 599s, std::make_shared<std::atomic<bool>>()});
  table.attempts.emplace("future", Attempt{w.owner, {}, {}, now + 5s, std::make_shared<std::atomic<bool>>()});
  prune_pending(table, now);
  EXPECT_TRUE(old_flag->load());
  EXPECT_FALSE(table.attempts.contains("old"));
  EXPECT_TRUE(table.attempts.contains("young"));
  EXPECT_TRUE(table.attempts.contains("future")) << "a start later than now counts as young";
}

TEST(GranolaAttempts, OnlyTheOwnersUncancelledAttemptIsLive) {
  LinkWorld w;
  PendingTable& table = *w.link.pending;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const auto id = w.insert(std::nullopt, flag);
  // This stands for the flag the listener holds, separate from the one stored in the attempt.
  // Either of them being set makes the attempt dead.
  std::atomic<bool> listener{false};
  std::lock_guard lock(table.mutex);
  // Each row departs from the live case in one respect, so a failure names the check that was
  // lost. Both the workspace and the member must match the owner.
  struct Case {
    const char* name;
    GranolaOwner owner;
    std::string id;
    bool listener_cancelled;
    bool live;
  } cases[] = {
      {"the owner", w.owner, id, false, true},
      {"another member", {"acme", "user_02"}, id, false, false},
      {"another workspace", {"other", "user_01"}, id, false, false},
      {"an unknown id", w.owner, text::uuid_v4(), false, false},
      {"the listener cancelled", w.owner, id, true, false},
  };
  for (const auto& c : cases) {
    listener = c.listener_cancelled;
    EXPECT_EQ(require_live_attempt(table, c.owner, c.id, listener).has_value(), c.live) << c.name;
  }
  listener = false;
  // The entry is still in the table with the right owner and id, so only its own flag can cause
  // the refusal.
  flag->store(true);
  EXPECT_FALSE(require_live_attempt(table, w.owner, id, listener)) << "the attempt's own flag";
}

// ---- labels -------------------------------------------------------------------------------------------

TEST(GranolaLabels, TheFirstFreeDefaultLabel) {
  auto account = [](std::optional<std::string> label) {
    auth::RemoteAccount a;
    a.label = std::move(label);
    return a;
  };
  // A label is free when no account uses it, compared without case or outer spaces, so "granola 2
  // " takes "Granola 2". An unlabelled account takes the name of its position: second in the list,
  // it holds "Granola 2" and leaves "Granola" free.
  struct Case {
    const char* name;
    std::vector<auth::RemoteAccount> accounts;
    std::string expected;
  } cases[] = {
      {"none", {}, "Granola"},
      {"one unlabelled", {account(std::nullopt)}, "Granola 2"},
      {"case and spaces ignored", {account("Granola"), account("granola 2 ")}, "Granola 3"},
      {"positions count for unlabelled", {account("Work"), account(std::nullopt)}, "Granola"},
      {"a gap is reused", {account("Granola"), account("Granola 3")}, "Granola 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_label(c.accounts), c.expected) << c.name;

  std::vector<auth::RemoteAccount> all;
  all.push_back(account("Granola"));
  // Together with the plain "Granola" this takes 17 names, up to "Granola 17". The search for a
  // number ends there and the unnumbered fallback is given instead.
  for (int n = 2; n <= 17; ++n) all.push_back(account("Granola " + std::to_string(n)));
  EXPECT_EQ(default_label(all), "Granola account");
}

// ---- save and commit ------------------------------------------------------------------------------

TEST(GranolaSave, ANewSignInIsStoredWithItsServerRunningAndTheAttemptGone) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  auto accounts = w.accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].label, "Granola");
  EXPECT_EQ(accounts[0].context_fingerprint, fingerprint_of('a'));
  EXPECT_TRUE(accounts[0].notes_enabled && accounts[0].transcripts_enabled);
  EXPECT_TRUE(w.servers->runs(accounts[0].id));
  std::lock_guard lock(w.link.pending->mutex);
  EXPECT_TRUE(w.link.pending->attempts.empty());
}

TEST(GranolaSave, SigningIntoTheSameGranolaAccountAgainRenewsItInsteadOfAddingACopy) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  // The token differs but the fingerprint is the same, and the fingerprint decides that this is
  // the account already stored. The save then replaces its credential and keeps one entry and one
  // server.
  ASSERT_TRUE(w.sign_in("tok_a2", 'a'));
  auto accounts = w.accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(w.servers->running.size(), 1u);
  // Read back from the store rather than from the running server, to show that the renewed token
  // was written and not just used.
  auto credential = auth::read_credential_with_store(*w.store, store_owner(w.owner), accounts[0].id, *w.oauth.clock);
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->access_token.view(), "tok_a2");
}

TEST(GranolaSave, AReconnectIntoAnotherStoredAccountsWorkspaceIsRefusedAndChangesNothing) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  ASSERT_TRUE(w.sign_in("tok_b", 'b'));
  const auto before = w.accounts();
  const std::string a = before[0].id;
  // The attempt is a reconnect of account a, but the sign-in lands in the workspace with
  // fingerprint b, which the second account already holds. Accepting it would leave two stored
  // accounts on one workspace.
  auto refused_save = w.sign_in("tok_b2", 'b', a);
  ASSERT_FALSE(refused_save);
  EXPECT_EQ(message(refused_save.error()), kAlreadyConnected);
  // The whole lists are compared, so a changed label, permission or order would fail here too. The
  // credential is kept apart from the list and is checked on its own below.
  EXPECT_EQ(w.accounts(), before);
  auto credential = auth::read_credential_with_store(*w.store, store_owner(w.owner), a, *w.oauth.clock);
  EXPECT_EQ(credential->access_token.view(), "tok_a");
}

TEST(GranolaSave, ANewAccountInheritsTheFirstAccountsPermissions) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  // The two permissions are given different values so that a new account falling back to the
  // default, or mixing up the two, would show.
  ASSERT_TRUE(permissions(w.link, "acme", false, true));
  ASSERT_TRUE(w.sign_in("tok_b", 'b'));
  const auto accounts = w.accounts();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_FALSE(accounts[1].notes_enabled);
  EXPECT_TRUE(accounts[1].transcripts_enabled);
  EXPECT_EQ(accounts[1].label, "Granola 2");
}

TEST(GranolaSave, ACancelDuringTheServerStartLeavesNoAccountAndNoServer) {
  LinkWorld w;
  // The save is called directly here, so the test itself must tell the double which Granola
  // account this token belongs to.
  w.servers->fingerprints["tok_a"] = fingerprint_of('a');
  const auto flag = std::make_shared<std::atomic<bool>>(false);
  const auto attempt = w.insert(std::nullopt, flag);
  // The hook plays a cancel that arrives after the save has begun and before it commits. It sets
  // the flag while the entry still exists and then erases it, all under the table's mutex.
  w.servers->start_hook = [&] {
    std::lock_guard lock(w.link.pending->mutex);
    auto it = w.link.pending->attempts.find(attempt);
    cancel(it->second);
    w.link.pending->attempts.erase(it);
  };
  // The save gets the same flag object that the attempt in the table shares, so the cancel made in
  // the hook is visible to it through both.
  auto saved = save_connection(w.link, w.owner, std::nullopt, attempt, *flag, w.credential("tok_a"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(message(saved.error()), kCancelled);
  EXPECT_TRUE(w.accounts().empty());
  // The server had already been started when the cancel came, so the save has to stop it again as
  // well as store nothing.
  EXPECT_TRUE(w.servers->running.empty());
}

TEST(GranolaSave, AFailedIndexWriteForANewAccountLeavesNeitherItem) {
  LinkWorld w;
  w.servers->fingerprints["tok_a"] = fingerprint_of('a');
  const auto flag = std::make_shared<std::atomic<bool>>(false);
  const auto attempt = w.insert(std::nullopt, flag);
  // The credential write and its read-back pass; the index write fails.
  const int writes_before = w.raw->writes();
  // Forwards everything to the real store except writes to the index service. Reads and removals
  // must pass through, or the read-back and the clean-up of the credential could not work.
  struct FailIndex final : auth::ConnectionStore {
    std::shared_ptr<auth::ConnectionStore> inner;
    auth::StoreResult<std::optional<std::string>> get(std::string_view s, std::string_view a) override {
      return inner->get(s, a);
    }
    auth::StoreResult<void> set(std::string_view s, std::string_view a, std::string_view t) override {
      if (s == auth::kRemoteIndexService) return std::unexpected(auth::ConnectionStoreError::StorageUnavailable);
      return inner->set(s, a, t);
    }
    auth::StoreResult<void> remove(std::string_view s, std::string_view a) override { return inner->remove(s, a); }
  };
  auto failing = std::make_shared<FailIndex>();
  failing->inner = w.store;
  // Only the link sees the failing store. The test goes on looking at the raw items beneath it,
  // where a credential left behind would still be found.
  w.link.store = failing;
  auto saved = save_connection(w.link, w.owner, std::nullopt, attempt, *flag, w.credential("tok_a"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(message(saved.error()), kStorageUnavailable);
  // Without this check the test would also pass if the save failed before writing anything, and
  // the rollback would not have been exercised.
  EXPECT_GT(w.raw->writes(), writes_before) << "the credential was written before the index failed";
  EXPECT_TRUE(w.raw->items().empty()) << w.everything_stored();
  EXPECT_TRUE(w.servers->running.empty());
  std::lock_guard lock(w.link.pending->mutex);
  EXPECT_TRUE(w.link.pending->attempts.contains(attempt)) << "the listener marks it failed";
}

TEST(GranolaSave, AMemberWhoChangesDuringTheSaveGetsNothingWritten) {
  LinkWorld w;
  // The member changes while the server starts, so a check made only at the beginning of the save
  // would miss it. The member has to be confirmed again before anything is written.
  w.servers->start_hook = [&] { *w.principal = "user_02"; };
  auto saved = w.sign_in("tok_a", 'a');
  ASSERT_FALSE(saved);
  EXPECT_EQ(message(saved.error()), kSignInRequired);
  *w.principal = "user_01";
  EXPECT_TRUE(w.accounts().empty());
  EXPECT_TRUE(w.servers->running.empty());
}

// ---- restore --------------------------------------------------------------------------------------

constexpr std::string_view kRefreshed =
    R"({"access_token":"tok_new","token_type":"Bearer","expires_in":3600,"refresh_token":"refresh_2"})";

TEST(GranolaRestore, ACredentialIsRefreshedWithinOneHundredTwentySecondsOfExpiry) {
  struct Case {
    std::uint64_t expires_in;
    bool refreshed;
  } cases[] = {{119, true}, {120, true}, {121, false}};
  for (const auto& c : cases) {
    LinkWorld w;
    ASSERT_TRUE(w.sign_in("tok_a", 'a', std::nullopt, c.expires_in));
    // The refreshed token must lead to the same Granola account, otherwise the restore would
    // refuse it as a changed workspace.
    w.servers->fingerprints["tok_new"] = fingerprint_of('a');
    // The answer is prepared in the 121-second case too, so an empty list of sent requests there
    // means that no refresh was attempted.
    w.http->answer_json(w.oauth.setting.endpoints.token_endpoint, std::string(kRefreshed));
    const auto id = w.accounts()[0].id;
    ASSERT_TRUE(restore_account_locked(w.link, w.owner, id)) << c.expires_in;
    EXPECT_EQ(w.http->sent.size(), c.refreshed ? 1u : 0u) << c.expires_in;
    EXPECT_EQ(w.servers->tokens_seen.contains("tok_new"), c.refreshed) << c.expires_in;
    EXPECT_TRUE(w.servers->runs(id));
  }
}

TEST(GranolaRestore, ASessionOnItsTokenAndPermissionsIsKeptOnceItsAccountProvesTheSame) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  const auto id = w.accounts()[0].id;
  // Counted after the sign-in, which starts the server itself, so the comparisons below see only
  // what the restores do.
  const int starts = w.servers->starts;
  ASSERT_TRUE(restore_account_locked(w.link, w.owner, id));
  ASSERT_TRUE(restore_account_locked(w.link, w.owner, id));
  EXPECT_EQ(w.servers->starts, starts) << "agents keep the session's id";
  // Keeping the session does not skip the proof: each of the two restores verifies the account
  // again, although neither starts a server.
  EXPECT_EQ(w.servers->verifications, 2);

  // A stopped session is started again.
  w.servers->running.erase(id);
  ASSERT_TRUE(restore_account_locked(w.link, w.owner, id));
  EXPECT_EQ(w.servers->starts, starts + 1);
  EXPECT_TRUE(w.servers->runs(id));
}

TEST(GranolaRestore, TheRunningServerTakesARefreshedTokenAndNewPermissionsInPlace) {
  LinkWorld w;
  // Sixty seconds of life is inside the 120-second window, so the first restore has to refresh
  // before it can use the server.
  ASSERT_TRUE(w.sign_in("tok_a", 'a', std::nullopt, 60));
  const auto id = w.accounts()[0].id;
  const int starts = w.servers->starts;
  w.servers->fingerprints["tok_new"] = fingerprint_of('a');
  w.http->answer_json(w.oauth.setting.endpoints.token_endpoint, std::string(kRefreshed));
  ASSERT_TRUE(restore_account_locked(w.link, w.owner, id));
  EXPECT_EQ(w.servers->starts, starts) << "the same server serves after the refresh";
  // The token is handed to the running server once. A restart would also bring it the new token,
  // but then the start count above would have risen.
  EXPECT_EQ(w.servers->handed, 1);
  EXPECT_EQ(w.servers->running_tokens.at(id), "tok_new");
  EXPECT_EQ(w.servers->verifications, 1) << "its account is proved on the new token";

  // Permissions changed behind the running server: brought up to date, not restarted.
  w.servers->running.at(id).transcripts_enabled = false;
  // The refreshed token lasts 3600 seconds, so this restore sends no refresh and has only the
  // permissions to settle. The stored account is the authority: the server's copy is set back to
  // it, not the other way round.
  ASSERT_TRUE(restore_account_locked(w.link, w.owner, id));
  EXPECT_EQ(w.servers->starts, starts);
  EXPECT_EQ(w.servers->resyncs, 1);
  EXPECT_TRUE(w.servers->running.at(id).transcripts_enabled);
  EXPECT_EQ(w.servers->verifications, 2);

  // A server that cannot take a token is replaced by a new one on the stored account.
  w.servers->takes_tokens = false;
  // The session is otherwise healthy and its token is not near expiry, yet it is still replaced,
  // which raises the start count by exactly one.
  ASSERT_TRUE(restore_account_locked(w.link, w.owner, id));
  EXPECT_EQ(w.servers->starts, starts + 1);
  EXPECT_TRUE(w.servers->runs(id));
}

TEST(GranolaRestore, RefusalsStopTheServer) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> refresh_status;  // none: no refresh needed
    // The account the sign-in's token leads to at restore time. It was 'a' when the link was made,
    // so 'z' means a different workspace behind the same token.
    char fingerprint_now;
    std::string expected;
  } cases[] = {
      {"refresh answered 401", 401, 'a', std::string(kSignInRequired)},
      {"refresh answered 403", 403, 'a', std::string(kSignInRequired)},
      {"refresh answered 500", 500, 'a', std::string(kConnectionUnavailable)},
      {"another Granola workspace", std::nullopt, 'z', std::string(mcp_host::kGranolaChangedText)},
  };
  // A refused refresh, 401 or 403, asks the member to sign in again, while a 500 only reports the
  // connection as unavailable. All the refusals stop the server, since it may not go on serving an
  // account that could not be confirmed.
  for (const auto& c : cases) {
    LinkWorld w;
    // Rows with a refresh status get a token that is about to expire, which forces the refresh.
    // The last row gets an hour, so it reaches the account check without one.
    ASSERT_TRUE(w.sign_in("tok_a", 'a', std::nullopt, c.refresh_status ? 60 : 3600));
    const auto id = w.accounts()[0].id;
    if (c.refresh_status)
      w.http->answer(w.oauth.setting.endpoints.token_endpoint,
                     std::unexpected(auth::RemoteOAuthError::http_status(*c.refresh_status)));
    w.servers->fingerprints["tok_a"] = fingerprint_of(c.fingerprint_now);
    auto restored = restore_account_locked(w.link, w.owner, id);
    ASSERT_FALSE(restored) << c.name;
    EXPECT_EQ(message(restored.error()), c.expected) << c.name;
    EXPECT_FALSE(w.servers->runs(id)) << c.name;
    EXPECT_EQ(w.accounts().size(), 1u) << c.name << ": the stored account stays";
  }
}

TEST(GranolaRestore, TurningTranscriptsOffAndOnGivesTheServerBackItsTranscripts) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  const auto id = w.accounts()[0].id;
  // The arguments are notes first, then transcripts. Each change has to reach the running server
  // as well as the store, which the next line reads directly.
  ASSERT_TRUE(permissions(w.link, "acme", true, false));
  EXPECT_FALSE(w.servers->running.at(id).transcripts_enabled);
  auto page = permissions(w.link, "acme", true, true);
  ASSERT_TRUE(page);
  EXPECT_TRUE(w.servers->running.at(id).transcripts_enabled);
  EXPECT_EQ(page->accounts.at(0).status, "connected");
}

// ---- commands -------------------------------------------------------------------------------------

TEST(GranolaCommands, BeginRefusesASeventeenthAccountButReconnectsOneOfSixteen) {
  LinkWorld w;
  // Each digit gives a different fingerprint. Repeating one would renew an account instead of
  // adding it, and the count would stay below sixteen.
  constexpr std::string_view kHex = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) ASSERT_TRUE(w.sign_in("tok_" + std::to_string(i), kHex[i]));
  auto full = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_FALSE(full);
  EXPECT_EQ(message(full.error()), kAccountLimit);

  // The account limit does not apply to a begin that names an account, so an unknown id is refused
  // for being unknown even though the list is full.
  auto unknown = connect_begin(w.link, "acme", text::uuid_v4());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), kConnectionUnavailable);
  EXPECT_TRUE(w.http->sent.empty()) << "nothing started for a refused begin";

  // A reconnect gets past the limit to the authorization (which this world does not answer).
  auto reconnect = connect_begin(w.link, "acme", w.accounts()[3].id);
  ASSERT_FALSE(reconnect);
  EXPECT_EQ(message(reconnect.error()), kConnectionUnavailable);
  // The error text is the same as for the unknown id above. The request that went out is what
  // shows that the reconnect passed the checks and failed later.
  EXPECT_FALSE(w.http->sent.empty());
  std::lock_guard lock(w.link.pending->mutex);
  EXPECT_TRUE(w.link.pending->attempts.empty()) << "a failed start leaves no attempt";
}

TEST(GranolaCommands, CancelChangesNothingForAnotherMembersOrAnUnknownAttempt) {
  LinkWorld w;
  const auto id = w.insert();
  *w.session = "user_02";
  // The command answers success for an attempt of another member just as for an id nobody has, so
  // only the table can show that nothing was cancelled.
  EXPECT_TRUE(connect_cancel(w.link, "acme", id));
  EXPECT_TRUE(connect_cancel(w.link, "acme", text::uuid_v4()));
  {
    // The lock lives only in this block, because the cancel commands that follow need the same
    // table.
    std::lock_guard lock(w.link.pending->mutex);
    EXPECT_TRUE(w.link.pending->attempts.contains(id));
  }
  *w.session = "";
  // Having no member at all is an error, unlike an attempt that is not found.
  auto signed_out = connect_cancel(w.link, "acme", id);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(message(signed_out.error()), kSignInRequired);
  *w.session = "user_01";
  EXPECT_TRUE(connect_cancel(w.link, "acme", id));
  std::lock_guard lock(w.link.pending->mutex);
  EXPECT_FALSE(w.link.pending->attempts.contains(id));
}

TEST(GranolaCommands, DisconnectEndsTheReconnectAttemptAndRemovesTheAccount) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  ASSERT_TRUE(w.sign_in("tok_b", 'b'));
  const auto a = w.accounts()[0].id;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // This attempt is a reconnect of account a, not a new sign-in. If it outlived the disconnect,
  // finishing it could bring back the account just removed.
  w.insert(a, flag);
  auto page = disconnect(w.link, "acme", a);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // page that succeeded.
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(page->pending);
  ASSERT_EQ(page->accounts.size(), 1u);
  EXPECT_NE(page->accounts[0].id, a);
  EXPECT_FALSE(w.servers->runs(a));
  // The id must be gone from the credential and the index alike, so everything in the store is
  // searched rather than the account list alone.
  EXPECT_EQ(w.everything_stored().find(a), std::string::npos);
}

TEST(GranolaCommands, ThePageShowsEachAccountsStatusAndThePendingAttempt) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  ASSERT_TRUE(w.sign_in("tok_b", 'b'));
  w.servers->fingerprints["tok_b"] = fingerprint_of('y');  // b's Granola workspace changed behind the link
  const auto attempt = w.insert();
  // Showing the page is not a plain read: it checks each account, so the one whose workspace
  // changed is reported as unavailable and its server is stopped.
  auto page = accounts(w.link, "acme");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->accounts.size(), 2u);
  EXPECT_EQ(page->accounts[0].status, "connected");
  EXPECT_EQ(page->accounts[1].status, "unavailable");
  EXPECT_EQ(page->accounts[1].label, "Granola 2");
  EXPECT_FALSE(page->accounts[0].email);
  EXPECT_FALSE(page->accounts[0].workspace);
  ASSERT_TRUE(page->pending);
  EXPECT_EQ(page->pending->attempt_id, attempt);
  EXPECT_EQ(page->pending->phase, "waiting");
  EXPECT_FALSE(w.servers->runs(page->accounts[1].id));

  const std::string json = write_json(*page).dump();
  // The access tokens and the refresh token from the sign-ins must not appear anywhere in what is
  // sent to the page.
  for (const char* secret : {"tok_a", "tok_b", "refresh_1"}) EXPECT_EQ(json.find(secret), std::string::npos) << secret;
  // An unknown email is written as null rather than left out, so the key is present either way.
  EXPECT_NE(json.find("\"email\":null"), std::string::npos) << json;
}

TEST(GranolaCommands, PermissionsBothOffLeaveTheAccountToolOnlyAndAreStoredForEveryAccount) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  ASSERT_TRUE(w.sign_in("tok_b", 'b'));
  auto page = permissions(w.link, "acme", false, false);
  ASSERT_TRUE(page);
  // The stored accounts and the running servers are checked separately, because a change that
  // reached just one of them would be undone or ignored at the next restore.
  for (const auto& account : w.accounts()) {
    EXPECT_FALSE(account.notes_enabled || account.transcripts_enabled);
    // at() throws when the id is missing, so this also requires the server to keep running with
    // both permissions off.
    const auto& running = w.servers->running.at(account.id);
    EXPECT_FALSE(running.notes_enabled || running.transcripts_enabled);
  }
  for (const auto& view : page->accounts) EXPECT_FALSE(view.notes_enabled || view.transcripts_enabled);
}

TEST(GranolaCommands, EveryCommandRefusesWhenTheMemberIsGone) {
  LinkWorld w;
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  const auto id = w.accounts()[0].id;
  *w.principal = "";
  // The list is built in full before the first comparison, so all four commands run while no
  // member is signed in. Each must fail, because error() may not be read from a result that holds
  // a value.
  for (auto outcome : {accounts(w.link, "acme").error(), connect_begin(w.link, "acme", std::nullopt).error(),
                       disconnect(w.link, "acme", id).error(), permissions(w.link, "acme", true, true).error()})
    EXPECT_EQ(outcome.display(), "runtime error: call_authority_closed");
  *w.principal = "user_01";
  // The refused disconnect must not have removed the account on its way to the error.
  EXPECT_EQ(w.accounts().size(), 1u);
}

// ---- agent runs -----------------------------------------------------------------------------------

TEST(GranolaAgentRuns, TheCallGoesOnlyForTheSameMemberWithAHealthyLink) {
  struct Case {
    const char* name;
    // Applied after a healthy sign-in, so each row breaks one condition between the linking and
    // the call. An ASSERT inside it leaves only the lambda, not the test.
    std::function<void(LinkWorld&, const std::string& account)> change;
    bool allowed;
  } cases[] = {
      {"healthy", [](LinkWorld&, const std::string&) {}, true},
      {"another member signed in", [](LinkWorld& w, const std::string&) { *w.principal = "user_02"; }, false},
      {"signed out", [](LinkWorld& w, const std::string&) { *w.principal = ""; }, false},
      {"server stopped", [](LinkWorld& w, const std::string& a) { w.servers->running.erase(a); }, false},
      {"link removed",
       [](LinkWorld& w, const std::string& a) { ASSERT_TRUE(auth::remove_with_store(*w.store, store_owner(w.owner), a)); },
       false},
      {"account changed",
       [](LinkWorld& w, const std::string&) { w.servers->fingerprints["tok_a"] = fingerprint_of('q'); }, false},
  };
  for (const auto& c : cases) {
    LinkWorld w;
    ASSERT_TRUE(w.sign_in("tok_a", 'a'));
    const auto account = w.accounts()[0].id;
    c.change(w, account);
    // The run was started by user_01 and names the server by its id, "srv-" followed by the
    // account's. The call must check both against the present state, not the state at the start of
    // the run.
    const auto answer = prepare_agent_call(w.link, "acme", "user_01", "srv-" + account);
    // An empty answer lets the call go ahead. A value is the text given in its place, the same for
    // each refusal, so it does not tell which condition failed.
    if (c.allowed) {
      EXPECT_FALSE(answer) << c.name;
    } else {
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(*answer, agent::kGranolaRecheck) << c.name;
    }
  }
}

TEST(GranolaAgentRuns, RestoreForARunNamesTheMemberAndStopsAnAccountThatCannotBeConfirmed) {
  LinkWorld w;
  EXPECT_FALSE(restore_for_run(w.link, "acme")) << "nothing linked";
  ASSERT_TRUE(w.sign_in("tok_a", 'a'));
  ASSERT_TRUE(w.sign_in("tok_b", 'b'));
  const auto accounts = w.accounts();
  // Only the second account's workspace changes, so the test can tell stopping one account from
  // giving up on the whole run.
  w.servers->fingerprints["tok_b"] = fingerprint_of('r');
  auto owner = restore_for_run(w.link, "acme");
  // One account that cannot be confirmed does not fail the restore. The owner is still returned
  // for the run, and the healthy account keeps its server.
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->principal, "user_01");
  EXPECT_TRUE(w.servers->runs(accounts[0].id));
  EXPECT_FALSE(w.servers->runs(accounts[1].id));
}

}  // namespace
}  // namespace velmoria::commands::granola_link
