// The sales backend's read road: the workspace bearer and the base URL resolved afresh for every
// read, and a read that cannot have its bearer failing with a sentence that names the workspace
// before the request is even built.
#include "commands/crm/crm_backend.h"

#include <gtest/gtest.h>

#include "auth/keyring.h"
#include "auth/services.h"
#include "runtime/token_store.h"
#include "core/pools.h"
#include "router_invoke/attempt.h"

namespace velmoria::commands::crm {
namespace {

class CrmBackendRead : public ::testing::Test {
 protected:
  CrmBackendRead() {
    env_->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:9/");
    auth::install_sign_in_services(auth::SignInServices{&context_, secrets_, nullptr, nullptr});
  }
  ~CrmBackendRead() override {
    auth::install_sign_in_services({});
    pools_.tasks.shutdown();
    pools_.blocking.shutdown();
  }

  RuntimeCrmBackend backend() const {
    // Reads reach neither the authorizer nor the member's subscriptions.
    router_invoke::OwnSubscriptionServices services{router_invoke::AttemptServices{context_, drivers_}, {}, {}, {}};
    return RuntimeCrmBackend(app_, "acme-ws", std::nullopt,
                             router_invoke::RunAuthorizer([]() -> std::optional<std::string> { return std::nullopt; }),
                             std::move(services), nullptr, false);
  }
  // Reads once; the builder records what it was given.
  Expected<std::string, IpcError> read() {
    return backend().read([this](const std::string& base, const std::string& bearer) -> Expected<std::string, IpcError> {
      calls_.emplace_back(base, bearer);
      return std::string("answer");
    });
  }

  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  Context context_{env_, std::make_shared<SystemClock>()};
  std::shared_ptr<auth::MemorySecretStore> secrets_ = std::make_shared<auth::MemorySecretStore>();
  router_invoke::DriverTable drivers_;
  Pools pools_{1, 1};
  AppHandle app_{context_, pools_, nullptr};
  std::vector<std::pair<std::string, std::string>> calls_;
};

TEST_F(CrmBackendRead, AMissingBearerNamesTheWorkspaceAndBuildsNothing) {
  auto missing = read();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "runtime error: active tenant acme-ws has no token in keychain (was it deleted?)");
  EXPECT_TRUE(calls_.empty());

  secrets_->refuse_reads(auth::tagged_service(auth::kBearerService), "acme-ws", auth::BackendCode::NoService);
  auto unreadable = read();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().display(), "runtime error: " + std::string(runtime::kKeyringUnavailable))
      << "no keyring at all is the keyring's one sentence";
  EXPECT_TRUE(calls_.empty());
}

TEST_F(CrmBackendRead, TheBuilderGetsTheBaseWithoutItsSlashAndTheBearer) {
  ASSERT_TRUE(secrets_->write(auth::tagged_service(auth::kBearerService), "acme-ws", "bearer-1"));
  auto answer = read();
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(*answer, "answer");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], (std::pair<std::string, std::string>{"http://127.0.0.1:9", "bearer-1"}));
}

}  // namespace
}  // namespace velmoria::commands::crm
