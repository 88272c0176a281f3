// The member's memory of a run without the tenant's bearer: a missing bearer and a keychain that
// cannot be read each say so in the runtime client's own sentence, and neither reaches the runtime.
#include "commands/agent/agent_run_sources.h"

#include <gtest/gtest.h>

#include "agent/loop/memory_provider.h"
#include "auth/keyring.h"
#include "auth/personal_plane.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::commands {
namespace {

TEST(RunSources, MemoryWithoutABearerNamesWhyInTheRuntimeClientsWords) {
  testing::TempDir home("velmoria-run-sources");
  const Context context(testing::home_environment(home.path()), std::make_shared<FakeClock>());
  // The memory read asks the process-wide sign-in services for the member; this test runs alone.
  auth::install_sign_in_services(auth::SignInServices{&context, std::make_shared<auth::MemorySecretStore>(), nullptr, nullptr});
  struct Case {
    const char* name;
    std::optional<runtime::TokenStoreError> keychain_failure;
    std::string sentence;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, "active tenant velmoria-dev has no token in keychain (was it deleted?)"},
      {"the keychain fails", runtime::TokenStoreError{"secret service locked"}, "keychain access failed"},
  };
  for (const auto& c : cases) {
    auto tokens = std::make_shared<runtime::MemoryTokenStore>();
    if (c.keychain_failure) tokens->fail_with(c.keychain_failure);
    const auto memory = memory_grounding(context, tokens, router_invoke::RunAuthorizer([] {
                                           return std::optional<std::string>();
                                         }),
                                         std::string("acct-work"));
    auto read = memory.reads("velmoria-dev", "where is the launch", 3)->first_read();
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().sentence, c.sentence) << c.name;
    EXPECT_EQ(read.error().reason, agent::SkipReason::credential_missing) << c.name;
    EXPECT_FALSE(read.error().http_status) << c.name;
  }
}

TEST(RunSources, CompanySourcesStopBeforeAnyRequestWhenTheKeyringCannotSayWhetherACredentialIsStored) {
  testing::TempDir home("velmoria-run-sources");
  const Context context(testing::home_environment(home.path()), std::make_shared<FakeClock>());
  auto secrets = std::make_shared<auth::MemorySecretStore>();
  auth::install_sign_in_services(auth::SignInServices{&context, secrets, nullptr, nullptr});
  struct Case {
    const char* name;
    std::optional<auth::BackendCode> keyring_failure;
    std::optional<runtime::TokenStoreError> bearer_failure;
    IpcError expected;
  };
  // With the keyring readable (nothing stored) the call goes on and stops at the missing bearer,
  // which asks for a new sign-in; a bearer that cannot be read asks for another try instead; with a
  // locked keyring it never gets that far.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt,
       IpcError::runtime("scope_bearer_reconnect_required: this workspace needs a new sign-in")},
      {"bearer unreadable", std::nullopt, runtime::TokenStoreError{"secret service locked"},
       IpcError::runtime("scope_bearer_unreadable: Couldn't read the sign-in saved on this device. Try again, and "
                         "restart Velmoria if it keeps happening.")},
      {"keyring locked", auth::BackendCode::NeedsUnlock, std::nullopt,
       IpcError::runtime("The local memory credential could not be read.")},
  };
  for (const auto& c : cases) {
    secrets->fail_everything(c.keyring_failure);
    int authorizer_calls = 0;
    auto tokens = std::make_shared<runtime::MemoryTokenStore>();
    if (c.bearer_failure) tokens->fail_with(c.bearer_failure);
    const auto sources = company_sources(context, tokens, "acme",
                                         std::string("acct-work"), router_invoke::RunAuthorizer([&] {
                                           ++authorizer_calls;
                                           return std::optional<std::string>();
                                         }));
    auto read = sources.fetch(sources, "where is the launch", 3, agent::GroundingLease{});
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.expected) << c.name << ": " << read.error().display();
    EXPECT_EQ(authorizer_calls, c.keyring_failure ? 0 : 1) << c.name;
  }
  secrets->fail_everything(std::nullopt);
}

// A base URL that cannot be had ends a company-sources call right after the credential read: the
// authorizer is not asked and no bearer is read, so its error is the one the member sees.
TEST(RunSources, CompanySourcesWithoutABaseUrlEndBeforeTheAuthorizerAndTheBearer) {
  testing::TempDir home("velmoria-run-sources");
  auto env = testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", "http://runtime.example");
  const Context context(env, std::make_shared<FakeClock>());
  auth::install_sign_in_services(auth::SignInServices{&context, std::make_shared<auth::MemorySecretStore>(), nullptr, nullptr});
  int authorizer_calls = 0;
  auto tokens = std::make_shared<runtime::MemoryTokenStore>();  // no bearer: that error would come first today
  const auto sources = company_sources(context, tokens, "acme", std::string("acct-work"),
                                       router_invoke::RunAuthorizer([&] {
                                         ++authorizer_calls;
                                         return std::optional<std::string>();
                                       }));
  auto read = sources.fetch(sources, "where is the launch", 3, agent::GroundingLease{});
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().display().starts_with("runtime error: insecure runtime transport: ")) << read.error().display();
  EXPECT_EQ(authorizer_calls, 0);
}

// The personal layer a memory-grounded run reports: a cached credential is held; without one the
// tenants index alone says whether one is required, and an index that cannot say leaves it unknown
// (a stored personal session does not stand in for the index, and a keyring that cannot be read
// counts as holding nothing).
TEST(RunSources, MemoryCredentialIsTheCachedOneElseWhatTheIndexRequires) {
  testing::TempDir home("velmoria-run-sources");
  const Context context(testing::home_environment(home.path()), std::make_shared<FakeClock>());
  auto secrets = std::make_shared<auth::MemorySecretStore>();
  auth::install_sign_in_services(auth::SignInServices{&context, secrets, nullptr, nullptr});
  const std::filesystem::path index_dir = home.path() / "index";
  auth::install_tenants_index(std::make_shared<auth::TenantsIndex>(
      [index_dir]() -> Expected<std::filesystem::path, IoError> { return index_dir; },
      std::make_shared<FakeClock>()));
  using Credential = agent::MemoryGrounding::Credential;
  struct Case {
    const char* tenant;
    std::optional<bool> indexed;  // the row's requires_personal_credential; none: no row
    bool stored;                  // a credential cached for the tenant
    bool session;                 // a personal session stored for the tenant
    bool keyring_locked;
    Credential expected;
  };
  const Case cases[] = {
      {"held", true, true, false, false, Credential::held},
      {"required", true, false, false, false, Credential::required_missing},
      {"not-required", false, false, false, false, Credential::not_required},
      {"unlisted", std::nullopt, false, false, false, Credential::unknown},
      {"unlisted-with-session", std::nullopt, false, true, false, Credential::unknown},
      {"locked-keyring", true, true, false, true, Credential::required_missing},
  };
  for (const auto& c : cases) {
    if (c.indexed) {
      ASSERT_TRUE(auth::tenants_index()->upsert_inner(c.tenant, auth::LabelUpdate::replace("Brain"), false)) << c.tenant;
      ASSERT_TRUE(auth::tenants_index()->set_requires_personal_credential(c.tenant, c.indexed)) << c.tenant;
    }
    if (c.stored) {
      ASSERT_TRUE(auth::store_personal_credential(c.tenant, "sealing-key")) << c.tenant;
    }
    if (c.session) {
      ASSERT_TRUE(auth::store_personal_session(c.tenant, auth::PersonalSessionRecord{"a", "r", 1, "u", ""})) << c.tenant;
    }
    if (c.keyring_locked) secrets->fail_everything(auth::BackendCode::NeedsUnlock);
    const auto memory = memory_grounding(context, std::make_shared<runtime::MemoryTokenStore>(),
                                         router_invoke::RunAuthorizer([] { return std::optional<std::string>(); }),
                                         std::nullopt);
    EXPECT_EQ(memory.credential(c.tenant), c.expected) << c.tenant;
    secrets->fail_everything(std::nullopt);
  }
  auth::install_tenants_index(nullptr);
}

}  // namespace
}  // namespace velmoria::commands
