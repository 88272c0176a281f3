// The stand-in's records, kept in SQLite (runtime.db in the data folder, or in memory) so that a
// write is read back, also across restarts with the same --data folder. The core tables hold the
// organisation, its members, the workspaces (tenants) and the bearers the stand-in has issued; each
// desk adds its own tables from its route file with ensure_schema().
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sqlite.h"

namespace velmoria::standin {

// The development organisation every fresh database starts with.
struct Seed {
  std::string org_id = "org_01VELMORIADEV";
  std::string org_name = "Velmoria Development";
  std::string user_id = "user_01VELMORIADEV";
  std::string email = "dev@velmoria.test";
  std::string member_name = "Dev Member";
  std::string tenant_id = "velmoria-dev";
  std::string tenant_label = "Velmoria Development";
  std::string bearer;  // issued on first start, kept in the database
};

struct TenantRecord {
  std::string tenant_id;
  std::optional<std::string> org_id;
  std::string label;
  std::string kind;    // "team" or "personal"
  std::string status;  // "active", "suspended", "deleted", ...
};

// Who a bearer speaks for.
struct Principal {
  std::string token;
  std::string tenant_id;
  std::optional<std::string> user_id;
  bool revoked = false;
};

class Store {
 public:
  // Opens (creating) runtime.db in `data_dir`, or an in-memory database without one; seeds it when new.
  explicit Store(const std::optional<std::filesystem::path>& data_dir);

  const Seed& seed() const { return seed_; }

  // Runs `body` with the database under the store's lock; desks use it for their own tables.
  template <class F>
  auto with_db(F&& body) {
    std::lock_guard lock(mutex_);
    return body(db_);
  }
  // Creates a desk's tables ("CREATE TABLE IF NOT EXISTS ...").
  void ensure_schema(const std::string& sql);

  std::optional<Principal> principal(const std::string& token);
  std::optional<TenantRecord> tenant(const std::string& tenant_id);
  // Creates the tenant when it does not exist (a team workspace of the seeded organisation).
  void ensure_tenant(const std::string& tenant_id, const std::string& label = {}, const std::string& kind = "team");
  void set_tenant_status(const std::string& tenant_id, const std::string& status);
  // Issues a new bearer for the tenant (creating the tenant when needed).
  std::string mint_bearer(const std::string& tenant_id, const std::optional<std::string>& user_id = {});
  void revoke_bearer(const std::string& token);

 private:
  void create_core_tables();
  void seed_if_new();

  std::mutex mutex_;
  SqliteDb db_;
  Seed seed_;
};

// 32 random bytes as hex, from the OpenSSL generator.
std::string random_token(std::string_view prefix);

}  // namespace velmoria::standin
