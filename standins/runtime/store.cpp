/*
 * Keeps the organisation, members, tenants and bearers in SQLite and issues the bearers requests
 * are checked against. Construction opens the database, creates the tables and then seeds or
 * reloads the development bearer. After that, one mutex guards each access to the database. It is
 * not recursive, so a method that builds on another calls it before taking the lock, and a
 * with_db() body must not call back into the store.
 */
#include "store.h"

#include <openssl/rand.h>

#include "core/text/hex.h"

namespace velmoria::standin {

namespace {
// A folder that already exists is fine; one that cannot be created throws out of the Store
// constructor.
std::string database_path(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return ":memory:";
  std::filesystem::create_directories(*data_dir);
  return (*data_dir / "runtime.db").string();
}
}  // namespace

std::string random_token(std::string_view prefix) {
  unsigned char bytes[32];
  // RAND_bytes reports success with 1 only; any other result leaves the buffer unusable for a
  // token. The 32 bytes become 64 hex digits, so a "dev_" token is 68 characters long.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return std::string(prefix) + text::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// The tables must exist before seeding, which starts by querying bearers.
Store::Store(const std::optional<std::filesystem::path>& data_dir) : db_(database_path(data_dir)) {
  create_core_tables();
  seed_if_new();
}

// Runs at each start, so every statement has to leave existing tables and rows alone. A changed
// column here does not reach a database that already has the table.
void Store::create_core_tables() {
  db_.exec(R"sql(
    CREATE TABLE IF NOT EXISTS organisations (org_id TEXT PRIMARY KEY, name TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS members (
      user_id TEXT PRIMARY KEY, org_id TEXT NOT NULL, email TEXT NOT NULL, name TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS tenants (
      tenant_id TEXT PRIMARY KEY, org_id TEXT, label TEXT NOT NULL, kind TEXT NOT NULL,
      status TEXT NOT NULL DEFAULT 'active');
    CREATE TABLE IF NOT EXISTS memberships (
      user_id TEXT NOT NULL, tenant_id TEXT NOT NULL, role TEXT NOT NULL, status TEXT NOT NULL,
      PRIMARY KEY (user_id, tenant_id));
    CREATE TABLE IF NOT EXISTS bearers (
      token TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, user_id TEXT, revoked INTEGER NOT NULL DEFAULT 0);
  )sql");
}

void Store::seed_if_new() {
  std::lock_guard lock(mutex_);
  // The seeded member's bearer marks a database as seeded. mint_bearer() can add more for the same
  // pair, so the lowest rowid is taken to return the same one after each restart.
  auto existing = db_.prepare("SELECT token FROM bearers WHERE tenant_id = ?1 AND user_id = ?2 ORDER BY rowid LIMIT 1");
  existing.bind(1, seed_.tenant_id).bind(2, seed_.user_id);
  if (existing.step()) {
    seed_.bearer = existing.text(0);
    return;
  }
  seed_.bearer = random_token("dev_");
  // One transaction, so the bearer that marks the database as seeded is never stored without the
  // rows it refers to.
  db_.exec("BEGIN");
  db_.prepare("INSERT OR IGNORE INTO organisations (org_id, name) VALUES (?1, ?2)")
      .bind(1, seed_.org_id).bind(2, seed_.org_name).run();
  db_.prepare("INSERT OR IGNORE INTO members (user_id, org_id, email, name) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, seed_.user_id).bind(2, seed_.org_id).bind(3, seed_.email).bind(4, seed_.member_name).run();
  db_.prepare("INSERT OR IGNORE INTO tenants (tenant_id, org_id, label, kind, status) VALUES (?1, ?2, ?3, 'team', 'active')")
      .bind(1, seed_.tenant_id).bind(2, seed_.org_id).bind(3, seed_.tenant_label).run();
  db_.prepare("INSERT OR IGNORE INTO memberships (user_id, tenant_id, role, status) VALUES (?1, ?2, 'admin', 'active')")
      .bind(1, seed_.user_id).bind(2, seed_.tenant_id).run();
  db_.prepare("INSERT INTO bearers (token, tenant_id, user_id) VALUES (?1, ?2, ?3)")
      .bind(1, seed_.bearer).bind(2, seed_.tenant_id).bind(3, seed_.user_id).run();
  db_.exec("COMMIT");
}

void Store::ensure_schema(const std::string& sql) {
  std::lock_guard lock(mutex_);
  db_.exec(sql);
}

// A revoked token is returned with its flag set, while none means the token was never issued;
// authenticate() words its refusal by that difference.
std::optional<Principal> Store::principal(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto q = db_.prepare("SELECT tenant_id, user_id, revoked FROM bearers WHERE token = ?1");
  q.bind(1, token);
  if (!q.step()) return std::nullopt;
  return Principal{token, q.text(0), q.optional_text(1), q.integer(2) != 0};
}

std::optional<TenantRecord> Store::tenant(const std::string& tenant_id) {
  std::lock_guard lock(mutex_);
  auto q = db_.prepare("SELECT tenant_id, org_id, label, kind, status FROM tenants WHERE tenant_id = ?1");
  q.bind(1, tenant_id);
  if (!q.step()) return std::nullopt;
  return TenantRecord{q.text(0), q.optional_text(1), q.text(2), q.text(3), q.text(4)};
}

// An existing tenant keeps its label, kind and status, even when the arguments differ. For a new
// one, an empty label becomes the id: "acme" alone gives a team tenant labelled "acme".
void Store::ensure_tenant(const std::string& tenant_id, const std::string& label, const std::string& kind) {
  std::lock_guard lock(mutex_);
  db_.prepare("INSERT OR IGNORE INTO tenants (tenant_id, org_id, label, kind, status) VALUES (?1, ?2, ?3, ?4, 'active')")
      .bind(1, tenant_id).bind(2, seed_.org_id).bind(3, label.empty() ? tenant_id : label).bind(4, kind).run();
}

void Store::set_tenant_status(const std::string& tenant_id, const std::string& status) {
  // Called before the lock is taken, since it locks the same mutex. It makes the update below find
  // a row even for a tenant not seen before.
  ensure_tenant(tenant_id);
  std::lock_guard lock(mutex_);
  db_.prepare("UPDATE tenants SET status = ?2 WHERE tenant_id = ?1").bind(1, tenant_id).bind(2, status).run();
}

std::string Store::mint_bearer(const std::string& tenant_id, const std::optional<std::string>& user_id) {
  ensure_tenant(tenant_id);
  std::string token = random_token("rt_");
  std::lock_guard lock(mutex_);
  db_.prepare("INSERT INTO bearers (token, tenant_id, user_id) VALUES (?1, ?2, ?3)")
      .bind(1, token).bind(2, tenant_id).bind_optional(3, user_id).run();
  return token;
}

// The row is marked, not deleted, so principal() can still tell a revoked token from an unknown
// one. An unknown token changes nothing and raises no error.
void Store::revoke_bearer(const std::string& token) {
  std::lock_guard lock(mutex_);
  db_.prepare("UPDATE bearers SET revoked = 1 WHERE token = ?1").bind(1, token).run();
}

}  // namespace velmoria::standin
