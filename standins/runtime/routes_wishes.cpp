// The wish routes of the runtime stand-in, under /admin/wishes/{tenant}: filing (the text of an
// open wish raises its demand instead of adding one), listing, reading, status changes along
// submitted → triaged → resolved, triage and the build outcome (both for administrators only).
// A seeded fix plan is attached by keyword on every read; a seeded connector named in a build wish
// comes back as already available.
#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/time_text.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// Executed on each request that gets past wish_caller, which IF NOT EXISTS makes repeatable. A
// table that already exists is left as it is, so a column added here does not reach it. seq and
// outcome are stored but left out of kColumns, so no answer carries them.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS wishes (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, tenant_id TEXT NOT NULL, "
    "author TEXT NOT NULL, raw_text TEXT NOT NULL, lane TEXT, status TEXT NOT NULL, triage_metadata TEXT, "
    "destination TEXT, watercooler_room_id TEXT, build_id TEXT, catalog_item_id TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, demand_count INTEGER NOT NULL, outcome TEXT)";
// row_json reads these by position, from 0 for id to 13 for demand_count, so a column added,
// dropped or moved here must be changed there too.
constexpr const char* kColumns =
    "id, tenant_id, author, raw_text, lane, status, triage_metadata, destination, watercooler_room_id, build_id, "
    "catalog_item_id, created_at, updated_at, demand_count";
// Inclusive lower bound on the confidence triage acts on: 0.6 is accepted, 0.59 leaves the wish
// unchanged.
constexpr double kTriageFloor = 0.6;

// One lock for every read-modify-write of the wishes table.
std::mutex g_wish_mutex;

// The views point at string literals, so they stay valid for the whole run. keyword must be lower
// case, because plan_for searches lowered text for it.
struct SeededPlan {
  std::string_view keyword, plan_id, title, block, surface, difficulty;
};
// Order decides between plans: plan_for stops at the first keyword found, so a wish naming both
// export and calendar gets the calendar plan.
constexpr std::array kPlans{
    SeededPlan{"calendar", "plan-calendar-sync", "Calendar events appear twice after a sync",
               "## Public Plan\nDe-duplicate events by their source id before they are written.", "calendar", "moderate"},
    SeededPlan{"export", "plan-export-csv", "Exports lose accented letters", "## Public Plan\nWrite exports as UTF-8.",
               "documents", "starter"}};

// slug is both the search word, hence lower case, and the source_slug answered; name is for
// display.
struct SeededConnector {
  std::string_view slug, name;
};
constexpr std::array kConnectors{SeededConnector{"slack", "Slack"}, SeededConnector{"github", "GitHub"},
                                 SeededConnector{"notion", "Notion"}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of accented UTF-8 letters can be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// Worked out from the text on each call and never stored, so an edit to kPlans also shows on
// wishes filed earlier. Null when no keyword occurs.
Json plan_for(std::string_view raw_text) {
  const std::string text = lower(raw_text);
  for (const auto& p : kPlans)
    if (text.find(p.keyword) != std::string::npos)
      return Json{{"plan_id", p.plan_id}, {"title", p.title}, {"public_plan_block", p.block}, {"surface", p.surface},
                  {"difficulty", p.difficulty}};
  return nullptr;
}

// Exactly one seeded connector named in the text; none for no match or an ambiguous one.
Json connector_for(std::string_view raw_text) {
  const std::string text = lower(raw_text);
  Json found = nullptr;
  for (const auto& c : kConnectors) {
    if (text.find(c.slug) == std::string::npos) continue;
    // A second, different slug makes the match ambiguous: "Slack to GitHub" gives null, while
    // "slack, then Slack again" still gives Slack because each slug is tested once.
    if (!found.is_null()) return nullptr;
    found = Json{{"source_slug", c.slug}, {"display_name", c.name}};
  }
  return found;
}

// Expects a statement that selected kColumns and stands on a row. Nullable columns become JSON
// null rather than an empty string, and triage_metadata goes out as the stored JSON text, not as a
// parsed object.
Json row_json(const Statement& q) {
  auto opt = [&](int column) { auto v = q.optional_text(column); return v ? Json(*v) : Json(nullptr); };
  Json wish{{"id", q.text(0)},          {"tenant_id", q.text(1)},  {"author", q.text(2)},       {"raw_text", q.text(3)},
            {"lane", opt(4)},           {"status", q.text(5)},     {"triage_metadata", opt(6)}, {"destination", opt(7)},
            {"watercooler_room_id", opt(8)}, {"build_id", opt(9)}, {"catalog_item_id", opt(10)}, {"created_at", q.text(11)},
            {"updated_at", q.text(12)}, {"demand_count", q.integer(13)}};
  wish["published_plan"] = plan_for(wish["raw_text"].get<std::string>());
  return wish;
}

// Matching on the workspace as well as the id makes a foreign id look the same as an unknown one.
// The handlers rely on this check before their updates, which name the id alone.
std::optional<Json> find_wish(SqliteDb& db, const std::string& tenant_id, const std::string& id) {
  auto q = db.prepare(fmt::format("SELECT {} FROM wishes WHERE tenant_id = ?1 AND id = ?2", kColumns));
  q.bind(1, tenant_id).bind(2, id);
  if (!q.step()) return std::nullopt;
  return row_json(q);
}

// The bearer must speak for the workspace in the path; another workspace's wishes do not exist.
std::optional<Principal> wish_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  // Answers 404 rather than 403, so a caller cannot tell whether the other workspace has wishes.
  if (principal->tenant_id != ctx.params["tenant"]) {
    refuse(res, 404, "wish not found");
    return std::nullopt;
  }
  // The table is created here, so each handler has to call wish_caller before it touches wishes.
  ctx.store.ensure_schema(kSchema);
  return principal;
}

std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  return object_body_or_refuse(req, res, 400, "a JSON object is required");
}

void submit(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = wish_caller(req, res, ctx);
  if (!caller) return;
  auto body = object_body(req, res);
  if (!body) return;
  // A missing key reads as null through operator[], so this one test covers both an absent
  // raw_text and one of the wrong type.
  if (!(*body)["raw_text"].is_string()) return refuse(res, 400, "raw_text is required");
  const std::string raw_text = (*body)["raw_text"];
  if (raw_text.find_first_not_of(" \t\r\n") == std::string::npos) return refuse(res, 400, "raw_text is empty");
  const std::string tenant = caller->tenant_id;
  // Held from the duplicate lookup to the insert. Without it, two equal filings could both find no
  // open wish and add two rows, or two new wishes could draw the same number.
  std::lock_guard lock(g_wish_mutex);
  Json wish = ctx.store.with_db([&](SqliteDb& db) {
    const std::string now = now_text();
    // Only an exact match counts: a difference in case or spacing files a separate wish. Resolved
    // wishes are skipped, so filing the same text after resolution starts a new one with a demand
    // of 1.
    auto open = db.prepare("SELECT id FROM wishes WHERE tenant_id = ?1 AND raw_text = ?2 AND status != 'resolved'");
    open.bind(1, tenant).bind(2, raw_text);
    std::string id;
    if (open.step()) {
      id = open.text(0);
      // The first filer stays the author; a repeat changes just the count and the time, so a
      // second filing takes demand_count from 1 to 2.
      db.prepare("UPDATE wishes SET demand_count = demand_count + 1, updated_at = ?1 WHERE id = ?2").bind(1, now).bind(2, id).run();
    } else {
      // The number runs across all workspaces because id is the primary key of the whole table. An
      // empty table gives 1 and wish_000001; a highest seq of 41 gives wish_000042. The padding is
      // a minimum width, so larger numbers are not cut.
      auto seq_q = db.prepare("SELECT COALESCE(MAX(seq), 0) + 1 FROM wishes");
      seq_q.step();
      const std::int64_t seq = seq_q.integer(0);
      id = fmt::format("wish_{:06d}", seq);
      db.prepare(
            "INSERT INTO wishes (id, seq, tenant_id, author, raw_text, status, created_at, updated_at, demand_count) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'submitted', ?6, ?6, 1)")
          .bind(1, id).bind(2, seq).bind(3, tenant).bind(4, "tenant:" + caller->user_id.value_or(tenant))
          .bind(5, raw_text).bind(6, now).run();
    }
    // Dereferenced without a test because the row was found or inserted just above, under the same
    // lock.
    return *find_wish(db, tenant, id);
  });
  reply_json(res, 200, Json{{"wish", wish}});
}

void list(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = wish_caller(req, res, ctx);
  if (!caller) return;
  Json out = ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(fmt::format("SELECT {} FROM wishes WHERE tenant_id = ?1 ORDER BY seq", kColumns));
    q.bind(1, caller->tenant_id);
    // Starts as an array so that a workspace without wishes answers [] and not null.
    Json rows = Json::array();
    while (q.step()) rows.push_back(row_json(q));
    return rows;
  });
  reply_json(res, 200, out);
}

void get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = wish_caller(req, res, ctx);
  if (!caller) return;
  auto wish = ctx.store.with_db([&](SqliteDb& db) { return find_wish(db, caller->tenant_id, ctx.params["wish"]); });
  if (!wish) return refuse(res, 404, "wish not found");
  reply_json(res, 200, *wish);
}

// Moves a wish one step forward. Skipping a step, going back and repeating the current status are
// all refused with 400; an unknown wish is reported as 404 first, even if the requested status is
// invalid too.
void set_status(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = wish_caller(req, res, ctx);
  if (!caller) return;
  auto body = object_body(req, res);
  if (!body) return;
  const Json status = (*body)["status"];
  std::lock_guard lock(g_wish_mutex);
  int code = 200;
  Json wish = ctx.store.with_db([&](SqliteDb& db) -> Json {
    auto current = find_wish(db, caller->tenant_id, ctx.params["wish"]);
    // The comma expression sets the captured code and returns null in one go; the refusal itself
    // is written after the block.
    if (!current) return code = 404, Json(nullptr);
    const std::string from = (*current)["status"];
    const bool allowed = status.is_string() && ((from == "submitted" && status == "triaged") ||
                                                (from == "triaged" && status == "resolved"));
    if (!allowed) return code = 400, Json(nullptr);
    // The id alone is enough here, since find_wish has already confirmed that it belongs to the
    // caller's workspace.
    db.prepare("UPDATE wishes SET status = ?1, updated_at = ?2 WHERE id = ?3")
        .bind(1, status.get<std::string>()).bind(2, now_text()).bind(3, ctx.params["wish"]).run();
    return *find_wish(db, caller->tenant_id, ctx.params["wish"]);
  });
  if (code == 404) return refuse(res, 404, "wish not found");
  if (code == 400) return refuse(res, 400, "status change not allowed");
  reply_json(res, 200, wish);
}

// Answers 200 both when the lane is taken and when it is not; needs_disambiguation and reason_code
// tell the two apart. Only an accepted verdict writes to the table.
void triage(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = wish_caller(req, res, ctx);
  if (!caller) return;
  if (!is_admin(ctx.store, *caller)) return refuse(res, 403, "only an administrator may triage");
  auto body = object_body(req, res);
  if (!body) return;
  const Json lane = (*body)["lane"];
  const Json confidence = (*body)["confidence"];
  // Optional and unchecked: any JSON value is passed through, and null stands in when it is
  // absent.
  const Json subroute = body->contains("signal_subroute") ? (*body)["signal_subroute"] : Json(nullptr);
  if (!lane.is_string() || !confidence.is_number()) return refuse(res, 400, "lane and confidence are required");
  const std::string lane_text = lane;
  const bool known = lane_text == "account" || lane_text == "signal" || lane_text == "build";
  const bool sure = confidence.get<double>() >= kTriageFloor;
  std::lock_guard lock(g_wish_mutex);
  std::optional<Json> verdict = ctx.store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto current = find_wish(db, caller->tenant_id, ctx.params["wish"]);
    if (!current) return std::nullopt;
    // Starts as the refusal verdict and is overwritten on acceptance. An unknown lane takes
    // precedence, so lane "other" with confidence 0.2 reports unknown_lane, not low_confidence.
    Json v{{"wish", *current}, {"lane", nullptr}, {"signal_subroute", nullptr}, {"routed_to", nullptr},
           {"confidence", confidence}, {"reason_code", !known ? "unknown_lane" : "low_confidence"},
           {"needs_disambiguation", true}};
    if (!known || !sure) return v;  // the wish is left as it was
    const std::string destination = lane_text == "build" ? "marketplace" : lane_text == "signal" ? "core" : "keep_local";
    Json metadata = lane_text == "signal" ? Json{{"signal_subroute", subroute}} : Json::object();
    // Only a submitted wish advances. One already triaged or resolved keeps its status, though its
    // lane, metadata and destination are replaced.
    const std::string status = (*current)["status"] == "submitted" ? "triaged" : (*current)["status"].get<std::string>();
    db.prepare("UPDATE wishes SET lane = ?1, status = ?2, triage_metadata = ?3, destination = ?4, updated_at = ?5 WHERE id = ?6")
        .bind(1, lane_text).bind(2, status).bind(3, metadata.dump()).bind(4, destination).bind(5, now_text())
        .bind(6, ctx.params["wish"]).run();
    // Read again so that the verdict carries the row as updated, not the copy taken before the
    // change.
    Json wish = *find_wish(db, caller->tenant_id, ctx.params["wish"]);
    v["wish"] = wish;
    v["lane"] = lane_text;
    v["signal_subroute"] = lane_text == "signal" ? subroute : Json(nullptr);
    v["routed_to"] = destination;
    v["reason_code"] = "accepted";
    v["needs_disambiguation"] = false;
    if (lane_text == "signal") v["published_plan"] = plan_for(wish["raw_text"].get<std::string>());
    // Null when the text names no seeded connector or more than one; the other lanes leave the key
    // out.
    if (lane_text == "build") v["already_available"] = connector_for(wish["raw_text"].get<std::string>());
    return v;
  });
  if (!verdict) return refuse(res, 404, "wish not found");
  reply_json(res, 200, *verdict);
}

void build_outcome(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = wish_caller(req, res, ctx);
  if (!caller) return;
  if (!is_admin(ctx.store, *caller)) return refuse(res, 403, "only an administrator may record a build outcome");
  auto body = object_body(req, res);
  if (!body) return;
  // actual_steps must be a whole number: 3 passes, 3.5 is refused. It has no column of its own and
  // is kept only inside the stored body.
  if (!(*body)["build_id"].is_string() || !(*body)["ok"].is_boolean() || !(*body)["actual_steps"].is_number_integer())
    return refuse(res, 400, "build_id, ok and actual_steps are required");
  std::lock_guard lock(g_wish_mutex);
  auto wish = ctx.store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    if (!find_wish(db, caller->tenant_id, ctx.params["wish"])) return std::nullopt;
    const bool ok = (*body)["ok"];
    // Success resolves the wish from whatever status it had, without the step order set_status
    // enforces. A failure records the build and leaves the status alone. Both statements number
    // their parameters alike, so one chain of binds serves either.
    db.prepare(ok ? "UPDATE wishes SET build_id = ?1, outcome = ?2, status = 'resolved', updated_at = ?3 WHERE id = ?4"
                  : "UPDATE wishes SET build_id = ?1, outcome = ?2, updated_at = ?3 WHERE id = ?4")
        .bind(1, (*body)["build_id"].get<std::string>()).bind(2, body->dump()).bind(3, now_text())
        .bind(4, ctx.params["wish"]).run();
    return find_wish(db, caller->tenant_id, ctx.params["wish"]);
  });
  if (!wish) return refuse(res, 404, "wish not found");
  reply_json(res, 200, *wish);
}

}  // namespace

// Looks the role up on each call, so a changed membership counts from the next request. A
// principal without a user id, or with a membership that is not active, is no administrator.
bool is_admin(Store& store, const Principal& principal) {
  if (!principal.user_id) return false;
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT role FROM memberships WHERE user_id = ?1 AND tenant_id = ?2 AND status = 'active'");
    q.bind(1, *principal.user_id).bind(2, principal.tenant_id);
    return q.step() && q.text(0) == "admin";
  });
}

// The handlers read the path through ctx.params["tenant"] and ctx.params["wish"], so the names in
// braces must stay in step with them.
void add_wish_routes(Routes& routes) {
  routes.add("POST", "/admin/wishes/{tenant}", &submit);
  routes.add("GET", "/admin/wishes/{tenant}", &list);
  routes.add("GET", "/admin/wishes/{tenant}/{wish}", &get);
  routes.add("PATCH", "/admin/wishes/{tenant}/{wish}/status", &set_status);
  routes.add("POST", "/admin/wishes/{tenant}/{wish}/triage", &triage);
  routes.add("PATCH", "/admin/wishes/{tenant}/{wish}/build-outcome", &build_outcome);
}

}  // namespace velmoria::standin
