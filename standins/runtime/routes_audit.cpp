// The workspace's audit posture and its audit trail, as the runtime keeps them:
//   GET  /tenants/me                                  the bearer's workspace with its posture
//   POST /admin/v1/tenants/{tenant_id}/audit-config   {"audit_get_requests": true|false|null}
//   POST /admin/v1/audit/pause/{tenant_id}            {"duration_seconds", "reason"}
//   POST /admin/v1/audit/resume/{tenant_id}           409 audit_not_paused when no pause is in force
//   GET  /admin/audit-log/{tenant_id}?limit=N         the newest N rows, oldest first
// Writes are for an admin of the bearer's own workspace. Every write leaves a row in the trail, and
// a GET of /tenants/me does too while read auditing is in force and not paused.
#include <httplib.h>

#include <chrono>

#include "core/text/time_text.h"
#include "routes_tenants.h"
#include "routes_team.h"
#include "standin.h"

namespace velmoria::standin {

namespace {

// A workspace gets an audit_posture row with its first write, so every column but the key must be
// nullable or have a default. A NULL audit_get_requests means no choice was made. audit_records
// has no key of its own; SQLite's rowid gives its order.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS audit_posture (
    tenant_id TEXT PRIMARY KEY, audit_get_requests INTEGER, paused_until TEXT, pause_reason TEXT,
    redaction_policy_version INTEGER NOT NULL DEFAULT 1);
  CREATE TABLE IF NOT EXISTS audit_records (
    tenant_id TEXT NOT NULL, ts TEXT NOT NULL, operation TEXT NOT NULL, target_path TEXT NOT NULL,
    status TEXT NOT NULL);
)sql";

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// The tier's own default for auditing reads.
bool tier_default(const std::string& tier) { return tier == "enterprise"; }

// The member defaults describe a workspace that has no stored row: no choice on read auditing, no
// pause, policy version 1.
struct Posture {
  std::optional<bool> audit_get_requests;
  std::optional<std::string> paused_until;
  std::optional<std::string> pause_reason;
  std::int64_t redaction_policy_version = 1;
};

// Reading creates no row. When the workspace has none, the step fails and the defaults of Posture
// are returned as they are.
Posture read_posture(Store& store, const std::string& tenant_id) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    Posture p;
    auto q = db.prepare(
        "SELECT audit_get_requests, paused_until, pause_reason, redaction_policy_version FROM audit_posture "
        "WHERE tenant_id = ?1");
    q.bind(1, tenant_id);
    if (q.step()) {
      // The integer column is read as text so that NULL can be told from 0: "1" becomes true,
      // other stored values false, and NULL leaves the flag unset so that the tier decides.
      if (auto flag = q.optional_text(0)) p.audit_get_requests = *flag == "1";
      p.paused_until = q.optional_text(1);
      p.pause_reason = q.optional_text(2);
      p.redaction_policy_version = q.integer(3);
    }
    return p;
  });
}

// A pause ends by the clock alone; nothing clears the row when it runs out. That is why callers
// must ask here and not test whether paused_until is set. An end equal to the present moment is
// already over, and text that does not parse counts as no pause.
bool paused_now(const Posture& p) {
  if (!p.paused_until) return false;
  auto until = text::parse_rfc3339(*p.paused_until);
  return until && *until > std::chrono::system_clock::now();
}

// Appends one row with the fixed status 'ok'. The writing handlers call it after their upsert, so
// refused requests, which return earlier, leave no row.
void record(Store& store, const std::string& tenant_id, std::string_view operation, std::string_view path) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO audit_records (tenant_id, ts, operation, target_path, status) VALUES (?1, ?2, ?3, ?4, 'ok')")
        .bind(1, tenant_id).bind(2, now_text()).bind(3, operation).bind(4, path).run();
  });
}

// The assignments text is joined straight into the SQL, so it must be a literal from this code and
// never request data. Values go through the callback, which binds from ?2 upwards because ?1 is
// the workspace.
void upsert(Store& store, const std::string& tenant_id, const std::string& assignments,
            const std::function<void(Statement&)>& bind) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // An UPDATE on a missing row would change nothing, so the row is made first. OR IGNORE keeps
    // an existing one, and the UPDATE touches just the named columns: a pause leaves the read
    // auditing choice alone.
    db.prepare("INSERT OR IGNORE INTO audit_posture (tenant_id) VALUES (?1)").bind(1, tenant_id).run();
    auto update = db.prepare("UPDATE audit_posture SET " + assignments + " WHERE tenant_id = ?1");
    update.bind(1, tenant_id);
    bind(update);
    update.run();
  });
}

bool is_admin(RouteContext& ctx, const Principal& principal, const std::string& tenant_id) {
  // A bearer that is not tied to a user has no membership to look up, so it can't be an admin.
  if (!principal.user_id) return false;
  return ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT role FROM memberships WHERE user_id = ?1 AND tenant_id = ?2 AND status = 'active'");
    q.bind(1, *principal.user_id).bind(2, tenant_id);
    return q.step() && q.text(0) == "admin";
  });
}

// The bearer must speak for an admin of the workspace named in the path.
bool refused_unless_admin(httplib::Response& res, RouteContext& ctx, const Principal& principal,
                          const std::string& tenant_id) {
  // The workspace is compared before the role, so an admin of one workspace is turned away from
  // another without a membership lookup.
  if (principal.tenant_id != tenant_id) {
    refuse(res, 403, "tenant mismatch");
    return true;
  }
  if (!is_admin(ctx, principal, tenant_id)) {
    refuse(res, 403, "admin role required");
    return true;
  }
  return false;
}

// On nullopt the refusal has already been written to the response, so a caller must return at once
// and write nothing more.
std::optional<Principal> admin_of(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                  const std::string& tenant_id) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal || refused_unless_admin(res, ctx, *principal, tenant_id)) return std::nullopt;
  return principal;
}

void tenants_me(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto tenant = ctx.store.tenant(principal->tenant_id);
  if (!tenant) return refuse(res, 404, "tenant not found");
  Posture p = read_posture(ctx.store, tenant->tenant_id);
  const std::string tier = tenant->kind;
  // A stored choice wins over the tier in both directions. An enterprise workspace with no choice
  // gives true, the same workspace with false stored gives false, and another tier with no choice
  // gives false.
  const bool effective = p.audit_get_requests.value_or(tier_default(tier));
  const bool paused = paused_now(p);
  // This runs after both lookups succeeded, so a call that ended in a refusal or a 404 is not
  // recorded as a read.
  if (effective && !paused) record(ctx.store, tenant->tenant_id, "http.get", "/tenants/me");
  Json reply{{"tenant_id", tenant->tenant_id},
                  {"label", tenant->label},
                  {"tier", tier},
                  {"audit_get_requests", p.audit_get_requests ? Json(*p.audit_get_requests) : Json(nullptr)},
                  {"audit_get_requests_effective", effective},
                  {"audit_paused", paused},
                  {"audit_paused_until", p.paused_until ? Json(*p.paused_until) : Json(nullptr)},
                  {"audit_pause_reason", p.pause_reason ? Json(*p.pause_reason) : Json(nullptr)},
                  {"audit_redaction_policy_version", p.redaction_policy_version}};
  // The personal finance desk reads the workspace's status from its identity call.
  reply["status"] = tenant->status;
  // The workspace's knowledge facts and classification (routes_tenants.cpp) share this read.
  const Json facts = tenant_facts_fields(ctx.store, *tenant);  // items() of a temporary would dangle
  // Assignment replaces a key that is already there, so a fact with the same name as a field above
  // would win over it. The teammates key is set afterwards and can't be replaced this way.
  for (const auto& [key, value] : facts.items()) reply[key] = value;
  // The caller's seat: the teammates it may use, null for all of them.
  auto teammates = principal->user_id ? seat_teammates(ctx.store, tenant->tenant_id, *principal->user_id) : std::nullopt;
  reply["teammates"] = teammates ? Json(*teammates) : Json(nullptr);
  reply_json(res, 200, reply);
}

void set_config(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant_id = ctx.params["tenant_id"];
  if (!admin_of(req, res, ctx, tenant_id)) return;
  auto body = parse_json(req.body);
  // The key must be there: null (back to the tier default) and a missing key are not the same.
  if (!body || !body->is_object() || !body->contains("audit_get_requests"))
    return refuse(res, 422, "audit_get_requests is required");
  const Json& value = (*body)["audit_get_requests"];
  if (!value.is_null() && !value.is_boolean()) return refuse(res, 422, "audit_get_requests must be a boolean or null");
  // Binding NULL returns the workspace to its tier default, since read_posture then leaves the
  // flag unset. The value refers into body, which outlives this call.
  upsert(ctx.store, tenant_id, "audit_get_requests = ?2", [&](Statement& s) {
    if (value.is_null()) s.bind_null(2);
    else s.bind(2, std::int64_t{value.get<bool>() ? 1 : 0});
  });
  record(ctx.store, tenant_id, "audit.config.set", req.path);
  reply_json(res, 200, Json{{"ok", true}});
}

void pause(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant_id = ctx.params["tenant_id"];
  if (!admin_of(req, res, ctx, tenant_id)) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) return refuse(res, 422, "body must be an object");
  // A missing key becomes JSON null here, so the type checks below refuse it just as they refuse a
  // value of the wrong type.
  const Json duration = body->value("duration_seconds", Json());
  const Json reason = body->value("reason", Json());
  // The type test comes first, so the number is read only when it is a non-negative integer: -60,
  // 90.5 and "90" all fail it. Both ends of the range are allowed, 60 seconds and 604800, which is
  // seven days.
  if (!duration.is_number_unsigned() || duration.get<std::uint64_t>() < 60 || duration.get<std::uint64_t>() > 604800)
    return refuse(res, 422, "duration_seconds must be 60 to 604800");
  if (!reason.is_string() || reason.get<std::string>().empty()) return refuse(res, 422, "reason is required");
  // The window is counted from now, so a second pause replaces the running one and does not add to
  // it. With 600 running and 60 posted, the pause ends a minute from now.
  const auto until = text::rfc3339_utc(std::chrono::system_clock::now() +
                                       std::chrono::seconds(duration.get<std::uint64_t>()));
  upsert(ctx.store, tenant_id, "paused_until = ?2, pause_reason = ?3", [&](Statement& s) {
    s.bind(2, until).bind(3, reason.get<std::string>());
  });
  record(ctx.store, tenant_id, "audit.pause", req.path);
  reply_json(res, 200, Json{{"ok", true}, {"audit_paused_until", until}});
}

void resume(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant_id = ctx.params["tenant_id"];
  if (!admin_of(req, res, ctx, tenant_id)) return;
  // A pause that has run out is answered like one that never was, although its end time is still
  // stored.
  if (!paused_now(read_posture(ctx.store, tenant_id)))
    return reply_json(res, 409, Json{{"detail", "audit is not paused"}, {"code", "audit_not_paused"}});
  // The end of the window becomes now, so the last pause stays visible.
  upsert(ctx.store, tenant_id, "paused_until = ?2", [&](Statement& s) { s.bind(2, now_text()); });
  record(ctx.store, tenant_id, "audit.resume", req.path);
  reply_json(res, 200, Json{{"ok", true}});
}

// This doesn't use admin_of because the workspace lookup sits between its two steps: an unknown
// workspace gets 404 before the tenant comparison could answer 403.
void audit_log(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant_id = ctx.params["tenant_id"];
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  if (!ctx.store.tenant(tenant_id)) return refuse(res, 404, "tenant not found");
  if (refused_unless_admin(res, ctx, *principal, tenant_id)) return;
  std::int64_t limit = 100;
  if (req.has_param("limit")) {
    // std::stoll throws both for text that is no number and for one too large for the type; either
    // ends as a 422.
    try {
      limit = std::stoll(req.get_param_value("limit"));
    } catch (...) {
      return refuse(res, 422, "limit must be a number");
    }
  }
  // The lower bound matters to the query as well: SQLite takes a negative LIMIT as no limit at
  // all.
  if (limit < 1 || limit > 10000) return refuse(res, 422, "limit must be 1 to 10000");
  ctx.store.ensure_schema(kSchema);
  Json records = ctx.store.with_db([&](SqliteDb& db) {
    // The inner query picks the newest rows and the outer one turns them round. With rows 1 to 5
    // and a limit of 2 it picks 5 and 4 and returns 4, 5. Ordering by rowid keeps rows with equal
    // time stamps in the order they were written.
    auto q = db.prepare(
        "SELECT ts, operation, target_path, status FROM (SELECT rowid AS r, * FROM audit_records WHERE tenant_id = ?1 "
        "ORDER BY rowid DESC LIMIT ?2) ORDER BY r ASC");
    q.bind(1, tenant_id).bind(2, limit);
    Json rows = Json::array();
    while (q.step())
      rows.push_back({{"ts", q.text(0)}, {"operation", q.text(1)}, {"target_path", q.text(2)}, {"status", q.text(3)}});
    return rows;
  });
  reply_json(res, 200, Json{{"tenant_id", tenant_id}, {"records", records}});
}

}  // namespace

// The name in braces is the key the handlers look up in ctx.params, so the two must be changed
// together.
void add_audit_routes(Routes& routes) {
  routes.add("GET", "/tenants/me", &tenants_me);
  routes.add("POST", "/admin/v1/tenants/{tenant_id}/audit-config", &set_config);
  routes.add("POST", "/admin/v1/audit/pause/{tenant_id}", &pause);
  routes.add("POST", "/admin/v1/audit/resume/{tenant_id}", &resume);
  routes.add("GET", "/admin/audit-log/{tenant_id}", &audit_log);
}

}  // namespace velmoria::standin
