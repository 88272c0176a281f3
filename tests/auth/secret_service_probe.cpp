// The keyring backend against a real Secret Service (run by secret_service_test.sh, which starts a
// private gnome-keyring-daemon, locks its collection between the phases, and hides it for the last).
#include <gtest/gtest.h>

#include <chrono>

#include "auth/keyring_libsecret.h"
#include "auth/remote_connections.h"
#include "auth/services.h"
#include "auth/session.h"
#include "core/child_process.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;

// Runs the keyring and session calls against a live daemon in three states, with one test suite
// for each: unlocked, locked and absent. Every test starts from this helper, which shares one
// static store and installs it for the sign-in services, so get_session, which is given no ring,
// reaches the same backend as the ring in hand. The suites depend on order: the unlocked phase
// leaves a team session for "acme" and a bearer for "beta", and the locked phase fails on exactly
// those items.
Keyring secret_service_keyring() {
  static auto store = std::make_shared<LibsecretStore>();
  install_sign_in_services(SignInServices{nullptr, store, nullptr, nullptr});
  return Keyring(store);
}

// What the desktop's own tool finds under the two attributes.
std::string secret_tool_lookup(const std::string& service, const std::string& account) {
  ChildOptions options;
  options.timeout = 10s;
  auto run = run_child({"secret-tool", "lookup", "service", service, "account", account}, options);
  // A tool that could not run and a lookup that found nothing both give this text, so the tests
  // that expect it also make a lookup that must find a value.
  return run && run->succeeded() ? run->stdout_text : std::string("<not found>");
}

// Writes the elapsed time into `took` before handing back f's own result, so one variable can
// serve several calls in turn, each overwriting the last. The steady clock keeps changes of the
// system time out of the measurement.
template <class F>
auto timed(F f, std::chrono::milliseconds& took) {
  auto start = std::chrono::steady_clock::now();
  auto result = f();
  took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

TEST(UnlockedSecretService, WritesReadsReplacesAndDeletesByServiceAndAccount) {
  Keyring ring = secret_service_keyring();
  ASSERT_TRUE(ring.set(kBearerService, "acme", "bearer-one"));
  EXPECT_EQ(ring.get(kBearerService, "acme").value(), "bearer-one");
  // The second write under the same pair must replace the first value, so that one lookup has one
  // answer.
  ASSERT_TRUE(ring.set(kBearerService, "acme", "bearer-two"));
  EXPECT_EQ(ring.get(kBearerService, "acme").value(), "bearer-two");
  // The development channel's service carries ".dev"; the account is never tagged.
  EXPECT_EQ(secret_tool_lookup("velmoria-studio.dev", "acme"), "bearer-two");
  EXPECT_EQ(secret_tool_lookup("velmoria-studio", "acme"), "<not found>");
  // An entry that was not stored is a successful read holding nothing, not an error.
  EXPECT_EQ(ring.get(kBearerService, "other").value(), std::nullopt);

  ASSERT_TRUE(ring.remove(kBearerService, "acme"));
  EXPECT_EQ(ring.get(kBearerService, "acme").value(), std::nullopt);
  EXPECT_TRUE(ring.remove(kBearerService, "acme")) << "removing what is gone counts as removed";
}

TEST(UnlockedSecretService, AValueThatIsNotUtf8ReadsAsTheNoEntryError) {
  Keyring ring = secret_service_keyring();
  LibsecretStore raw;
  // Goes past the ring and writes bytes that no UTF-8 text can contain. The length 4 is needed
  // because the literal holds a zero byte, at which the string would otherwise end after two. The
  // service must be tagged by hand here, while the ring is given the plain name.
  ASSERT_TRUE(raw.write(tagged_service(kBearerService), "binary", std::string("\xff\xfe\x00\x01", 4)));
  auto read = ring.get(kBearerService, "binary");
  ASSERT_FALSE(read);
  // Unlike a missing entry, which reads as an empty success, an entry that exists but cannot be
  // decoded is an error.
  EXPECT_EQ(read.error().code, BackendCode::NoEntry);
  EXPECT_EQ(read.error().display(), "no entry for the requested tenant");
  ASSERT_TRUE(ring.remove(kBearerService, "binary"));
}

// The linked meeting-notes accounts' store on the real keyring: verified writes read back what
// the daemon kept, and a removal leaves an empty index and no credential item.
TEST(UnlockedSecretService, KeepsLinkedMeetingNotesAccountsWithVerifiedWrites) {
  NativeConnectionStore store(secret_service_keyring());
  FakeClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  RemoteOwner owner{"acme", "user_01"};
  std::string hash = owner_hash(owner).value();
  const std::string id = "11111111-1111-4111-8111-111111111111";
  RemoteAccount account{id, "Work", std::string(64, 'a'), true, true};
  OAuthCredential credential;
  credential.client_id = "client-1";
  credential.access_token = Secret("access-1");
  credential.refresh_token = Secret("refresh-1");
  // Sixty seconds after the fake clock's 1'700'000'000, so the credential is still current for the
  // reads below.
  credential.expires_at = 1'700'000'060;
  {
    // One guard covers both writes, so no other holder of this mutex sees the index without its
    // credential. The block releases it before the store functions below are called.
    std::lock_guard lock(remote_connections_mutation());
    ASSERT_TRUE(write_verified(store, kRemoteIndexService, hash, index_json(RemoteIndex{1, hash, {account}}).value()));
    ASSERT_TRUE(write_verified(store, kRemoteCredentialService, credential_account_name(hash, id),
                               secret_json(hash, account, credential).value()));
  }
  EXPECT_EQ(list_with_store(store, owner).value(), std::vector<RemoteAccount>{account});
  credential.access_token = Secret("access-2");
  ASSERT_TRUE(replace_credential_with_store(store, owner, id, credential, clock));
  EXPECT_EQ(read_credential_with_store(store, owner, id, clock)->access_token.view(), "access-2");
  // The account name is spelled out as hash, colon and id, which checks the stored form
  // independently of credential_account_name.
  EXPECT_NE(secret_tool_lookup("velmoria-studio-remote-oauth-credential.dev", hash + ":" + id), "<not found>");
  ASSERT_TRUE(remove_with_store(store, owner, id));
  EXPECT_TRUE(list_with_store(store, owner)->empty());
  EXPECT_EQ(secret_tool_lookup("velmoria-studio-remote-oauth-credential.dev", hash + ":" + id), "<not found>");
}

// Removes nothing on purpose: these two items must still be there when the collection has been
// locked.
TEST(UnlockedSecretService, LeavesItemsForTheLockedPhase) {
  Keyring ring = secret_service_keyring();
  ASSERT_TRUE(ring.set(kTeamSessionService, "acme", R"({"kept":"while locked"})"));
  ASSERT_TRUE(ring.set(kBearerService, "beta", "bearer-beta"));
}

TEST(LockedSecretService, ReadsAndWritesFailAtOnceWithoutAPrompt) {
  Keyring ring = secret_service_keyring();
  std::chrono::milliseconds took{};
  // Reads an item known to exist, so the failure can only come from the lock and not from absence.
  auto read = timed([&] { return ring.get(kBearerService, "beta"); }, took);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, BackendCode::NeedsUnlock);
  EXPECT_LT(took, 5s) << "a prompt would have kept the call waiting";
  auto written = timed([&] { return ring.set(kBearerService, "gamma", "x"); }, took);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, BackendCode::NeedsUnlock);
  EXPECT_LT(took, 5s);
  // The advice names the team session service although the read that failed was for a bearer.
  EXPECT_NE(read.error().display().find("secret-tool clear service velmoria-studio-workos-session.dev"),
            std::string::npos)
      << read.error().display();
}

TEST(LockedSecretService, TheSelfHealCannotDeleteAndReportsTheLock) {
  Keyring ring = secret_service_keyring();
  // Healing drops an unreadable item and answers that nothing is stored. Under a lock the item
  // stays, so the caller must get the error instead.
  auto healed = ring.get_disposable(DisposableKind::TeamSession, "acme");
  ASSERT_FALSE(healed) << "a locked item must not read as absent";
  EXPECT_EQ(healed.error().code, BackendCode::NeedsUnlock);

  auto token = get_token(ring, "beta");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().kind, KeychainError::Kind::Backend);
  // Takes no ring: it goes through the services that secret_service_keyring installed.
  auto session = get_session("acme");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), WorkOsError::Kind::Keychain);
}

TEST(NoSecretService, EveryOperationAnswersNoService) {
  Keyring ring = secret_service_keyring();
  std::chrono::milliseconds took{};
  auto read = timed([&] { return ring.get(kBearerService, "acme"); }, took);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, BackendCode::NoService);
  EXPECT_EQ(read.error().display(), "Secret Service error: ServiceUnknown — no Secret Service available on the session bus");
  EXPECT_LT(took, 10s);
  auto written = ring.set(kBearerService, "acme", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, BackendCode::NoService);
  // Removing an absent item succeeds, but with no service to ask, the removal must fail.
  auto removed = ring.remove(kBearerService, "acme");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, BackendCode::NoService);
}

}  // namespace
}  // namespace velmoria::auth
