/*
 * Serves a workspace's roadmap and guard list to its bearer, and lets a control call replace
 * either one. Both values are kept as JSON text in one SQLite row per tenant, in separate columns.
 * A GET authenticates, takes the shared mutex, reads its column and falls back to a built-in
 * default when nothing is stored. The control handler takes the same mutex and writes just the
 * members present in its body, so the next GET shows them.
 */
#include "routes_engineering.h"

#include <mutex>

#include <httplib.h>

#include "standin.h"

namespace velmoria::standin {
namespace {

// Both JSON columns are nullable because a row is first inserted with the tenant alone; NULL means
// that this member was never set.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS engineering_workspaces (tenant_id TEXT PRIMARY KEY, roadmap TEXT, guards TEXT)";

std::mutex g_engineering_mutex;

// A workspace whose tracker was never connected.
Json not_configured() {
  return Json{{"items", Json::array()}, {"synced_at", nullptr}, {"degrade", nullptr}, {"truncated", false},
              {"reason", "not_configured"}};
}

// The canonical guards every workspace starts with, in run order.
Json builtin_guards() {
  return Json::array({Json{{"name", "language_detection"}, {"description", "Detects the language of each request"},
                           {"enabled", true}, {"order", 10}, {"builtin", true}},
                      Json{{"name", "pii_redaction"}, {"description", "Masks personal data before a model sees it"},
                           {"enabled", true}, {"order", 20}, {"builtin", true}},
                      Json{{"name", "audit_log_injector"}, {"description", "Writes every run to the audit log"},
                           {"enabled", false}, {"order", 30}, {"builtin", true}}});
}

// Gives nullopt both for a tenant without a row and for a NULL column, so callers apply one
// default with value_or. The column name is joined into the SQL because SQLite cannot bind
// identifiers; pass literals here, never request text.
std::optional<Json> stored(Store& store, const std::string& tenant, const char* column) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto q = db.prepare(std::string("SELECT ") + column + " FROM engineering_workspaces WHERE tenant_id = ?1");
    q.bind(1, tenant);
    if (!q.step()) return std::nullopt;
    auto text = q.optional_text(0);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  });
}

// The insert makes sure the row exists, then the update touches one column, so setting the roadmap
// leaves stored guards as they were.
void store_member(Store& store, const std::string& tenant, const char* column, const Json& value) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR IGNORE INTO engineering_workspaces (tenant_id) VALUES (?1)").bind(1, tenant).run();
    db.prepare(std::string("UPDATE engineering_workspaces SET ") + column + " = ?1 WHERE tenant_id = ?2")
        .bind(1, value.dump())
        .bind(2, tenant)
        .run();
    return 0;
  });
}

void roadmap(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  std::lock_guard lock(g_engineering_mutex);
  reply_json(res, 200, stored(ctx.store, principal->tenant_id, "roadmap").value_or(not_configured()));
}

void guards(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  std::lock_guard lock(g_engineering_mutex);
  // A stored list replaces the built-in guards as a whole; the two are not merged.
  reply_json(res, 200, Json{{"tenant_id", principal->tenant_id},
                            {"guards", stored(ctx.store, principal->tenant_id, "guards").value_or(builtin_guards())}});
}

}  // namespace

void add_engineering_routes(Routes& routes) {
  routes.add("GET", "/engineering/roadmap", &roadmap);
  routes.add("GET", "/tenants/me/guards", &guards);
}

bool handle_engineering_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                httplib::Response& res) {
  // False leaves the request unanswered, so the caller can try another handler; true means a reply
  // was written, even a refusal.
  if (what != "engineering") return false;
  const std::string tenant = body.is_object() ? body.value("tenant_id", "") : "";
  if (req.method != "POST" || tenant.empty()) {
    refuse(res, 400, "POST with tenant_id required");
    return true;
  }
  // Held across both writes, so no GET here can read between them.
  std::lock_guard lock(g_engineering_mutex);
  if (body.contains("roadmap")) store_member(store, tenant, "roadmap", body["roadmap"]);
  if (body.contains("guards")) store_member(store, tenant, "guards", body["guards"]);
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

}  // namespace velmoria::standin
