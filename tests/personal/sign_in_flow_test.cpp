// The personal sign-ins through the whole road with this build's personal plane: the begin command,
// the identity provider's hosted page, the deep-link completion and the runtime's exchange, against
// the identity-provider and runtime stand-ins on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "auth/personal_credential.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/sign_in_begin.h"
#include "auth/sign_in_completion.h"
#include "auth/sign_in_fixture.h"
#include "commands/personal/personal.h"
#include "standins/runtime/standin.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;

class PersonalSignInFlow : public ::testing::Test {
 protected:
  testing::SignInWorld world;
  std::unique_ptr<standin::RuntimeStandin> runtime = std::move(standin::RuntimeStandin::start()).value();
  testing::LogCapture logs;

  PersonalSignInFlow() {
    world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
    world.app();
  }
  // Each call makes a new handle onto the app's pending attempts. An attempt begun through one
  // handle can be taken through another, which the last test relies on.
  PendingLedgers ledgers() { return PendingLedgers::from_handle(world.app()); }
  // Plays the browser's part: follows the authorize URL to the callback and passes its code and
  // state to the deep-link completion. Nothing is returned, so tests read the outcome from the
  // emitted events.
  void complete(const SignInBeginResponse& begun) {
    std::string callback = testing::follow_authorize(begun.authorize_url);
    deep_link_sign_in_completion(world.app(), testing::query_param(callback, "code"),
                                 testing::query_param(callback, "state"));
  }
  // The tenant id serves as both lookup arguments. A failed read and a missing entry both come
  // back as nullopt, so a test expecting nullopt does not tell them apart.
  std::optional<std::string> cached(const std::string& tenant) {
    auto read = personal_credential::get(tenant, tenant);
    return read ? *read : std::nullopt;
  }
};

TEST_F(PersonalSignInFlow, AFirstPersonalSignInKeepsTheCredentialAndPassesTheRecoveryCodeOnce) {
  auto begun = commands::personal_sign_in_begin(std::string("my own passphrase"), State(ledgers().personal));
  ASSERT_TRUE(begun) << begun.error().display();
  complete(*begun);
  auto provisioned = world.events().payloads("auth:personal-provisioned");
  ASSERT_EQ(provisioned.size(), 1u) << world.events().all().size();
  // The tenant id is known only from the event; the credential and session lookups below are keyed
  // by it.
  const std::string brain = provisioned[0]["tenant_id"];
  const std::string code = provisioned[0]["personal_recovery_code"];
  EXPECT_FALSE(code.empty());
  EXPECT_EQ(cached(brain), "my own passphrase");
  auto session = peek_personal_session(brain).value();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->cred_user_id, brain);
  EXPECT_EQ(session->sub, testing::kMember);
  // Exactly one exchange may reach the runtime, and it must carry the passphrase given to the
  // begin command, which had to survive the trip through the hosted page.
  auto sent = runtime->requests_to("/auth/sign-in/workos/personal");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(parse_json(sent[0].body).value()["personal_credential"], "my own passphrase");
  // The recovery code may appear in the event but in no stored secret. The passphrase is not
  // checked here because keeping it is intended. On failure the key is printed, not the value.
  for (const auto& [key, value] : world.secrets().items()) EXPECT_EQ(value.find(code), std::string::npos) << key.first;
  // Log lines must hold neither the code nor the passphrase.
  for (const auto& line : logs.all()) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
    EXPECT_EQ(line.find("my own passphrase"), std::string::npos) << line;
  }
}

TEST_F(PersonalSignInFlow, APersonalAccountSignInIsCheckedAgainstTheSignedInMember) {
  // The address is given in mixed case so that the index entry checked below shows it was
  // lowercased.
  auto begun = begin_personal_account_sign_in(world.context(), "Me@Home.test", nullptr, nullptr, ledgers().personal);
  ASSERT_TRUE(begun) << begun.error();
  complete(*begun);
  auto provisioned = world.events().payloads("auth:personal-account-provisioned");
  ASSERT_EQ(provisioned.size(), 1u) << world.events().all().size();
  const std::string brain = provisioned[0]["tenant_id"];
  EXPECT_EQ(provisioned[0]["user_id"], testing::kMember);
  EXPECT_TRUE(cached(brain).has_value());
  // The loaded index stays in a named variable because find returns a pointer, which is read
  // several times below.
  auto file = world.index().load().value();
  ASSERT_NE(file.find(brain), nullptr);
  EXPECT_EQ(file.find(brain)->personal_access_mode, "account");
  EXPECT_EQ(file.find(brain)->personal_account_email, "me@home.test");
  EXPECT_EQ(peek_personal_session(brain).value()->sub, testing::kMember);

  // A reply naming another member is refused and nothing of it is kept.
  auto again = begin_personal_account_sign_in(world.context(), "other@home.test", nullptr, nullptr, ledgers().personal);
  ASSERT_TRUE(again);
  // The scripted reply looks like a successful one, with status, token and credential, but its
  // user_id differs from testing::kMember. The refusal must therefore come from comparing the
  // member.
  runtime->script(standin::ScriptRule{
      .method = "POST", .path = "/auth/sign-in/workos/personal-account",
      .body = Json{{"tenant_id", "acct-other"}, {"user_id", "user_someone_else"}, {"role", "member"},
                   {"status", "active"}, {"token", "bearer"}, {"personal_credential", "their credential"},
                   {"personal_email", "other@home.test"}, {"access_mode", "account"}}.dump(),
      .times = 1});
  complete(*again);
  auto failed = world.events().payloads("auth:personal-account-provision-failed");
  ASSERT_EQ(failed.size(), 1u);
  // Only a part of the reason is matched, so the text around the identifier may change.
  EXPECT_NE(failed[0]["reason"].get<std::string>().find("personal_account_identity_mismatch"), std::string::npos);
  EXPECT_EQ(cached("acct-other"), std::nullopt);
  EXPECT_EQ(world.index().load().value().find("acct-other"), nullptr);
}

// A keyring whose writes stop, once armed, until the test lets them go: a completion caught inside
// its keyring writes, holding the account-attempt guard.
class HeldKeyring final : public SecretStore {
 public:
  // Shares ownership of the wrapped store; reads and erases go straight to it, and only a write
  // can be held.
  explicit HeldKeyring(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
  Expected<std::optional<std::string>, BackendError> read(std::string_view service, std::string_view account) override {
    return inner_->read(service, account);
  }
  Expected<void, BackendError> write(std::string_view service, std::string_view account,
                                     std::string_view value) override {
    // The first write after arm() stops here and announces itself; later writes pass, because
    // armed_ is cleared at once. One condition variable serves both directions, so both sides use
    // notify_all and wait on a predicate.
    std::unique_lock lock(mutex_);
    if (armed_) {
      armed_ = false;
      held_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex; otherwise wait_until_held() and release() could never take it.
      changed_.wait(lock, [&] { return !held_; });
    }
    // The wrapped store is called without this mutex, so a slow write does not block the control
    // methods.
    lock.unlock();
    return inner_->write(service, account, value);
  }
  Expected<void, BackendError> erase(std::string_view service, std::string_view account) override {
    return inner_->erase(service, account);
  }
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  // Returns true at once if a write is already held, so the order of arrival does not matter, and
  // false when the limit runs out.
  bool wait_until_held(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_; });
  }
  // Also disarms, so a write that has not arrived yet will not stop later. Calling it twice is
  // harmless, as happens when the test releases and the guard object does so again.
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    armed_ = false;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<SecretStore> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
};

// The personal sign-in begin runs inline on the window's thread: a personal-account completion
// busy with its keyring and index writes (holding the account-attempt guard) must not hold it up.
TEST_F(PersonalSignInFlow, ACompletionHoldingTheAccountGuardDoesNotDelayTheInlineBegin) {
  auto keyring = std::make_shared<HeldKeyring>(world.secrets_handle());
  // Installed before the sign-in begins, so the completion writes through the keyring that can be
  // held.
  install_sign_in_services(SignInServices{&world.context(), keyring, nullptr, nullptr});
  auto account = begin_personal_account_sign_in(world.context(), "me@home.test", nullptr, nullptr, ledgers().personal);
  ASSERT_TRUE(account) << account.error();
  // Armed only after the begin has returned, so that the next write to stop is one made by the
  // completion.
  keyring->arm();
  // A future from std::async waits for its task when destroyed. These are declared before the
  // Release object, so it is destroyed first; otherwise a failed assertion would leave the test
  // hanging on a held write.
  std::future<void> completion;
  std::future<Expected<void, WorkOsError>> replacing;
  std::future<Expected<SignInBeginResponse, IpcError>> begin;
  struct Release {
    HeldKeyring& keyring;
    ~Release() { keyring.release(); }  // before the futures wait, on every way out
  } release{*keyring};
  completion = std::async(std::launch::async, [&] { complete(*account); });
  ASSERT_TRUE(keyring->wait_until_held(30s)) << "the completion never reached the keyring";
  // The completion holds the guard there: a new account attempt has to wait for it.
  replacing = std::async(std::launch::async, [&] {
    return ledgers().personal.insert_account("later", PendingPersonalSignIn{"v", "", std::nullopt, std::nullopt});
  });
  // Still waiting after 200 ms is the evidence that the guard is taken. Without it, the begin
  // below could pass simply because nothing was in its way.
  EXPECT_EQ(replacing.wait_for(200ms), std::future_status::timeout) << "the completion was not holding the guard";

  // Run on a thread of its own so that a blocked begin shows up as a failed assertion after 10
  // seconds, not as a test that never ends.
  begin = std::async(std::launch::async, [&] {
    return commands::personal_sign_in_begin(std::string("my own passphrase"), State(ledgers().personal));
  });
  ASSERT_EQ(begin.wait_for(10s), std::future_status::ready) << "the inline begin waited for the completion";
  auto begun = begin.get();
  ASSERT_TRUE(begun) << begun.error().display();
  // The begin did its work while the guard was held: its attempt is in the ledger under the
  // returned state.
  EXPECT_TRUE(ledgers().personal.take(begun->state));

  // Must precede the two get() calls, since the completion cannot finish while its write is held,
  // and the new account attempt waits for the completion.
  keyring->release();
  completion.get();
  EXPECT_TRUE(replacing.get());
  EXPECT_EQ(world.events().payloads("auth:personal-account-provisioned").size(), 1u) << world.events().all().size();
}

}  // namespace
}  // namespace velmoria::auth
