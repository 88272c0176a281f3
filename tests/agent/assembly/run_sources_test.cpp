// The member's memory of a run without the tenant's bearer: a missing bearer and a keychain that
// cannot be read each say so in the runtime client's own sentence, and neither reaches the runtime.
#include "commands/agent/agent_run_sources.h"

#include <gtest/gtest.h>

#include "agent/loop/memory_provider.h"
#include "auth/keyring.h"
#include "auth/services.h"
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
    IpcError expected;
  };
  // With the keyring readable (nothing stored) the call goes on and stops at the missing bearer;
  // with a locked keyring it never gets that far.
  const Case cases[] = {
      {"nothing stored", std::nullopt, IpcError::scope_access()},
      {"keyring locked", auth::BackendCode::NeedsUnlock,
       IpcError::runtime("The local memory credential could not be read.")},
  };
  for (const auto& c : cases) {
    secrets->fail_everything(c.keyring_failure);
    int authorizer_calls = 0;
    const auto sources = company_sources(context, std::make_shared<runtime::MemoryTokenStore>(), "acme",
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

}  // namespace
}  // namespace velmoria::commands
