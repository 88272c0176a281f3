// The personal sign-ins through the whole road with this build's personal plane: the begin command,
// the identity provider's hosted page, the deep-link completion and the runtime's exchange, against
// the identity-provider and runtime stand-ins on loopback.
#include <gtest/gtest.h>

#include "auth/personal_credential.h"
#include "auth/session.h"
#include "auth/sign_in_begin.h"
#include "auth/sign_in_completion.h"
#include "auth/sign_in_fixture.h"
#include "commands/personal.h"
#include "standins/runtime/standin.h"

namespace velmoria::auth {
namespace {

class PersonalSignInFlow : public ::testing::Test {
 protected:
  testing::SignInWorld world;
  std::unique_ptr<standin::RuntimeStandin> runtime = std::move(standin::RuntimeStandin::start()).value();
  testing::LogCapture logs;

  PersonalSignInFlow() {
    world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
    world.app();
  }
  PendingLedgers ledgers() { return PendingLedgers::from_handle(world.app()); }
  void complete(const SignInBeginResponse& begun) {
    std::string callback = testing::follow_authorize(begun.authorize_url);
    deep_link_sign_in_completion(world.app(), testing::query_param(callback, "code"),
                                 testing::query_param(callback, "state"));
  }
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
  const std::string brain = provisioned[0]["tenant_id"];
  const std::string code = provisioned[0]["personal_recovery_code"];
  EXPECT_FALSE(code.empty());
  EXPECT_EQ(cached(brain), "my own passphrase");
  auto session = peek_personal_session(brain).value();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->cred_user_id, brain);
  EXPECT_EQ(session->sub, testing::kMember);
  auto sent = runtime->requests_to("/auth/sign-in/workos/personal");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(parse_json(sent[0].body).value()["personal_credential"], "my own passphrase");
  for (const auto& [key, value] : world.secrets().items()) EXPECT_EQ(value.find(code), std::string::npos) << key.first;
  for (const auto& line : logs.all()) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
    EXPECT_EQ(line.find("my own passphrase"), std::string::npos) << line;
  }
}

TEST_F(PersonalSignInFlow, APersonalAccountSignInIsCheckedAgainstTheSignedInMember) {
  auto begun = begin_personal_account_sign_in(world.context(), "Me@Home.test", nullptr, nullptr, ledgers().personal);
  ASSERT_TRUE(begun) << begun.error();
  complete(*begun);
  auto provisioned = world.events().payloads("auth:personal-account-provisioned");
  ASSERT_EQ(provisioned.size(), 1u) << world.events().all().size();
  const std::string brain = provisioned[0]["tenant_id"];
  EXPECT_EQ(provisioned[0]["user_id"], testing::kMember);
  EXPECT_TRUE(cached(brain).has_value());
  auto file = world.index().load().value();
  ASSERT_NE(file.find(brain), nullptr);
  EXPECT_EQ(file.find(brain)->personal_access_mode, "account");
  EXPECT_EQ(file.find(brain)->personal_account_email, "me@home.test");
  EXPECT_EQ(peek_personal_session(brain).value()->sub, testing::kMember);

  // A reply naming another member is refused and nothing of it is kept.
  auto again = begin_personal_account_sign_in(world.context(), "other@home.test", nullptr, nullptr, ledgers().personal);
  ASSERT_TRUE(again);
  runtime->script(standin::ScriptRule{
      .method = "POST", .path = "/auth/sign-in/workos/personal-account",
      .body = Json{{"tenant_id", "acct-other"}, {"user_id", "user_someone_else"}, {"role", "member"},
                   {"status", "active"}, {"token", "bearer"}, {"personal_credential", "their credential"},
                   {"personal_email", "other@home.test"}, {"access_mode", "account"}}.dump(),
      .times = 1});
  complete(*again);
  auto failed = world.events().payloads("auth:personal-account-provision-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0]["reason"].get<std::string>().find("personal_account_identity_mismatch"), std::string::npos);
  EXPECT_EQ(cached("acct-other"), std::nullopt);
  EXPECT_EQ(world.index().load().value().find("acct-other"), nullptr);
}

}  // namespace
}  // namespace velmoria::auth
