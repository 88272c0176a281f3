/*
 * Answers the admin routes for one workspace's Linear source from a single SQLite row and pretends
 * to refresh it without calling Linear. Each admin handler first passes authorised_tenant, then
 * works on a SourceRow through load and save, which move the whole row at once. Config and
 * credential writes also go through exclusive_write, which uses an in-memory set of busy tenants
 * to answer 409 to an overlapping write. The control handler needs no bearer here: it sets a write
 * delay or a planned failure in the same row, and the admin handlers act on it later.
 */
#include "routes_linear_source.h"

#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include <httplib.h>

#include "standin.h"

namespace velmoria::standin {
namespace {

// Run before every load, save and delete, so it must stay repeatable. IF NOT EXISTS leaves an
// existing table as it is: a column added here does not reach a database file that already has the
// table. config, degrade and next_failure hold JSON as text.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS linear_sources (tenant_id TEXT PRIMARY KEY, config TEXT, api_key TEXT, "
    "key_updated_at TEXT, synced_at TEXT, issue_count INTEGER NOT NULL DEFAULT 0, degrade TEXT, "
    "hold_ms INTEGER NOT NULL DEFAULT 0, next_failure TEXT)";

// An empty optional stands for SQL NULL. The defaults are also what load gives for a tenant with
// no row.
struct SourceRow {
  std::optional<Json> config;
  std::optional<std::string> api_key, key_updated_at, synced_at;
  std::int64_t issue_count = 0;
  // The last refresh failure, kept until a refresh succeeds or the row is deleted.
  std::optional<Json> degrade;
  // Milliseconds that exclusive_write sleeps while it holds the tenant's claim; 0 means no delay.
  std::int64_t hold_ms = 0;
  // A failure planned through the control route, used up by the next refresh that finds the source
  // enabled.
  std::optional<Json> next_failure;
};

// Guards only the set below and is held just for a lookup or change, so a slow write for one
// tenant does not block the others.
std::mutex g_writes_mutex;
std::set<std::string> g_writes_in_flight;

// UTC to the second. The text takes 20 characters plus the terminator, which fits the buffer;
// gmtime_r fills a local struct, so concurrent requests share nothing.
std::string now_text() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// NULL and text that does not parse both come back empty, so callers cannot tell the two apart.
std::optional<Json> json_column(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A tenant without a row gets a default SourceRow instead of an error, so callers need no
// existence check. Column indexes start at 0 and follow the SELECT order, while bind numbers start
// at 1; change the query and the reads together.
SourceRow load(Store& store, const std::string& tenant_id) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(
        "SELECT config, api_key, key_updated_at, synced_at, issue_count, degrade, hold_ms, next_failure "
        "FROM linear_sources WHERE tenant_id = ?1");
    q.bind(1, tenant_id);
    SourceRow row;
    if (!q.step()) return row;
    row.config = json_column(q.optional_text(0));
    row.api_key = q.optional_text(1);
    row.key_updated_at = q.optional_text(2);
    row.synced_at = q.optional_text(3);
    row.issue_count = q.integer(4);
    row.degrade = json_column(q.optional_text(5));
    row.hold_ms = q.integer(6);
    row.next_failure = json_column(q.optional_text(7));
    return row;
  });
}

// Replaces the entire row, so callers load first and change only their own fields; anything left
// empty in `row` is stored as NULL.
void save(Store& store, const std::string& tenant_id, const SourceRow& row) {
  store.ensure_schema(kSchema);
  auto text = [](const std::optional<Json>& j) { return j ? std::optional<std::string>(j->dump()) : std::nullopt; };
  store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(
        "INSERT OR REPLACE INTO linear_sources (tenant_id, config, api_key, key_updated_at, synced_at, issue_count, "
        "degrade, hold_ms, next_failure) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    q.bind(1, tenant_id);
    q.bind_optional(2, text(row.config));
    q.bind_optional(3, row.api_key);
    q.bind_optional(4, row.key_updated_at);
    q.bind_optional(5, row.synced_at);
    q.bind(6, row.issue_count);
    q.bind_optional(7, text(row.degrade));
    q.bind(8, row.hold_ms);
    q.bind_optional(9, text(row.next_failure));
    q.run();
  });
}

// The bearer must speak for the workspace in the path.
std::optional<std::string> authorised_tenant(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // An empty result means the caller must return at once and leave the response alone.
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  const std::string& tenant = ctx.params["tenant"];
  if (principal->tenant_id != tenant) {
    refuse(res, 403, "bearer does not belong to this tenant");
    return std::nullopt;
  }
  return tenant;
}

// Four bullets, then the last four bytes of the key if it is longer than four: "abcdefgh" ends in
// "efgh", while "abcd" shows bullets alone, since its tail would be the whole key.
std::string masked(const std::string& key) {
  return "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2" + (key.size() > 4 ? key.substr(key.size() - 4) : std::string());
}

// Missing values are written as explicit nulls, so the reply has the same keys for every tenant.
// The key appears only in masked form; the control route adds the raw one itself.
Json status_json(const std::string& tenant_id, const SourceRow& row) {
  Json credential{{"configured", row.api_key.has_value()}};
  credential["api_key_masked"] = row.api_key ? Json(masked(*row.api_key)) : Json(nullptr);
  credential["updated_at"] = row.key_updated_at ? Json(*row.key_updated_at) : Json(nullptr);
  Json cache = Json::object();
  cache["synced_at"] = row.synced_at ? Json(*row.synced_at) : Json(nullptr);
  cache["issue_count"] = row.issue_count;
  cache["degrade"] = row.degrade ? *row.degrade : Json(nullptr);
  Json out{{"tenant_id", tenant_id}};
  out["config"] = row.config ? *row.config : Json(nullptr);
  out["credential"] = credential;
  out["cache"] = cache;
  return out;
}

// Runs a write unless another write of the same workspace is under way: then 409.
template <class F>
void exclusive_write(const std::string& tenant_id, httplib::Response& res, RouteContext& ctx, F write) {
  {
    // This scope ends before the sleep and the write, so a second request can take the mutex, find
    // the tenant already in the set and get its 409 at once instead of waiting.
    std::lock_guard lock(g_writes_mutex);
    if (!g_writes_in_flight.insert(tenant_id).second)
      return refuse(res, 409, "linear source was changed by another request");
  }
  // Read after the claim, so the delay stretches the time in which others are refused: with a hold
  // of 500, a second config or credential write arriving 200 ms later gets 409.
  std::int64_t hold = load(ctx.store, tenant_id).hold_ms;
  if (hold > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  write();
  // The claim is dropped only once the write has saved its row.
  std::lock_guard lock(g_writes_mutex);
  g_writes_in_flight.erase(tenant_id);
}

void status_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto tenant = authorised_tenant(req, res, ctx);
  if (!tenant) return;
  reply_json(res, 200, status_json(*tenant, load(ctx.store, *tenant)));
}

void config_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto tenant = authorised_tenant(req, res, ctx);
  if (!tenant) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) return refuse(res, 422, "a JSON object is required");
  // Unknown fields are refused before missing ones: {"enabled": true, "x": 1} is answered with
  // "unknown field `x`", not with the list of required fields.
  for (const auto& [key, value] : body->items())
    if (key != "enabled" && key != "team_keys" && key != "max_issues")
      return refuse(res, 422, "unknown field `" + key + "`");
  const Json& j = *body;
  // Each contains test comes before the index on the same key, and || stops at the first failure,
  // so an absent key is never indexed.
  if (!j.contains("enabled") || !j["enabled"].is_boolean() || !j.contains("team_keys") || !j["team_keys"].is_array() ||
      !j.contains("max_issues") || !j["max_issues"].is_number_integer())
    return refuse(res, 422, "enabled, team_keys and max_issues are required");
  exclusive_write(*tenant, res, ctx, [&] {
    // Loaded inside the claim and after any hold, so the stored key and cache fields are carried
    // over as they stand now, not as they were when the request arrived.
    SourceRow row = load(ctx.store, *tenant);
    row.config = Json{{"enabled", j["enabled"]}, {"team_keys", j["team_keys"]}, {"max_issues", j["max_issues"]}};
    save(ctx.store, *tenant, row);
    res.status = 204;
  });
}

void credential_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto tenant = authorised_tenant(req, res, ctx);
  if (!tenant) return;
  auto body = parse_json(req.body);
  // Size 1 together with contains means api_key is the only field, so extra fields get this same
  // 422.
  if (!body || !body->is_object() || body->size() != 1 || !body->contains("api_key") || !(*body)["api_key"].is_string())
    return refuse(res, 422, "api_key is required");
  std::string key = (*body)["api_key"].get<std::string>();
  if (key.empty()) return refuse(res, 422, "api_key must not be empty");
  exclusive_write(*tenant, res, ctx, [&] {
    SourceRow row = load(ctx.store, *tenant);
    row.api_key = key;
    row.key_updated_at = now_text();
    save(ctx.store, *tenant, row);
    res.status = 204;
  });
}

// Checks run in a fixed order: disabled, then failure, then the pretend fill. All three outcomes
// answer 200, and the caller reads the result from `ok` and `status`.
void refresh_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto tenant = authorised_tenant(req, res, ctx);
  if (!tenant) return;
  SourceRow row = load(ctx.store, *tenant);
  Json out = Json::object();
  // A tenant with no config counts as disabled. Nothing is saved here, so a planned failure stays
  // in place until the source is enabled.
  if (!row.config || !row.config->value("enabled", false)) {
    out["ok"] = false;
    out["status"] = "disabled";
    out["issue_count"] = row.issue_count;
    out["failure_reason"] = nullptr;
    return reply_json(res, 200, out);
  }
  // A planned failure wins over the missing-key failure, so tests can choose the reason even when
  // no key is stored.
  std::optional<Json> failure = row.next_failure;
  if (!failure && !row.api_key)
    failure = Json{{"failure_reason", "config_invalid"}, {"last_error", "no Linear key is stored"}};
  if (failure) {
    row.degrade = Json{{"failure_reason", failure->value("failure_reason", "unknown")},
                       {"last_error", failure->value("last_error", "refresh failed")},
                       {"at", now_text()}};
    // Cleared in the same save that records the failure, so it fires once. issue_count and
    // synced_at keep the values of the last good refresh.
    row.next_failure.reset();
    save(ctx.store, *tenant, row);
    out["ok"] = false;
    out["status"] = "failed";
    out["issue_count"] = row.issue_count;
    out["failure_reason"] = (*row.degrade)["failure_reason"];
    return reply_json(res, 200, out);
  }
  // A pretend fill: every listed team gives 12 issues (25 for "every team"), up to the limit.
  std::int64_t teams = static_cast<std::int64_t>((*row.config)["team_keys"].size());
  // With a limit of 30, two teams give 24, three give 30 because 36 is cut, and an empty list
  // gives 25.
  row.issue_count = std::min<std::int64_t>(row.config->value("max_issues", std::int64_t{200}), teams ? teams * 12 : 25);
  row.synced_at = now_text();
  row.degrade.reset();
  save(ctx.store, *tenant, row);
  out["ok"] = true;
  out["status"] = "synced";
  out["issue_count"] = row.issue_count;
  out["failure_reason"] = nullptr;
  reply_json(res, 200, out);
}

void disconnect_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto tenant = authorised_tenant(req, res, ctx);
  if (!tenant) return;
  // Needed because the DELETE would fail if no earlier call had created the table. The whole row
  // goes, including any hold and planned failure, and a tenant with no row still gets 204.
  ctx.store.ensure_schema(kSchema);
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("DELETE FROM linear_sources WHERE tenant_id = ?1");
    q.bind(1, *tenant);
    q.run();
  });
  res.status = 204;
}

}  // namespace

// The {tenant} segment must keep that name, as authorised_tenant looks it up in ctx.params.
void add_linear_source_routes(Routes& routes) {
  routes.add("GET", "/admin/linear-source/{tenant}", &status_route);
  routes.add("PUT", "/admin/linear-source/{tenant}/config", &config_route);
  routes.add("PUT", "/admin/linear-source/{tenant}/credential", &credential_route);
  routes.add("POST", "/admin/linear-source/{tenant}/refresh", &refresh_route);
  routes.add("DELETE", "/admin/linear-source/{tenant}", &disconnect_route);
}

// True means a response has been written; false means `what` or the method matched nothing here
// and `res` is untouched.
bool handle_linear_source_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res) {
  if (!what.starts_with("linear-source")) return false;
  std::string tenant = body.is_object() ? body.value("tenant_id", "") : "";
  if (what == "linear-source" && req.method == "GET") {
    // GET takes the tenant from the query string and skips the empty check below; an unknown
    // tenant is answered with nulls and zero counts.
    tenant = req.get_param_value("tenant_id");
    SourceRow row = load(store, tenant);
    Json out = status_json(tenant, row);
    out["api_key"] = row.api_key ? Json(*row.api_key) : Json(nullptr);
    {
      std::lock_guard lock(g_writes_mutex);
      out["write_in_flight"] = g_writes_in_flight.contains(tenant);
    }
    reply_json(res, 200, out);
    return true;
  }
  // A body that is not an object also ends here, because it leaves `tenant` empty; the body.value
  // calls below can therefore rely on an object.
  if (tenant.empty()) {
    refuse(res, 400, "tenant_id required");
    return true;
  }
  SourceRow row = load(store, tenant);
  if (what == "linear-source/hold" && req.method == "POST") {
    // Leaving out `ms` sets 0 and so turns the delay off. A write already sleeping keeps the value
    // it read.
    row.hold_ms = body.value("ms", std::int64_t{0});
  } else if (what == "linear-source/refresh-failure" && req.method == "POST") {
    row.next_failure = Json{{"failure_reason", body.value("failure_reason", "unknown")},
                            {"last_error", body.value("last_error", "refresh failed")}};
  } else {
    // Returns before the save, so an unmatched request changes nothing in the row.
    return false;
  }
  save(store, tenant, row);
  reply_json(res, 200, Json::object());
  return true;
}

}  // namespace velmoria::standin
