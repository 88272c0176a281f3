// Passkey recovery and biometric unlock. This desktop has neither facility, so the installed
// implementations answer "not available"; the scripted doubles play successful and refused
// ceremonies so that the envelope, the recovery and the unlock are exercised end to end against the
// runtime stand-in.
#include <gtest/gtest.h>

#include <future>

#include "auth/personal_credential.h"
#include "auth/personal_prf_envelope.h"
#include "auth/personal_scope_bridge.h"
#include "auth/session.h"
#include "commands/personal/personal.h"
#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "platform/biometric.h"
#include "platform/passkey.h"
#include "tenants/scope_world.h"

namespace velmoria::commands {
namespace {

using namespace std::chrono_literals;
using standin::ScriptRule;
using Answer = ScriptedPasskeyAuthenticator::Answer;

// Its 18 bytes enter the envelope length worked out in the setup test.
constexpr std::string_view kCredential = "brain passphrase 1";

// Starts each test from a workspace that is signed in and unlocked, with a scripted authenticator
// installed. The test and the installed slot share that double, so answers can still be queued
// after installation. Tests that swap in a new double must install it again, or the commands would
// keep using the old one.
class PasskeyRecoveryTest : public testing::ScopeCommandTest {
 protected:
  CallingWindow window{"main"};
  std::shared_ptr<ScriptedPasskeyAuthenticator> passkeys = std::make_shared<ScriptedPasskeyAuthenticator>();
  std::string brain;

  // Bearer, credential and session are stored in turn because the commands read them from the
  // keyring. The checks are EXPECT since gtest's ASSERT macros return from the function and cannot
  // be used in a constructor.
  PasskeyRecoveryTest() {
    install_passkey_authenticator(passkeys);
    // A personal workspace signed in on this device, unlocked with its credential.
    auto identity = testing::identity_token(world.seed().user_id, "", testing::unix_now() + 3600);
    auto answer = auth::personal_scope_bridge::fetch_personal_sign_in(world.runtime->base_url(), identity,
                                                                     std::string(kCredential), std::nullopt);
    brain = answer.value().tenant_id;
    world.store_bearer(brain, answer->token);
    EXPECT_TRUE(auth::store_personal_credential(brain, kCredential));
    EXPECT_TRUE(auth::store_personal_session(
        brain, auth::PersonalSessionRecord{identity, "refresh", static_cast<std::uint64_t>(testing::unix_now() + 3600),
                                           world.seed().user_id, brain}));
    // Drops the sign-in from the record, so request counts in the tests start at zero.
    world.runtime->clear_requests();
  }
  // The installed authenticator outlives the fixture unless taken out, and a later test in the
  // same process would then meet this double.
  ~PasskeyRecoveryTest() override { install_passkey_authenticator(nullptr); }
  // A failed read and a missing item both come back as nullopt, so this suits checks on the value
  // but cannot tell why it is absent.
  std::optional<std::string> cached() {
    auto read = auth::personal_credential::get(brain, brain);
    return read ? *read : std::nullopt;
  }
  std::string route() const { return "/tenants/" + brain + "/personal/recovery/passkey"; }
  // Recovery reads the envelope from the same route with GET, so only POST is counted; each
  // comparison adds 0 or 1.
  std::size_t stores() const {
    std::size_t n = 0;
    for (const auto& r : world.runtime->requests_to(route())) n += r.method == "POST";
    return n;
  }
  // Arms recovery with a passkey that returns its PRF output at creation.
  void arm() {
    // The first approval answers the registration, the second the self-test that opens the new
    // envelope again.
    passkeys->script(Answer::approve());
    passkeys->script(Answer::approve());
    // A failed ASSERT leaves only arm(), not the test that called it, so the test would go on with
    // recovery unarmed.
    ASSERT_TRUE(run(personal_passkey_recovery_setup(brain, state, window)));
  }
  // What the runtime now takes as the workspace's credential.
  void runtime_credential(std::string_view credential) {
    // Changes the hash in the runtime's database directly and leaves this device's keyring alone.
    // Tests use that to make the two sides disagree.
    world.runtime->store().with_db([&](standin::SqliteDb& db) {
      db.prepare("UPDATE personal_brains SET credential_sha256 = ?2 WHERE tenant_id = ?1")
          .bind(1, brain).bind(2, text::sha256_hex(credential)).run();
    });
  }
};

// Runs with no double installed. The commands name the missing facility before sending any
// request, while the bridge beneath them gives its ordinary failure texts.
TEST(PasskeysOnThisDesktop, AreNotAvailableAndSaySo) {
  testing::ScopeWorld world;
  Pools pools{1, 2};
  auth::ActiveTenant active{world.index};
  EXPECT_FALSE(personal_passkey_recovery_available());
  for (auto error : {testing::await(personal_passkey_recovery_setup("brain", State(active), CallingWindow{}), pools)
                         .error().display(),
                     testing::await(personal_passkey_recovery_recover("brain", State(active), CallingWindow{}), pools)
                         .error().display()})
    EXPECT_EQ(error, "tenant error: passkey recovery is not available on this system");
  EXPECT_TRUE(world.runtime->requests().empty());
  // Goes below the commands' availability check, to show that a ceremony started anyway still ends
  // in an error and does not wait.
  PasskeyBridge bridge(passkey_authenticator());
  EXPECT_EQ(bridge.run_registration("w", std::string(32, 'c'), "brain").error(), kRegistrationFailed);
  EXPECT_EQ(bridge.run_login("w", std::string(32, 'c')).error(), kAssertionFailed);
  EXPECT_FALSE(testing::await(biometric_unlock_available(), pools));
  EXPECT_FALSE(testing::await(unlock_biometric(), pools));
  pools.tasks.shutdown();
  pools.blocking.shutdown();
}

TEST_F(PasskeyRecoveryTest, SetupArmsRecoveryAndAnotherDeviceRecoversTheCredential) {
  EXPECT_TRUE(personal_passkey_recovery_available());
  // A passkey's PRF output depends on its input. If the two constants drifted apart, the secret
  // from the ceremony would not match the one the envelope expects.
  EXPECT_EQ(kPasskeyPrfInput, auth::prf_envelope::kPrfInput);
  // Two ceremonies are a registration that returns the PRF output, then the self-test. When
  // creation returns none, an extra assertion in between has to fetch it, which makes three.
  struct Case {
    bool prf_at_creation;
    std::size_t ceremonies;
  } cases[] = {{true, 2}, {false, 3}};
  for (const auto& c : cases) {
    // A new double for each row restarts the ceremony list and drops leftover answers: three
    // approvals are queued below, but the first row uses only two.
    passkeys = std::make_shared<ScriptedPasskeyAuthenticator>();
    install_passkey_authenticator(passkeys);
    world.runtime->clear_requests();
    Answer registration = Answer::approve();
    registration.prf_at_creation = c.prf_at_creation;
    passkeys->script(registration);
    passkeys->script(Answer::approve());
    passkeys->script(Answer::approve());
    auto setup = run(personal_passkey_recovery_setup(brain, state, window));
    ASSERT_TRUE(setup) << setup.error().display();
    EXPECT_TRUE(setup->has_passkey_recovery);
    EXPECT_EQ(setup->passkey_credential_id.size(), 22u);
    auto ceremonies = passkeys->ceremonies();
    ASSERT_EQ(ceremonies.size(), c.ceremonies) << "PRF at creation: " << c.prf_at_creation;
    EXPECT_TRUE(ceremonies[0].registration);
    EXPECT_EQ(ceremonies[0].user_id, brain);
    EXPECT_EQ(ceremonies[0].user_name, "Velmoria private workspace");
    // Registration and assertions must agree on relying party and PRF input, otherwise a later
    // assertion could not derive the secret that sealed the envelope.
    for (const auto& ceremony : ceremonies) {
      EXPECT_EQ(ceremony.relying_party, passkey_relying_party());
      EXPECT_EQ(ceremony.prf_input, "velmoria.personal.recovery.prf.v1");
      EXPECT_EQ(ceremony.challenge.size(), 32u);
      EXPECT_EQ(ceremony.window, "window:main");
    }
    // Challenges are made anew for each ceremony; a repeated one would let an old response fit a
    // new request.
    EXPECT_NE(ceremonies[0].challenge, ceremonies[1].challenge);

    auto stored = world.runtime->requests_to(route());
    // However many ceremonies were needed, the runtime is written to once, after the self-test has
    // passed.
    ASSERT_EQ(stored.size(), 1u);
    Json body = parse_json(stored[0].body).value();
    EXPECT_EQ(body["passkey_credential_id"], setup->passkey_credential_id);
    const std::string envelope = body["wrapped_credential"].get<std::string>();
    // Wrapping adds 45 bytes, and base64 turns each started group of 3 bytes into 4 characters.
    // For 18 bytes that is 63 in all, (63 + 2) / 3 = 21 groups, so 84 characters.
    EXPECT_EQ(envelope.size(), 4 * ((kCredential.size() + 45 + 2) / 3));
    EXPECT_EQ(envelope.find(kCredential), std::string::npos);
    // The request must not carry the plain credential beside its wrapped form.
    EXPECT_EQ(stored[0].header("X-Personal-Credential"), std::nullopt);
    EXPECT_EQ(stored[0].header("X-Velmoria-Client-Version"), std::nullopt);
    // The command's reply reports that recovery is armed but does not hand the envelope back to
    // its caller.
    EXPECT_EQ(write_json(*setup).dump().find(envelope), std::string::npos);
  }

  // A new device: signed in, but without the credential.
  auth::personal_credential::remove(brain, brain);
  // The double from the last row is still installed with its three answers spent. It holds the
  // passkey that sealed the envelope now stored, so one approval is enough to open it.
  passkeys->script(Answer::approve());
  auto recovered = run(personal_passkey_recovery_recover(brain, state, window));
  ASSERT_TRUE(recovered) << recovered.error().display();
  // The caller learns only that the workspace is unlocked; the recovered credential goes to the
  // keyring.
  EXPECT_EQ(write_json(*recovered), Json({{"unlocked", true}}));
  EXPECT_EQ(cached(), kCredential);
  auto fetched = world.runtime->requests_to(route()).back();
  EXPECT_EQ(fetched.method, "GET");
  EXPECT_EQ(fetched.header("X-Personal-Credential"), std::nullopt);
}

TEST_F(PasskeyRecoveryTest, SetupStoresNothingUnlessEveryStepHolds) {
  std::string other_passkey;
  // The ceremony count shows how far setup got: 0 stops before the sheet, 1 during or just after
  // registration, 2 at the assertion that follows it.
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string error;
    std::size_t ceremonies;
  } cases[] = {
      {"locked workspace", [&] { auth::personal_credential::remove(brain, brain); },
       "tenant error: unlock your private workspace before adding Touch ID recovery", 0},
      {"registration cancelled", [&] { passkeys->script(Answer::refuse()); },
       "tenant error: passkey registration failed or was cancelled", 1},
      {"extra assertion cancelled",
       [&] {
         // Without PRF output at creation, setup asks for one more assertion. Refusing that one
         // ends setup before there is a secret to wrap with.
         Answer no_prf = Answer::approve();
         no_prf.prf_at_creation = false;
         passkeys->script(no_prf);
         passkeys->script(Answer::refuse());
       },
       "tenant error: passkey assertion failed or was cancelled", 2},
      {"no PRF at all",
       [&] {
         // Neither creation nor the extra assertion yields PRF output, so nothing can be sealed
         // and the error says that the passkey lacks support.
         Answer no_prf = Answer::approve();
         no_prf.prf_at_creation = false;
         Answer login = Answer::approve();
         login.without_prf = true;
         passkeys->script(no_prf);
         passkeys->script(login);
       },
       "tenant error: this passkey did not return a PRF secret (PRF unsupported); recovery not armed", 2},
      {"self-test with another passkey",
       [&] {
         // The envelope is sealed with the first passkey's secret, then the self-test is answered
         // by a second passkey. Its secret does not open the envelope, so setup ends before the
         // runtime is asked to keep it.
         passkeys->script(Answer::approve());
         Answer other = Answer::approve();
         other.passkey = passkeys->add_passkey();
         passkeys->script(other);
       },
       "tenant error: passkey recovery self-test failed: the envelope does not round-trip to your credential, so "
       "recovery is NOT armed and nothing was saved",
       2},
      {"self-test without PRF",
       [&] {
         // Registration gave the secret, but the self-test's assertion returns none. Recovery has
         // to work from an assertion alone, so such a passkey is not armed.
         passkeys->script(Answer::approve());
         Answer login = Answer::approve();
         login.without_prf = true;
         passkeys->script(login);
       },
       "tenant error: passkey self-test could not re-derive the PRF secret; recovery not armed", 2},
      {"self-test cancelled",
       [&] {
         passkeys->script(Answer::approve());
         passkeys->script(Answer::refuse());
       },
       "tenant error: passkey assertion failed or was cancelled", 2},
      {"credential too long to wrap",
       [&] {
         // Written straight to the keyring because store_personal_credential refuses 8,192 bytes.
         // The limit is met again when wrapping, after the registration, hence one ceremony.
         ASSERT_TRUE(world.keyring().set(auth::kPersonalCredentialService, brain + ":" + brain, std::string(8192, 'c')));
         passkeys->script(Answer::approve());
       },
       "tenant error: credential must be non-empty and shorter than 8 KiB", 1},
      {"no native window", [&] { passkeys->fail_windows("the window is gone"); },
       "tenant error: no native window for the passkey prompt: the window is gone", 0},
  };
  for (const auto& c : cases) {
    // Replaced for each row so that unused answers do not leak into the next one and the ceremony
    // count starts at zero. The prepare functions reach the double through the fixture, so they
    // script the new one.
    passkeys = std::make_shared<ScriptedPasskeyAuthenticator>();
    install_passkey_authenticator(passkeys);
    // Puts the credential back before prepare() runs, since the rows for a locked workspace and an
    // oversized credential change it.
    ASSERT_TRUE(auth::store_personal_credential(brain, kCredential));
    c.prepare();
    EXPECT_EQ(error_of(personal_passkey_recovery_setup(brain, state, window)), c.error) << c.name;
    EXPECT_EQ(passkeys->ceremonies().size(), c.ceremonies) << c.name;
    // Requests are not cleared between rows, so this also confirms that no earlier row stored an
    // envelope.
    EXPECT_EQ(stores(), 0u) << c.name;
  }
}

TEST_F(PasskeyRecoveryTest, SetupRelaysTheRuntimesAnswer) {
  // Each row gets through both ceremonies and differs only in the runtime's reply. A plain false
  // is passed on as it is, a repeated field is rejected rather than resolved to one of its values,
  // and the 403 detail becomes the code that asks for an unlock.
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string outcome;
  } cases[] = {
      {200, R"({"has_passkey_recovery":false})", {}, "false"},
      {200, R"({"has_passkey_recovery":true,"has_passkey_recovery":true})", {},
       "tenant error: malformed passkey-recovery response: Failed to read JSON: duplicate field `has_passkey_recovery`"},
      {403, R"({"detail":"personal_scope_requires_user_credential"})", {}, "personal_access:v1:unlock"},
      {500, R"({"detail":"storage down"})", {}, "tenant error: runtime returned 500: storage down"},
  };
  for (const auto& c : cases) {
    // One use per rule: the row's request spends it, so it cannot answer the next row's.
    world.runtime->script(ScriptRule{.method = "POST", .path = route(), .status = c.status, .body = c.body,
                                     .headers = c.headers, .times = 1});
    passkeys->script(Answer::approve());
    passkeys->script(Answer::approve());
    auto setup = run(personal_passkey_recovery_setup(brain, state, window));
    std::string outcome = setup ? (setup->has_passkey_recovery ? "true" : "false") : setup.error().display();
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST_F(PasskeyRecoveryTest, RecoverTouchesTheKeyringOnlyWithAnUnwrappedCredential) {
  arm();
  // Arming has already run ceremonies on this double; the count is kept to show at the end that
  // some rows did open a sheet.
  const auto arming = passkeys->ceremonies().size();
  // The envelope the runtime holds, cut short by one byte of its tag.
  std::string stored = parse_json(world.runtime->requests_to(route()).at(0).body).value()["wrapped_credential"];
  // The cut is made on the decoded bytes and the result encoded again, so the reply is still valid
  // base64 and the failure comes from unwrapping, not from decoding.
  std::string bytes = text::base64_decode(stored).value();
  const std::string truncated = Json{{"envelope", text::base64_encode(bytes.substr(0, bytes.size() - 1))}}.dump();
  // Rows with 0 ceremonies fail before a sheet is shown: on the id, the bearer, or the envelope
  // fetched from the runtime. Those with 1 fail on the passkey's answer or on the unwrapping after
  // it.
  struct Case {
    std::string name, tenant;
    std::function<void()> prepare;
    std::string error;
    std::size_t ceremonies;
  } cases[] = {
      {"not a path segment", "a/b", [] {}, "runtime error: invalid workspace id", 0},
      {"no bearer", "other-brain", [] {}, "tenant error: active tenant other-brain has no token in keychain (was it deleted?)", 0},
      {"nothing enrolled", brain,
       [&] { world.runtime->script(ScriptRule{.method = "GET", .path = route(), .status = 404,
                                               .body = R"({"detail":"passkey recovery not enrolled"})", .times = 1}); },
       "tenant error: runtime returned 404: passkey recovery not enrolled", 0},
      {"unreadable envelope reply", brain,
       [&] { world.runtime->script(ScriptRule{.method = "GET", .path = route(), .status = 200, .body = "{}", .times = 1}); },
       "tenant error: malformed passkey-envelope response: Failed to read JSON: missing field `envelope`", 0},
      {"sheet cancelled", brain, [&] { passkeys->script(Answer::refuse()); },
       "tenant error: passkey assertion failed or was cancelled", 1},
      {"passkey without PRF", brain,
       [&] {
         // The assertion itself is approved, but without a PRF secret there is no key to open the
         // envelope with.
         Answer login = Answer::approve();
         login.without_prf = true;
         passkeys->script(login);
       },
       "tenant error: this passkey did not return a PRF secret (PRF unsupported); cannot recover", 1},
      {"truncated envelope", brain,
       [&] {
         // The passkey is the right one here and the data is damaged. The error is the same as for
         // a wrong passkey, so its text names both causes.
         world.runtime->script(ScriptRule{.method = "GET", .path = route(), .status = 200, .body = truncated, .times = 1});
         passkeys->script(Answer::approve());
       },
       "tenant error: could not unwrap your workspace key with this passkey \u2014 wrong passkey or the recovery data is "
       "unreadable",
       1},
      {"another passkey", brain,
       [&] {
         // The runtime returns the intact envelope, but the second passkey derives another secret.
         Answer other = Answer::approve();
         other.passkey = passkeys->add_passkey();
         passkeys->script(other);
       },
       "tenant error: could not unwrap your workspace key with this passkey \u2014 wrong passkey or the recovery data is "
       "unreadable",
       1},
  };
  auth::personal_credential::remove(brain, brain);
  auto before = world.secrets->items();
  for (const auto& c : cases) {
    // The double stays for the whole loop because it holds the enrolled passkey, so each row
    // counts its own ceremonies as a difference.
    auto start = passkeys->ceremonies().size();
    c.prepare();
    // Taken again after prepare(), so only what the command does is compared. Comparing the whole
    // map also catches changes to items other than the credential.
    before = world.secrets->items();
    EXPECT_EQ(error_of(personal_passkey_recovery_recover(c.tenant, state, window)), c.error) << c.name;
    EXPECT_EQ(passkeys->ceremonies().size() - start, c.ceremonies) << c.name;
    EXPECT_EQ(world.secrets->items(), before) << c.name;
  }
  EXPECT_GT(passkeys->ceremonies().size(), arming);
}

TEST_F(PasskeyRecoveryTest, AStaleEnvelopeNeverReplacesTheKeyThatWorks) {
  arm();  // the envelope holds the credential of today
  // Later the workspace's credential changes, and this device holds the new one.
  runtime_credential("brain passphrase 2");
  ASSERT_TRUE(auth::store_personal_credential(brain, "brain passphrase 2"));
  // The ceremony succeeds and the envelope opens to the first passphrase. It differs from the
  // cached one, so the runtime is asked first, and its refusal keeps the working key in place.
  passkeys->script(Answer::approve());
  auto stale = run(personal_passkey_recovery_recover(brain, state, window));
  ASSERT_FALSE(stale);
  // Only the part up to the opening parenthesis is compared; what follows may vary with the cause.
  EXPECT_TRUE(stale.error().display().starts_with(
      "tenant error: the key in this passkey's recovery data could not be confirmed as your current key ("))
      << stale.error().display();
  EXPECT_EQ(cached(), "brain passphrase 2");

  // The other way round: the device holds an outdated key and the envelope the current one.
  runtime_credential(kCredential);
  // Now the cached key is the wrong one. The envelope's key differs from it again, but this time
  // the runtime accepts it, so it replaces the outdated value.
  ASSERT_TRUE(auth::store_personal_credential(brain, "outdated passphrase"));
  passkeys->script(Answer::approve());
  ASSERT_TRUE(run(personal_passkey_recovery_recover(brain, state, window)));
  EXPECT_EQ(cached(), kCredential);
  // One confirming sign-in for each of the two recoveries above. The fixture's own sign-in was
  // cleared, and arming adds none.
  EXPECT_EQ(world.runtime->requests_to("/auth/sign-in/workos/personal").size(), 2u);

  // Holding the same key already needs no check and no write.
  const int writes = world.secrets->writes();
  passkeys->script(Answer::approve());
  ASSERT_TRUE(run(personal_passkey_recovery_recover(brain, state, window)));
  EXPECT_EQ(world.secrets->writes(), writes);
  EXPECT_EQ(world.runtime->requests_to("/auth/sign-in/workos/personal").size(), 2u);
}

TEST_F(PasskeyRecoveryTest, AnOpenSheetHoldsOneWorkerAndNothingElse) {
  arm();
  auth::personal_credential::remove(brain, brain);
  // Parks the next ceremony until release(), standing for a member who leaves the sheet open.
  passkeys->hold_next();
  std::promise<Expected<PasskeyRecoverResponse, IpcError>> done;
  auto finished = done.get_future();
  // Started without waiting, since awaiting it here would block the test thread on the held sheet.
  // The promise carries the result back from the callback.
  personal_passkey_recovery_recover(brain, state, window).start(pools, [&](auto result) { done.set_value(std::move(result)); });
  // Makes sure that the sheet is open before the next checks; otherwise they might run before the
  // command had reached it and prove nothing.
  ASSERT_TRUE(passkeys->wait_until_held(10s));
  // Other commands keep answering while the member looks at the sheet.
  EXPECT_EQ(run(tenant_personal_credential_probe(brain)).value(), PersonalCredentialProbe::Absent);
  // A zero wait is only a poll: the recovery must still be pending after the other command has
  // answered.
  EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
  // The answer is queued before release(), so it is there when the held ceremony resumes.
  passkeys->script(Answer::approve());
  ASSERT_TRUE(passkeys->release());
  EXPECT_TRUE(finished.get());
  EXPECT_EQ(cached(), kCredential);
}

// An authenticator that loses its completion without calling it.
class ForgetfulPasskeys final : public PasskeyAuthenticator {
 public:
  // Reports itself as present so that the bridge goes on to begin a ceremony instead of stopping
  // at the availability check.
  bool present() const override { return true; }
  Expected<std::string, std::string> native_window(std::string_view) override { return std::string("w"); }
  // The completion arrives by value and is destroyed unanswered with the parameter, which is the
  // loss that the bridge has to notice.
  void begin_registration(PasskeyRegistrationRequest, PasskeyCompletion) override {}
  void begin_login(PasskeyLoginRequest, PasskeyCompletion) override {}
};
// The biometric counterpart: it claims that it can evaluate, then drops its completion in the same
// way.
class ForgetfulBiometric final : public BiometricAuthenticator {
 public:
  bool can_evaluate() override { return true; }
  void evaluate(std::string_view, BiometricCompletion) override {}
};

// A dropped completion must wake the waiting caller. It ends with the texts used for failed or
// cancelled ceremonies, and for biometrics with false, so a blocking worker is not parked for
// good.
TEST(PasskeyBridge, ACeremonyThatNeverAnswersEndsAsAFailure) {
  PasskeyBridge bridge(std::make_shared<ForgetfulPasskeys>());
  EXPECT_EQ(bridge.run_registration("w", std::string(32, 'c'), "brain").error(), kRegistrationFailed);
  EXPECT_EQ(bridge.run_login("w", std::string(32, 'c')).error(), kAssertionFailed);
  ForgetfulBiometric biometric;
  EXPECT_FALSE(run_biometric_unlock(biometric));
}

TEST(BiometricUnlock, AnswersOnlyWhatTheOwnerDid) {
  // The second number is the count of blocking workers. Two are needed below, where one is held by
  // an open sheet and the other must still answer.
  Pools pools{1, 2};
  auto biometric = std::make_shared<ScriptedBiometric>();
  install_biometric_authenticator(biometric);
  EXPECT_TRUE(testing::await(biometric_unlock_available(), pools));
  biometric->script(true);
  EXPECT_TRUE(testing::await(unlock_biometric(), pools));
  biometric->script(false);
  EXPECT_FALSE(testing::await(unlock_biometric(), pools));
  EXPECT_FALSE(testing::await(unlock_biometric(), pools));  // nothing scripted: refused
  EXPECT_EQ(biometric->last_reason(), "Unlock your private workspace");

  // A sheet left open parks one blocking worker; the other keeps answering.
  biometric->hold_next();
  std::promise<bool> done;
  auto finished = done.get_future();
  unlock_biometric().start(pools, [&](bool passed) { done.set_value(passed); });
  ASSERT_TRUE(biometric->wait_until_held(10s));
  // With a single blocking worker this could not finish, because the held unlock would occupy it.
  EXPECT_TRUE(testing::await(biometric_unlock_available(), pools));
  EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
  biometric->script(true);
  ASSERT_TRUE(biometric->release());
  // Waits for the unlock to end before the pools are shut down, so no worker is still parked and
  // the promise has been used.
  EXPECT_TRUE(finished.get());

  // Built with false, this double reports that it cannot evaluate. An approval is queued all the
  // same, so the refusal shows that availability is decided before the scripted answer counts.
  auto unenrolled = std::make_shared<ScriptedBiometric>(false);
  install_biometric_authenticator(unenrolled);
  unenrolled->script(true);
  EXPECT_FALSE(testing::await(biometric_unlock_available(), pools));
  EXPECT_FALSE(testing::await(unlock_biometric(), pools));
  // Taken out at the end so that tests running later in this process find no scripted biometric.
  install_biometric_authenticator(nullptr);
  pools.tasks.shutdown();
  pools.blocking.shutdown();
}

}  // namespace
}  // namespace velmoria::commands
