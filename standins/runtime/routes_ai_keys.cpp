// GET /byok: the bearer's workspace's key accounts per provider; POST
// /byok/{provider}/accounts/{account_id}/reveal: one account's key. Kept in SQLite.
#include "routes_ai_keys.h"

#include <httplib.h>

#include "standin.h"

namespace velmoria::standin {
namespace {

constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS byok_accounts (tenant_id TEXT NOT NULL, provider TEXT NOT NULL, account_id TEXT NOT NULL,
    api_key TEXT NOT NULL, is_default INTEGER NOT NULL, position INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, provider, account_id));
  CREATE TABLE IF NOT EXISTS byok_defaults (tenant_id TEXT NOT NULL, provider TEXT NOT NULL, account_id TEXT,
    PRIMARY KEY (tenant_id, provider));
)sql";

void status_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  ctx.store.ensure_schema(kSchema);
  Json providers = Json::object();
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(
        "SELECT provider, account_id, is_default FROM byok_accounts WHERE tenant_id = ?1 ORDER BY provider, position");
    q.bind(1, principal->tenant_id);
    while (q.step()) {
      Json& entry = providers[q.text(0)];
      if (!entry.contains("accounts")) entry = Json{{"accounts", Json::array()}, {"default_account_id", nullptr}};
      entry["accounts"].push_back(Json{{"id", q.text(1)}, {"is_default", q.text(2) == "1"}});
    }
    auto d = db.prepare("SELECT provider, account_id FROM byok_defaults WHERE tenant_id = ?1");
    d.bind(1, principal->tenant_id);
    while (d.step())
      if (providers.contains(d.text(0))) providers[d.text(0)]["default_account_id"] = d.optional_text(1) ? Json(*d.optional_text(1)) : Json(nullptr);
  });
  reply_json(res, 200, Json{{"providers", providers}});
}

void reveal_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  ctx.store.ensure_schema(kSchema);
  auto key = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT api_key FROM byok_accounts WHERE tenant_id = ?1 AND provider = ?2 AND account_id = ?3");
    q.bind(1, principal->tenant_id).bind(2, ctx.params["provider"]).bind(3, ctx.params["account_id"]);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  });
  if (!key) return refuse(res, 404, "byok account not found");
  reply_json(res, 200, Json{{"api_key", *key}});
}

}  // namespace

void add_byok_account(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::string& account_id, const std::string& api_key, bool is_default) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare(
          "INSERT INTO byok_accounts (tenant_id, provider, account_id, api_key, is_default, position) VALUES "
          "(?1, ?2, ?3, ?4, ?5, (SELECT COUNT(*) FROM byok_accounts)) ON CONFLICT (tenant_id, provider, account_id) "
          "DO UPDATE SET api_key = excluded.api_key, is_default = excluded.is_default")
        .bind(1, tenant_id)
        .bind(2, provider)
        .bind(3, account_id)
        .bind(4, api_key)
        .bind(5, std::int64_t{is_default ? 1 : 0})
        .run();
  });
}

void set_byok_default(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::optional<std::string>& account_id) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO byok_defaults (tenant_id, provider, account_id) VALUES (?1, ?2, ?3)")
        .bind(1, tenant_id)
        .bind(2, provider)
        .bind_optional(3, account_id)
        .run();
  });
}

void add_ai_key_routes(Routes& routes) {
  routes.add("GET", "/byok", &status_route);
  routes.add("POST", "/byok/{provider}/accounts/{account_id}/reveal", &reveal_route);
}

}  // namespace velmoria::standin
