/*
 * Plays the server side of Home over one JSON document per workspace, which holds its attention
 * rows, approvals, activity, KPI setup, priorities and layouts. Reads take a copy through
 * snapshot; writes go through update, whose callback edits a loaded copy under one mutex and
 * returns whether to save it. Handlers check the caller, then the input, note any failure inside
 * the callback and write the reply once the lock is released. A workspace with no stored row is
 * given a document built in code, which reaches the table only with its first saved change. The
 * control route reads and overwrites members of the same document, so tests can set up any state
 * the routes then show.
 */
#include "routes_home.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "routes_personal.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS home_workspaces (tenant_id TEXT PRIMARY KEY, doc TEXT NOT NULL)";
constexpr std::string_view kContract = "home.command-center.v1";
// Both the largest activity page a client may ask for and the size used when it asks for none.
constexpr std::size_t kMaxPage = 25;
constexpr std::size_t kDefaultGoalCap = 20;

// One lock for every read-modify-write of a Home document.
std::mutex g_home_mutex;

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// Cursors are opaque to the client: "hc_" and the entry's sequence number, zero-padded.
std::string cursor_of(std::int64_t seq) { return fmt::format("hc_{:010d}", seq); }
std::optional<std::int64_t> seq_of(std::string_view cursor) {
  // Thirteen characters are the three of "hc_" plus ten digits, so cursor_of(7) gives
  // "hc_0000000007" and comes back as 7. The fixed length also bounds the value at 9,999,999,999,
  // so the sum below cannot overflow 64 bits.
  if (cursor.size() != 13 || !cursor.starts_with("hc_")) return std::nullopt;
  std::int64_t seq = 0;
  for (char c : cursor.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    seq = seq * 10 + (c - '0');
  }
  return seq;
}

// The warning member is present in every coverage object, null when there is nothing to say.
Json coverage(std::string_view source, std::string_view status, std::size_t count, bool more,
              std::optional<std::string> warning = std::nullopt) {
  Json c{{"source", source}, {"status", status}, {"checked_at", now_text()}, {"item_count", count}, {"has_more", more}};
  c["warning"] = warning ? Json(*warning) : Json(nullptr);
  return c;
}

// `status` is copied while the other strings are moved, because later members still read it. A
// status other than "succeeded" or "failed" is shown as "Needs you". The numeric seq is for
// sorting and paging here; command_center swaps it for a cursor before sending.
Json activity_entry(std::int64_t seq, std::string actor, std::string summary, std::string object_label,
                    std::string object_kind, std::string status, std::string destination) {
  return Json{{"seq", seq},
              {"actor", std::move(actor)},
              {"summary", std::move(summary)},
              {"detail", ""},
              {"object_label", std::move(object_label)},
              {"object_kind", std::move(object_kind)},
              {"destination", std::move(destination)},
              {"resource_id", fmt::format("res-{}", seq)},
              {"status", status},
              {"status_text", status == "succeeded" ? "Done" : status == "failed" ? "Failed" : "Needs you"},
              {"source", "velmoria"},
              {"source_ref", fmt::format("act-{}", seq)},
              {"group_id", "today"},
              {"importance", status == "failed" ? "high" : "normal"},
              {"occurred_at", now_text()}};
}

// `id` is copied, not moved, since three members are built from it. approval("a1", ...) gets
// capture_id "cap-a1" and item_id "item-a1", the pair approval_action looks up.
Json approval(std::string id, std::string title, std::string object_kind, std::string actionable_kind) {
  return Json{{"id", id},
              {"capture_id", "cap-" + id},
              {"item_id", "item-" + id},
              {"version", "1"},
              {"object_kind", std::move(object_kind)},
              {"actionable_kind", std::move(actionable_kind)},
              {"title", std::move(title)},
              {"consequence", "Filed where the team can see it."},
              {"requester", "Meeting notes"},
              {"owner", "Dev Member"},
              {"requested_at", now_text()},
              {"due_at", nullptr},
              {"expires_at", nullptr},
              {"why_now", "Captured in today's call"},
              {"source", "calls"},
              {"source_ref", "call-1"},
              {"allowed_actions", Json::array({"confirm", "dismiss"})},
              {"destination", "home"}};
}

Json candidate(std::string id, std::string text, std::string scope, double base, std::string why) {
  return Json{{"id", std::move(id)}, {"text", std::move(text)}, {"scope", std::move(scope)},
              {"source", "vault/priorities.md"}, {"base", base}, {"why", std::move(why)}};
}

// A new workspace's Home: empty, except the development workspace, which gets a working one.
Json fresh_doc(const Store& store, const std::string& tenant_id) {
  // Handlers index most of these members without testing for them, and operator[] on a const
  // document requires the key to exist. A member added here is missing from documents already
  // stored, so readers of a new one need a default. next_seq is the first unused sequence number;
  // a null seen_seq means the activity was never marked as seen.
  Json doc{{"attention", Json::array()}, {"approvals", Json::array()}, {"activity", Json::array()},
           {"next_seq", 1},              {"seen_seq", nullptr},         {"kpi", Json{{"revision", 1}, {"metrics", Json::array()}}},
           {"readings", Json::object()}, {"candidates", Json::array()}, {"learned_weights", Json::object()},
           {"goals", Json::array()},     {"overrides", Json::object()}, {"layouts", Json::object()},
           {"goal_cap", kDefaultGoalCap}};
  if (tenant_id != store.seed().tenant_id) return doc;
  doc["attention"] = Json::array(
      {Json{{"id", "att-1"}, {"kind", "approval"}, {"title", "Two call actions wait for you"}, {"context", "Calls"},
            {"why_now", "Captured this morning"}, {"priority", 90}, {"destination", "home"}, {"resource_id", "cap-a1"},
            {"owner", "Dev Member"}},
       Json{{"id", "att-2"}, {"kind", "source_issue"}, {"title", "Drive stopped syncing"}, {"context", "Connect"},
            {"why_now", "The last refresh failed"}, {"priority", 70}, {"destination", "connect"},
            {"resource_id", "drive"}},
       Json{{"id", "att-3"}, {"kind", "task"}, {"title", "Review the onboarding issue"}, {"context", "Linear"},
            {"why_now", "Due tomorrow"}, {"due_at", "2026-12-19"}, {"priority", 60}, {"destination", "external"},
            {"resource_id", "ENG-12"}, {"owner", "Dev Member"}, {"href", "https://linear.app/velmoria/issue/ENG-12"}}});
  doc["approvals"] = Json::array({approval("a1", "Send the pricing sheet to Acme", "task", "todo"),
                                  approval("a2", "Try a shorter onboarding call", "proposal", "idea"),
                                  approval("a3", "Adopt the quarterly planning rhythm", "decision", "decision")});
  Json activity = Json::array();
  // Thirty entries exceed one page of 25, so the development workspace can show paging. Every
  // third entry is by "Dev Member", and 7, 14, 21 and 28 are failed.
  for (std::int64_t seq = 1; seq <= 30; ++seq)
    activity.push_back(activity_entry(seq, seq % 3 ? "Agent" : "Dev Member", fmt::format("Update {}", seq),
                                      fmt::format("Item {}", seq), "note", seq % 7 ? "succeeded" : "failed", "home"));
  doc["activity"] = activity;
  // Must stay above the highest seq in the activity: new entries take this number, and seen_route
  // accepts only cursors below it.
  doc["next_seq"] = 31;
  doc["kpi"] = Json{{"revision", 1},
                    {"metrics", Json::array({Json{{"id", "mrr"}, {"label", "Monthly revenue"}, {"source", "observation_api"},
                                                  {"metric", "value"}, {"unit", "usd"}, {"period", "monthly"},
                                                  {"target", "50000"}, {"direction", "higher"}, {"destination", "sales"}},
                                             Json{{"id", "churn"}, {"label", "Churn"}, {"source", "observation_api"},
                                                  {"metric", "value"}, {"unit", "percent"}, {"period", "monthly"},
                                                  {"target", nullptr}, {"direction", "lower"},
                                                  {"destination", "kpi_settings"}}})}};
  // Only mrr has a reading. Churn is configured without one, so the KPI coverage of this workspace
  // is "partial" with one metric unread.
  doc["readings"] = Json{{"mrr", Json{{"value", "42,300"}, {"delta", "+3.1%"}, {"trend", "up"}, {"status", "on_track"}}}};
  doc["candidates"] = Json::array({candidate("p1", "Close the Acme renewal", tenant_id, 0.82, "Renewal is due this month"),
                                   candidate("p2", "Draft the hiring plan", tenant_id, 0.64, "Mentioned in three meetings"),
                                   candidate("p3", "Book the dentist", "personal", 0.58, "On your to-do list"),
                                   candidate("p4", "Prepare the board update", tenant_id, 0.71, "Board meets next week"),
                                   candidate("p5", "Renew the passport", "personal", 0.4, "Expires in spring")});
  // Keys are candidate scopes: the workspace's own id or "personal". In rank, p1 becomes 0.82 ×
  // 1.1 = 0.902 and p3 becomes 0.58 × 0.9 = 0.522.
  doc["learned_weights"] = Json{{tenant_id, 1.1}, {"personal", 0.9}};
  return doc;
}

// Callers must already hold g_home_mutex. It is not taken here because std::mutex is not
// recursive, and update and snapshot lock it before calling.
Json load(Store& store, const std::string& tenant_id) {
  store.ensure_schema(kSchema);
  auto text = store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT doc FROM home_workspaces WHERE tenant_id = ?1");
    q.bind(1, tenant_id);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  });
  // A missing row and text that does not parse both end in a fresh document. Nothing is written at
  // this point, so a workspace that is only read keeps getting a newly built one, with new
  // timestamps.
  if (text)
    if (auto parsed = parse_json(*text)) return *parsed;
  return fresh_doc(store, tenant_id);
}

// Replaces the whole stored document, so it must run under the same lock as the load it is based
// on; otherwise a change made in between would be lost.
void save(Store& store, const std::string& tenant_id, const Json& doc) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO home_workspaces (tenant_id, doc) VALUES (?1, ?2)")
        .bind(1, tenant_id)
        .bind(2, doc.dump())
        .run();
  });
}

// Runs `change` on the workspace's document under the lock and keeps the result.
template <class F>
void update(Store& store, const std::string& tenant_id, F change) {
  // The lock covers load, change and save together. When `change` returns false its edits are
  // dropped with the local copy. `change` must not call update or snapshot, which would lock the
  // same mutex again on the same thread.
  std::lock_guard lock(g_home_mutex);
  Json doc = load(store, tenant_id);
  if (change(doc)) save(store, tenant_id, doc);
}

Json snapshot(Store& store, const std::string& tenant_id) {
  // The caller gets its own copy, so it can build a long reply without holding the lock or seeing
  // a half-made change.
  std::lock_guard lock(g_home_mutex);
  return load(store, tenant_id);
}

bool is_admin(Store& store, const Principal& principal, const std::string& tenant_id) {
  // A principal with no user id can never be an admin. Otherwise the role must come from an active
  // membership in this very workspace; having no such row counts as not admin.
  if (!principal.user_id) return false;
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT role FROM memberships WHERE user_id = ?1 AND tenant_id = ?2 AND status = 'active'");
    q.bind(1, *principal.user_id).bind(2, tenant_id);
    return q.step() && q.text(0) == "admin";
  });
}

// The bearer must speak for the workspace in the path.
std::optional<Principal> tenant_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  // Handlers use the principal's tenant_id after this check, so a bearer for one workspace cannot
  // reach another by changing the path.
  if (principal->tenant_id != ctx.params["tenant"]) {
    refuse(res, 403, "tenant mismatch");
    return std::nullopt;
  }
  return principal;
}

// ---- command centre ---------------------------------------------------------------------------------

Json kpi_tiles(const Json& doc, std::size_t& unread) {
  Json tiles = Json::array();
  unread = 0;
  for (const auto& m : doc["kpi"]["metrics"]) {
    const std::string id = m["id"];
    if (!doc["readings"].contains(id)) {
      ++unread;
      continue;
    }
    const Json& r = doc["readings"][id];
    // Every optional member gets a default, so a reading seeded with just a value still makes a
    // full tile: trend "unknown", status_text "Reported", delta null.
    tiles.push_back(Json{{"id", id},
                         {"label", m["label"]},
                         {"value", r.value("value", "")},
                         {"unit", m.value("unit", "number")},
                         {"period", m.value("period", "current")},
                         {"target", m.contains("target") ? m["target"] : Json(nullptr)},
                         {"direction", m.value("direction", "higher")},
                         {"delta", r.contains("delta") ? r["delta"] : Json(nullptr)},
                         {"trend", r.value("trend", "unknown")},
                         {"status", r.value("status", "unknown")},
                         {"status_text", r.value("status_text", "Reported")},
                         {"freshness", r.value("freshness", "current")},
                         {"freshness_text", r.value("freshness_text", "Updated today")},
                         {"driver", r.contains("driver") ? r["driver"] : Json(nullptr)},
                         {"observed_at", r.value("observed_at", now_text())},
                         {"source", "observation_api"},
                         {"destination", m.value("destination", "kpi_settings")}});
  }
  return tiles;
}

void command_center(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  const std::string& tenant = caller->tenant_id;
  std::size_t limit = kMaxPage;
  if (req.has_param("activity_limit")) {
    const auto text = req.get_param_value("activity_limit");
    // Digits only and at most three of them, so std::stoul can neither throw nor see a sign. "025"
    // passes as 25, while "26" passes here and fails the range test below.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit))
      return refuse(res, 422, "activity_limit must be 1 to 25");
    limit = std::stoul(text);
    if (limit < 1 || limit > kMaxPage) return refuse(res, 422, "activity_limit must be 1 to 25");
  }
  std::optional<std::int64_t> after;
  if (req.has_param("activity_cursor")) {
    after = seq_of(req.get_param_value("activity_cursor"));
    if (!after) return refuse(res, 422, "activity cursor is invalid");
  }
  const Json doc = snapshot(ctx.store, tenant);
  // Cursors up to and including the mark are expired: with expired_cursor 10, the cursor of entry
  // 10 gets 410 and that of entry 11 still pages. Without the member no cursor expires.
  if (doc.contains("expired_cursor") && after && *after <= doc["expired_cursor"].get<std::int64_t>())
    return refuse(res, 410, "activity cursor expired");

  // Attention rows of the kinds the client reads.
  std::vector<std::string> kinds;
  if (req.has_header("X-Home-Attention-Kinds")) {
    std::string list = req.get_header_value("X-Home-Attention-Kinds");
    // Splits on commas without trimming, so "task,approval" gives two kinds but "task, approval"
    // gives " approval", which matches no row of that kind. Without the header the list stays
    // empty and no attention row is sent.
    for (std::size_t start = 0; start <= list.size();) {
      auto end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      kinds.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  Json attention = Json::array();
  for (const auto& row : doc["attention"])
    if (std::find(kinds.begin(), kinds.end(), row.value("kind", "")) != kinds.end()) attention.push_back(row);

  // Activity newest first, paged after the cursor's entry.
  Json entries = Json::array();
  std::vector<Json> all(doc["activity"].begin(), doc["activity"].end());
  std::sort(all.begin(), all.end(), [](const Json& a, const Json& b) { return a["seq"] > b["seq"]; });
  std::size_t unseen = 0;
  // A null mark counts as 0, so on a first visit every entry numbered from 1 is unseen.
  const std::int64_t seen = doc["seen_seq"].is_null() ? 0 : doc["seen_seq"].get<std::int64_t>();
  bool more = false;
  for (const auto& e : all) {
    const std::int64_t seq = e["seq"];
    // Counted before the cursor and page tests, so unseen_count covers the whole activity rather
    // than this page. That is also why the loop continues, instead of stopping, once the page is
    // full.
    if (seq > seen) ++unseen;
    if (after && seq >= *after) continue;
    // `more` is set only when a further entry really exists. With 30 entries and limit 25, the
    // first page holds 30 down to 6 and next_cursor is "hc_0000000006"; the second holds 5 down to
    // 1 and has no next cursor.
    if (entries.size() == limit) {
      more = true;
      continue;
    }
    Json out = e;
    out.erase("seq");
    Json entry{{"cursor", cursor_of(seq)}};
    for (auto it = out.begin(); it != out.end(); ++it) entry[it.key()] = it.value();
    entries.push_back(entry);
  }
  Json activity{{"items", entries},
                {"coverage", coverage("activity", "complete", entries.size(), more)},
                {"seen_state", doc["seen_seq"].is_null() ? "first_visit" : "established"}};
  // back() has an entry to return here: `more` needs a full page, and the limit is at least 1.
  activity["next_cursor"] = more ? Json(entries.back()["cursor"]) : Json(nullptr);
  activity["unseen_count"] = unseen;

  std::size_t unread = 0;
  Json tiles = kpi_tiles(doc, unread);
  // No metrics at all is "unconfigured", all of them read is "complete", and a gap is "partial"
  // with the number missing. item_count gives the tiles shown, not the metrics configured.
  const std::size_t configured = doc["kpi"]["metrics"].size();
  Json kpis{{"items", tiles},
            {"coverage", configured == 0 ? coverage("observation_api", "unconfigured", 0, false)
                         : unread == 0   ? coverage("observation_api", "complete", tiles.size(), false)
                                         : coverage("observation_api", "partial", tiles.size(), false,
                                                    fmt::format("{} metric(s) have no reading yet", unread))}};
  Json out{{"contract_version", kContract},
           {"tenant_id", tenant},
           {"principal_bound", true},
           {"generated_at", now_text()},
           {"deadline_ms", 1500},
           {"attention", Json{{"items", attention}, {"coverage", coverage("attention", "complete", attention.size(), false)}}},
           {"kpis", kpis},
           {"approvals", Json{{"items", doc["approvals"]},
                              {"coverage", coverage("approvals", "complete", doc["approvals"].size(), false)}}},
           {"activity", activity}};
  reply_json(res, 200, out);
}

// ---- approvals and the seen mark ----------------------------------------------------------------------

void approval_action(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, bool confirm) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string capture = req.get_param_value("capture_id");
  const std::string item = req.get_param_value("item_id");
  const std::string destination = req.get_param_value("destination");
  if (capture.empty() || item.empty()) return refuse(res, 422, "capture_id and item_id are required");
  // The callback runs under the lock and only records its outcome here; the reply is written after
  // update returns. Each failing branch returns false, so the document stays unsaved.
  int status = 200;
  std::string detail;
  Json rbac;
  update(ctx.store, principal->tenant_id, [&](Json& doc) {
    auto& approvals = doc["approvals"];
    auto it = std::find_if(approvals.begin(), approvals.end(),
                           [&](const Json& a) { return a["capture_id"] == capture && a["item_id"] == item; });
    if (it == approvals.end()) {
      status = 404;
      detail = "actionable not found";
      return false;
    }
    // A conflict stops both confirm and dismiss and is tested first. The role refusal below
    // applies to confirm only, so an approval can still be dismissed while rbac_target_path is
    // set.
    if (it->value("conflict", false)) {
      status = 409;
      detail = "actionable changed";
      return false;
    }
    if (confirm && doc.contains("rbac_target_path") && doc["rbac_target_path"].is_string()) {
      status = 403;
      rbac = Json{{"detail", Json{{"error", "rbac_denied"}, {"target_path", doc["rbac_target_path"]}}}};
      return false;
    }
    // Title and kind are copied out before the erase, which invalidates `it`. The destination
    // parameter wins, then actionable_kind, then object_kind: a2 is recorded as "idea" unless the
    // request names another destination. A dismissal records "dismissed" instead.
    const std::string title = (*it)["title"];
    const std::string kind = !destination.empty() ? destination
                             : it->contains("actionable_kind") && (*it)["actionable_kind"].is_string()
                                 ? (*it)["actionable_kind"].get<std::string>()
                                 : (*it)["object_kind"].get<std::string>();
    approvals.erase(it);
    // The entry takes the current next_seq and the counter moves on by one: 31 is used and 32
    // stored. Since the approval is gone by then, repeating the same request finds nothing and
    // gets 404.
    const std::int64_t seq = doc["next_seq"];
    doc["activity"].push_back(activity_entry(seq, "Dev Member", (confirm ? "Confirmed: " : "Dismissed: ") + title, title,
                                             confirm ? kind : "dismissed", "succeeded", "home"));
    doc["next_seq"] = seq + 1;
    return true;
  });
  if (status == 403) return reply_json(res, 403, rbac);
  if (status != 200) return refuse(res, status, detail);
  res.status = 200;
  res.set_content("{}", "application/json");
}

void confirm_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  approval_action(req, res, ctx, true);
}
void dismiss_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  approval_action(req, res, ctx, false);
}

void seen_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !body->contains("cursor") || !(*body)["cursor"].is_string())
    return refuse(res, 422, "cursor is required");
  auto seq = seq_of((*body)["cursor"].get<std::string>());
  if (!seq) return refuse(res, 422, "activity cursor is invalid");
  int status = 204;
  update(ctx.store, caller->tenant_id, [&](Json& doc) {
    // The mark only moves forward. With next_seq 31 and seen_seq 20, cursor 31 gets 422 because no
    // such entry was issued yet, 19 gets 409, and 20 or 25 gets 204. Sending the same cursor twice
    // is therefore harmless.
    if (*seq >= doc["next_seq"].get<std::int64_t>()) {
      status = 422;
      return false;
    }
    const std::int64_t seen = doc["seen_seq"].is_null() ? 0 : doc["seen_seq"].get<std::int64_t>();
    if (*seq < seen) {
      status = 409;
      return false;
    }
    doc["seen_seq"] = *seq;
    return true;
  });
  if (status == 422) return refuse(res, 422, "activity cursor is invalid");
  if (status == 409) return refuse(res, 409, "activity cursor is stale");
  res.status = 204;
}

// ---- KPI configuration ---------------------------------------------------------------------------------

Json config_of(const std::string& tenant_id, const Json& doc) {
  return Json{{"tenant_id", tenant_id}, {"revision", doc["kpi"]["revision"]}, {"metrics", doc["kpi"]["metrics"]}};
}

void kpi_get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  reply_json(res, 200, config_of(caller->tenant_id, snapshot(ctx.store, caller->tenant_id)));
}

void kpi_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  if (!is_admin(ctx.store, *caller, caller->tenant_id)) return refuse(res, 403, "only a workspace owner can change Home metrics");
  auto body = parse_json(req.body);
  // operator[] on this non-const object inserts null for a missing key, so an absent member fails
  // its type test instead of throwing. That relies on is_object being tested first. The unsigned
  // test also refuses a negative revision.
  if (!body || !body->is_object() || !(*body)["revision"].is_number_unsigned() || !(*body)["metrics"].is_array() ||
      (*body)["metrics"].size() > 5 || body->value("tenant_id", "") != caller->tenant_id)
    return refuse(res, 422, "invalid KPI configuration");
  int status = 200;
  Json stored;
  update(ctx.store, caller->tenant_id, [&](Json& doc) {
    // The client must send the revision it last read. Two editors both holding revision 1 cannot
    // overwrite each other: the first write stores revision 2, and the second, still sending 1,
    // gets 409.
    if ((*body)["revision"] != doc["kpi"]["revision"]) {
      status = 409;
      return false;
    }
    doc["kpi"] = Json{{"revision", doc["kpi"]["revision"].get<std::uint64_t>() + 1}, {"metrics", (*body)["metrics"]}};
    // Filled inside the callback so the reply shows exactly what this write stored, even if
    // another change follows at once.
    stored = config_of(caller->tenant_id, doc);
    return true;
  });
  if (status == 409) return refuse(res, 409, "revision is stale");
  reply_json(res, 200, stored);
}

// ---- priorities ---------------------------------------------------------------------------------------

// The personal plane of the bearer's scope: its sealed digest, or the one the first credentialed
// call pinned.
std::optional<Principal> personal_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  // A sealed digest takes precedence; the pinned one in the Home document is consulted only when
  // the workspace has none.
  std::optional<std::string> digest = personal_sealed_digest(ctx.store, principal->tenant_id);
  if (!digest && req.has_header("X-Personal-Credential")) {
    const std::string offered = text::sha256_hex(req.get_header_value("X-Personal-Credential"));
    // Looking for a pinned digest and storing a new one happen in one update, so of two
    // simultaneous first calls only one can pin. The other picks up the pinned digest and is
    // checked against it.
    update(ctx.store, principal->tenant_id, [&](Json& doc) {
      if (doc.contains("credential_sha256")) {
        digest = doc["credential_sha256"].get<std::string>();
        return false;
      }
      doc["credential_sha256"] = offered;
      digest = offered;
      return true;
    });
  }
  // Reached when nothing is sealed and the call carries no credential header. It reads the pinned
  // digest without creating one, so such a call can never pin anything.
  if (!digest) {
    const Json doc = snapshot(ctx.store, principal->tenant_id);
    digest = doc.value("credential_sha256", std::string("unset"));
  }
  if (!personal_credential_matches(req, res, *digest)) return std::nullopt;
  return principal;
}

bool term_matches(const std::string& text, const Json& terms) {
  // Both sides are lower-cased, so "acme" matches "Close the Acme renewal". One matching term is
  // enough, and terms that are not strings are skipped.
  const std::string lower = text::unicode_lower(text);
  for (const auto& t : terms)
    if (t.is_string() && lower.find(text::unicode_lower(t.get<std::string>())) != std::string::npos) return true;
  return false;
}

// Scores each candidate in a fixed order: override, then scope weight, then goals, then the sort.
// With `personal` false all of these but the sort are skipped, so the base scores decide and the
// reply carries empty learned_weights.
Json rank(const Json& doc, const Json& scope_weights, bool personal) {
  struct Row {
    Json item;
    double score;
    bool pinned;
  };
  std::vector<Row> rows;
  for (const auto& c : doc["candidates"]) {
    const std::string id = c["id"], scope = c["scope"];
    Json applied = Json::array();
    std::vector<std::string> fragments;
    double score = c["base"].get<double>();
    bool pinned = false;
    if (personal) {
      // The conditional yields a temporary in both cases, and binding it to a const reference
      // keeps it alive to the end of this block.
      const Json& override_ = doc["overrides"].contains(id) ? doc["overrides"][id] : Json();
      const std::string action = override_.is_object() ? override_.value("action", "") : "";
      // A snoozed candidate is left out altogether, so it is missing from the total too. If all
      // are snoozed the reply has ok false and reason "no_candidates".
      if (action == "snooze") continue;
      pinned = action == "pin";
      // The bump is added before the weights multiply, so they scale it as well. p5 at 0.4 with no
      // delta becomes 0.5, then 0.45 under the personal weight of 0.9.
      if (action == "bump") score += override_.contains("delta") ? override_["delta"].get<double>() : 0.1;
      // The learned weight and the request's weight for the scope multiply: 1.1 and 0.5 give 0.55,
      // turning p1's 0.82 into 0.451. An unknown scope counts as 1.0, and a product of exactly 1.0
      // adds no line to the explanation.
      double weight = doc["learned_weights"].value(scope, 1.0);
      if (scope_weights.is_object() && scope_weights.contains(scope) && scope_weights[scope].is_number())
        weight *= scope_weights[scope].get<double>();
      if (weight != 1.0) {
        score *= weight;
        fragments.push_back(fmt::format("learned weight ×{:.2f} for {}", weight, scope));
      }
      for (const auto& g : doc["goals"]) {
        // Goals can only raise a score: inactive ones and those weighing 1.0 or less are passed
        // over. A goal whose scope is missing or null applies to every scope, and several matching
        // goals multiply together.
        if (!g.value("active", false) || g.value("weight", 1.0) <= 1.0) continue;
        if (g.contains("scope") && g["scope"].is_string() && g["scope"] != scope) continue;
        if (!term_matches(c["text"], g["terms"])) continue;
        score *= g["weight"].get<double>();
        fragments.push_back("boosted by goal: " + g["label"].get<std::string>());
      }
    }
    std::string why = c["why"];
    for (const auto& f : fragments) {
      why += "  ·  " + f;
      applied.push_back(f);
    }
    // The reply shows the score capped at 1.0, while the row keeps the uncapped value for sorting.
    // Items at 1.35 and 1.2 both show 1.0 yet stay in that order.
    rows.push_back({Json{{"id", id}, {"text", c["text"]}, {"scope", scope}, {"source", c["source"]}, {"why_line", why},
                         {"applied", applied}, {"score", std::min(1.0, score)}, {"pinned", pinned}},
                    score, pinned});
  }
  // Pinned items come first whatever their score, ordered by score among themselves. The stable
  // sort keeps equal scores in the document's order, so repeated calls give the same list.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.score > b.score;
  });
  Json items = Json::array();
  for (auto& r : rows) items.push_back(std::move(r.item));
  Json out{{"ok", !items.empty()}, {"priorities", items}, {"total", items.size()}};
  out["reason"] = items.empty() ? Json("no_candidates") : Json(nullptr);
  out["learned_weights"] = personal ? doc["learned_weights"] : Json::object();
  return out;
}

void personal_priorities(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = personal_caller(req, res, ctx);
  if (!caller) return;
  // An empty body is read as {}, so the scope weights are optional. rank ignores scope_weights
  // that are not an object.
  auto body = parse_json(req.body.empty() ? "{}" : req.body);
  if (!body || !body->is_object()) return refuse(res, 422, "a JSON object is required");
  reply_json(res, 200, rank(snapshot(ctx.store, caller->tenant_id), body->value("scope_weights", Json()), true));
}

void master_priorities(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  reply_json(res, 200, rank(snapshot(ctx.store, principal->tenant_id), Json(), false));
}

void goals_list(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = personal_caller(req, res, ctx);
  if (!caller) return;
  reply_json(res, 200, Json{{"ok", true}, {"goals", snapshot(ctx.store, caller->tenant_id)["goals"]}});
}

void goal_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = personal_caller(req, res, ctx);
  if (!caller) return;
  auto body = parse_json(req.body);
  // Missing members become null through operator[] and fail their type tests. An empty terms list
  // is refused because term_matches could never succeed for such a goal.
  if (!body || !body->is_object() || !(*body)["label"].is_string() || !(*body)["terms"].is_array() ||
      (*body)["terms"].empty() || !(*body)["weight"].is_number() || !(*body)["active"].is_boolean())
    return refuse(res, 422, "label, terms, weight and active are required");
  const std::string id = ctx.params["goal_id"];
  int status = 204;
  update(ctx.store, caller->tenant_id, [&](Json& doc) {
    Json goal{{"id", id}, {"label", (*body)["label"]}, {"terms", (*body)["terms"]}};
    // Stored as null when the request has no scope, which rank reads as "applies to every scope".
    goal["scope"] = body->contains("scope") ? (*body)["scope"] : Json(nullptr);
    goal["weight"] = (*body)["weight"];
    goal["active"] = (*body)["active"];
    auto& goals = doc["goals"];
    // An existing id is replaced before the cap is looked at, so a workspace that is already full
    // can still edit its goals. With the default cap of 20, only a twenty-first id gets 409.
    for (auto& g : goals)
      if (g["id"] == id) {
        g = goal;
        return true;
      }
    if (goals.size() >= doc.value("goal_cap", kDefaultGoalCap)) {
      status = 409;
      return false;
    }
    goals.push_back(goal);
    return true;
  });
  if (status == 409) return refuse(res, 409, "goal cap reached for this tenant");
  res.status = 204;
}

void goal_delete(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = personal_caller(req, res, ctx);
  if (!caller) return;
  const std::string id = ctx.params["goal_id"];
  // Deleting an id that does not exist changes nothing and still answers 204, so the call can be
  // repeated.
  update(ctx.store, caller->tenant_id, [&](Json& doc) {
    auto& goals = doc["goals"];
    goals.erase(std::remove_if(goals.begin(), goals.end(), [&](const Json& g) { return g["id"] == id; }), goals.end());
    return true;
  });
  res.status = 204;
}

void override_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = personal_caller(req, res, ctx);
  if (!caller) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body)["action"].is_string()) return refuse(res, 422, "action is required");
  const std::string action = (*body)["action"];
  if (action != "pin" && action != "snooze" && action != "bump") return refuse(res, 422, "unknown override action");
  update(ctx.store, caller->tenant_id, [&](Json& doc) {
    // The whole body is kept, not just the action, because rank also reads "delta" for a bump.
    // There is one override per item, and a new one replaces the old. The id is not compared with
    // the candidates; one that matches none has no effect in rank.
    doc["overrides"][ctx.params["item_id"]] = *body;
    return true;
  });
  res.status = 204;
}

void override_delete(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = personal_caller(req, res, ctx);
  if (!caller) return;
  // Erasing an absent key removes nothing, so clearing an item without an override also answers
  // 204.
  update(ctx.store, caller->tenant_id, [&](Json& doc) {
    doc["overrides"].erase(ctx.params["item_id"]);
    return true;
  });
  res.status = 204;
}

// ---- Master board layout --------------------------------------------------------------------------------

void layout_get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  // One "board" layout is kept per workspace, shared by all bearers of that workspace; null means
  // none was saved yet.
  const Json doc = snapshot(ctx.store, principal->tenant_id);
  Json out{{"layout", doc["layouts"].contains("board") ? doc["layouts"]["board"] : Json(nullptr)}};
  reply_json(res, 200, out);
}

void layout_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body)["layout"].is_array()) return refuse(res, 422, "layout is required");
  update(ctx.store, principal->tenant_id, [&](Json& doc) {
    doc["layouts"]["board"] = (*body)["layout"];
    return true;
  });
  res.status = 204;
}

}  // namespace

// The names in braces must match the keys the handlers read from ctx.params: tenant, goal_id and
// item_id.
void add_home_routes(Routes& routes) {
  routes.add("GET", "/home/v1/command-center/{tenant}", &command_center);
  routes.add("POST", "/calls/actionables/confirm", &confirm_route);
  routes.add("POST", "/calls/actionables/dismiss", &dismiss_route);
  routes.add("POST", "/home/v1/activity/{tenant}/seen", &seen_route);
  routes.add("GET", "/admin/home/kpis/{tenant}", &kpi_get);
  routes.add("PUT", "/admin/home/kpis/{tenant}", &kpi_put);
  routes.add("POST", "/personal/priorities", &personal_priorities);
  routes.add("GET", "/master/priorities", &master_priorities);
  routes.add("GET", "/personal/priorities/goals", &goals_list);
  routes.add("PUT", "/personal/priorities/goals/{goal_id}", &goal_put);
  routes.add("DELETE", "/personal/priorities/goals/{goal_id}", &goal_delete);
  routes.add("PUT", "/personal/priorities/override/{item_id}", &override_put);
  routes.add("DELETE", "/personal/priorities/override/{item_id}", &override_delete);
  routes.add("GET", "/master/layout", &layout_get);
  routes.add("PUT", "/master/layout", &layout_put);
}

bool handle_home_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                         httplib::Response& res) {
  // False is returned only here, for a different control route. From this point on every outcome
  // returns true, including a refusal, as the reply is then already written.
  if (what != "home") return false;
  // A GET names the workspace in the query string, the other methods in the body. A body that is
  // not an object gives an empty name and so the 400 below.
  const std::string tenant = req.method == "GET" ? req.get_param_value("tenant_id")
                             : body.is_object()  ? body.value("tenant_id", "")
                                                 : "";
  if (tenant.empty()) {
    refuse(res, 400, "tenant_id required");
    return true;
  }
  if (req.method == "GET") {
    reply_json(res, 200, snapshot(store, tenant));
    return true;
  }
  // {"tenant_id", "set": {member: value, ...}}: replaces those members of the Home document
  // (attention, approvals, readings, candidates, rbac_target_path, goal_cap, expired_cursor, ...);
  // {"activity_count": N} refills the activity with N entries.
  update(store, tenant, [&](Json& doc) {
    // Each named member is replaced whole, not merged. Setting activity alone leaves next_seq as
    // it was, so the two belong together: seen_route refuses cursors from next_seq upwards.
    if (body.contains("set") && body["set"].is_object())
      for (auto it = body["set"].begin(); it != body["set"].end(); ++it) doc[it.key()] = it.value();
    // Runs after "set", so with both present the refill wins for activity, next_seq and seen_seq.
    // A count of 3 gives entries 1 to 3 and next_seq 4; 0 empties the list and gives next_seq 1.
    // The null seen mark makes the next read a "first_visit".
    if (body.contains("activity_count") && body["activity_count"].is_number_unsigned()) {
      Json activity = Json::array();
      const auto n = body["activity_count"].get<std::int64_t>();
      for (std::int64_t seq = 1; seq <= n; ++seq)
        activity.push_back(activity_entry(seq, "Agent", fmt::format("Update {}", seq), fmt::format("Item {}", seq), "note",
                                          "succeeded", "home"));
      doc["activity"] = activity;
      doc["next_seq"] = n + 1;
      doc["seen_seq"] = nullptr;
    }
    return true;
  });
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

}  // namespace velmoria::standin
