// The world a tenant or scope test runs in: a runtime stand-in on loopback, a context whose folders
// and runtime URL point at a temporary folder and the stand-in, the in-memory keyring, and a tenants
// index of its own, all installed as the process's services for the test's duration.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "audit/audit_store.h"
#include "auth/active_tenant.h"
#include "auth/keyring.h"
#include "auth/scope_bridge.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "core/context.h"
#include "core/pools.h"
#include <gtest/gtest.h>
#include "core/text/base64.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/ipc_error.h"
#include "standins/runtime/routes_tenants.h"
#include "standins/runtime/standin.h"
#include "support/temp_dir.h"

namespace velmoria::testing {

// An identity-provider access token as the runtime reads it (claims only; the stand-in does not
// check the identity provider's signature).
inline std::string identity_token(const std::string& user_id, const std::string& org_id, std::int64_t exp) {
  auto part = [](const Json& j) { return text::base64url_encode(j.dump(), text::Base64Padding::without); };
  Json claims{{"sub", user_id}, {"exp", exp}, {"sid", "session_1"}};
  if (!org_id.empty()) claims["org_id"] = org_id;
  return part(Json{{"alg", "RS256"}}) + "." + part(claims) + ".c2ln";
}

// Key order does not matter when comparing stored payloads.
inline nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

inline std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class ScopeWorld {
 public:
  TempDir dir{"scope-world"};
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context{env, clock};
  std::shared_ptr<auth::MemorySecretStore> secrets = std::make_shared<auth::MemorySecretStore>();
  std::shared_ptr<auth::TenantsIndex> index = auth::TenantsIndex::in_folder(dir / "app", clock);
  std::unique_ptr<standin::RuntimeStandin> runtime;
  const standin::Seed& seed() const { return runtime->seed(); }

  ScopeWorld() {
    runtime = std::move(standin::RuntimeStandin::start()).value();
    env->set("HOME", dir.path().string());
    env->set("XDG_DATA_HOME", (dir / "data").string());
    env->set("VELMORIA_RUNTIME_URL", runtime->base_url());
    auth::install_sign_in_services(auth::SignInServices{&context, secrets, nullptr, nullptr});
    auth::install_tenants_index(index);
  }
  ~ScopeWorld() {
    auth::install_tenants_index(nullptr);
    auth::install_sign_in_services({});  // nothing may reach this world's context once it is gone
  }

  auth::Keyring keyring() const { return auth::Keyring(secrets); }
  auth::ScopeDeps deps() const { return auth::ScopeDeps{&context, keyring(), index}; }

  std::optional<std::string> bearer(const std::string& tenant_id) const {
    auto read = auth::get_token(keyring(), tenant_id);
    return read ? *read : std::nullopt;
  }
  void store_bearer(const std::string& tenant_id, const std::string& token) const {
    ASSERT_TRUE(auth::store_token(keyring(), *index, tenant_id, auth::LabelUpdate::keep_existing(tenant_id), token));
  }
  std::string mint(const std::string& tenant_id, const std::string& role, std::int64_t ttl) {
    return standin::mint_scope_bearer(runtime->store(), tenant_id, seed().user_id, role, ttl);
  }
  // The seeded member's identity token for an organisation.
  std::string token_for(const std::string& org_id) const { return identity_token(seed().user_id, org_id, unix_now() + 3600); }
  // The seeded member's session in an organisation, good for an hour.
  auth::SessionRecord org_session(const std::string& org_id) const {
    auth::SessionRecord record;
    record.access_token = token_for(org_id);
    record.refresh_token = "refresh";
    record.user_id = seed().user_id;
    record.email = seed().email;
    record.organization_id = org_id;
    record.expires_at = static_cast<std::uint64_t>(unix_now() + 3600);
    return record;
  }

  // The scope-bridge instrumentation rows written so far: their payloads in order.
  std::vector<Json> scope_bridge_rows() const {
    std::vector<Json> out;
    auto path = audit::audit_db_path(context);
    if (!path) return out;
    auto store = audit::AuditStore::open(*path);
    if (!store) return out;
    auto rows = store->list_raw();
    if (!rows) return out;
    for (const auto& row : *rows)
      if (row.source_workflow == "scope_bridge") out.push_back(row.payload);
    return out;
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& row : scope_bridge_rows()) out.push_back(row.value("stage", ""));
    return out;
  }
};

// Runs an Async body on the pools and waits for its answer.
template <class R>
R await(Async<R> pending, Pools& pools) {
  std::promise<R> promise;
  auto future = promise.get_future();
  std::move(pending).start(pools, [&promise](R result) { promise.set_value(std::move(result)); });
  return future.get();
}

// A command test over a ScopeWorld: the active tenant as the commands receive it, and pools to run
// their bodies on.
class ScopeCommandTest : public ::testing::Test {
 protected:
  ~ScopeCommandTest() override {
    pools.tasks.shutdown();
    pools.blocking.shutdown();
  }

  template <class R>
  R run(Async<R> pending) { return await(std::move(pending), pools); }
  // The refusal's text, or "<succeeded>".
  template <class T>
  std::string error_of(Async<Expected<T, IpcError>> pending) {
    auto result = run(std::move(pending));
    return result ? std::string("<succeeded>") : result.error().display();
  }

  ScopeWorld world;
  Pools pools{2, 4};
  auth::ActiveTenant active{world.index};
  State<auth::ActiveTenant> state{active};
};

}  // namespace velmoria::testing
