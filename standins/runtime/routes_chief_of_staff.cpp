/*
 * Answers a tenant's weekly pass and records decisions, both kept in the store's database. A pass
 * request goes through answer_pass, which checks the caller and replies with the bundle a control
 * call stored for that desk and tenant, or with a canned one if there is none. Decisions are
 * written once per tenant and idempotency key, and a repeat gets the first write's hash back. One
 * mutex covers both tables, and the functions that take it create the schema before their first
 * query.
 */
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "routes_passes.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pass_bundles (desk TEXT NOT NULL, tenant_id TEXT NOT NULL, bundle TEXT NOT NULL, "
    "PRIMARY KEY (desk, tenant_id));"
    "CREATE TABLE IF NOT EXISTS cos_decisions (tenant_id TEXT NOT NULL, idempotency_key TEXT NOT NULL, body TEXT NOT NULL, "
    "sha8 TEXT NOT NULL, PRIMARY KEY (tenant_id, idempotency_key))";

// Not recursive: stored_bundle and store_bundle_control lock it themselves, so neither may be
// called with it held. answer_pass therefore takes no lock of its own.
std::mutex g_pass_mutex;

// The reply is fixed apart from the tenant id, and its window does not follow the clock, so tests
// can compare it exactly. Each inner list of name and value pairs becomes a JSON object, while
// lists of plain strings stay arrays.
Json default_week(const std::string& tenant) {
  return Json{{"ok", true},
              {"tenant_id", tenant},
              {"window_start", "2026-12-11T00:00:00Z"},
              {"window_end", "2026-12-18T00:00:00Z"},
              {"meeting_count", 4},
              {"week_summary", "Four meetings: the launch date held and hiring moved to January."},
              {"todos", {"Send the launch checklist to design", "Book the January interview loop"}},
              {"decisions",
               {{{"title", "Launch on 12 January"}, {"rationale", "\"We keep the 12th, no slip.\""}},
                {{"title", "Pause hiring until January"}, {"rationale", ""}}}},
              {"broadcast_draft", "This week we held the launch date and paused hiring until January."},
              {"broadcast_channels", {"#general", "#leads"}},
              {"degraded", false},
              {"citations",
               {{{"source_quote", "We keep the 12th, no slip."}, {"text", "Launch on 12 January"}},
                {{"source_quote", "Let's not open roles before the new year."}, {"text", "Pause hiring until January"}}}}};
}

void run_pass(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  answer_pass(req, res, ctx, "chief_of_staff", default_week);
}

// The entry's content address: the first eight hex digits of the body's SHA-256.
std::string sha8_of(std::string_view body) {
  // Four digest bytes at two hex digits each give the eight characters.
  const auto digest = text::sha256(body);
  return text::hex_encode(std::span<const std::uint8_t>(digest.data(), 4));
}

void write_decision(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string key = req.get_header_value("Idempotency-Key");
  if (key.empty()) return refuse(res, 422, "an Idempotency-Key is required");
  auto body = parse_json(req.body);
  // The order matters: only an object may be indexed by key. A missing "body" or "content" then
  // reads as null and fails its check, giving 422. The content must equal the object exactly, so
  // an extra field beside type is refused too.
  if (!body || !body->is_object() || !(*body)["body"].is_string() || (*body)["body"].get<std::string>().empty() ||
      (*body)["content"] != Json{{"type", "decision"}})
    return refuse(res, 422, "a decision needs a body and content of type decision");
  const std::string text = (*body)["body"];
  std::lock_guard lock(g_pass_mutex);
  ctx.store.ensure_schema(kSchema);
  // Lookup and insert share one locked step, so two requests with the same key cannot both find
  // nothing. An empty result means this call inserted the row and answers 201; otherwise the
  // stored hash goes out with 200 and the row is left alone.
  auto earlier = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT sha8 FROM cos_decisions WHERE tenant_id = ?1 AND idempotency_key = ?2");
    q.bind(1, principal->tenant_id).bind(2, key);
    if (q.step()) return q.text(0);
    db.prepare("INSERT INTO cos_decisions VALUES (?1, ?2, ?3, ?4)")
        .bind(1, principal->tenant_id).bind(2, key).bind(3, text).bind(4, sha8_of(text)).run();
    return std::nullopt;
  });
  if (earlier) return reply_json(res, 200, Json{{"sha8", *earlier}, {"created", false}});
  reply_json(res, 201, Json{{"sha8", sha8_of(text)}, {"created", true}});
}

}  // namespace

void answer_pass(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, std::string_view desk,
                 Json (*fallback)(const std::string& tenant)) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string tenant = ctx.params["tenant"];
  // Tested before the role, so a caller naming another tenant gets 404 whether or not they are an
  // administrator.
  if (principal->tenant_id != tenant) return refuse(res, 404, "tenant not found");
  if (!is_admin(ctx.store, *principal)) return refuse(res, 403, "administrators only");
  // The fallback runs even when a stored bundle exists, because value_or evaluates its argument
  // first. It should stay cheap and free of side effects.
  reply_json(res, 200, stored_bundle(ctx.store, desk, tenant).value_or(fallback(tenant)));
}

std::optional<Json> stored_bundle(Store& store, std::string_view desk, const std::string& tenant) {
  std::lock_guard lock(g_pass_mutex);
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto q = db.prepare("SELECT bundle FROM pass_bundles WHERE desk = ?1 AND tenant_id = ?2");
    q.bind(1, desk).bind(2, tenant);
    if (!q.step()) return std::nullopt;
    return Json::parse(q.text(0));
  });
}

// Returns true even when it refuses, since the request has been answered either way. Storing again
// for the same desk and tenant replaces the earlier bundle, whose shape is not checked.
bool store_bundle_control(Store& store, std::string_view desk, const Json& body, const httplib::Request& req,
                          httplib::Response& res) {
  const std::string tenant = body.is_object() ? body.value("tenant_id", "") : "";
  // A body that is not an object leaves tenant empty and is refused here. The contains check must
  // precede the read of body["bundle"] below, as a const Json cannot add a missing key.
  if (req.method != "POST" || tenant.empty() || !body.contains("bundle")) {
    refuse(res, 400, "POST with tenant_id and bundle required");
    return true;
  }
  std::lock_guard lock(g_pass_mutex);
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO pass_bundles VALUES (?1, ?2, ?3)")
        .bind(1, desk).bind(2, tenant).bind(3, body["bundle"].dump()).run();
    return 0;
  });
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

bool handle_chief_of_staff_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                   httplib::Response& res) {
  // False leaves res untouched, telling the caller that this name belongs to another handler.
  if (what != "chief_of_staff") return false;
  return store_bundle_control(store, "chief_of_staff", body, req, res);
}

void add_chief_of_staff_routes(Routes& routes) {
  routes.add("POST", "/admin/cos/run/{tenant}", &run_pass);
  routes.add("POST", "/memory/decisions", &write_decision);
}

}  // namespace velmoria::standin
