// The item catalog's routes of the runtime stand-in: the published items (GET /catalog/items, a
// page of `limit` rows), one item (drafts and unknown ids are 404), and an install that answers
// the enrollment receipt and marks the item installed for the bearer's workspace. The seeded
// catalog holds a free and a priced item, one row the client must drop (a negative price), and a
// draft.
#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/time_text.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// The primary key allows one row per tenant and item, which is what lets install repeat its insert
// without adding a second one.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS catalog_installs (tenant_id TEXT NOT NULL, item_id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "installed_at TEXT NOT NULL, PRIMARY KEY (tenant_id, item_id))";

// Keeps install's count, insert and read-back together. It is not recursive, so installed and
// item_json leave locking to their callers and must not take it themselves.
std::mutex g_catalog_mutex;

// The rows of kItems fill these fields by position, and six neighbouring views share one type, so
// swapping two of them still compiles.
struct SeededItem {
  std::string_view id, name, mushroom, classification, description, price_model;
  std::int64_t price_cents;
  std::string_view version;
  bool published;
};
constexpr std::array kItems{
    SeededItem{"cert-support-basics", "Support basics", "support", "certification",
               "Answers the ten most common customer questions in your voice.", "one_time", 0, "1.0.0", true},
    SeededItem{"cert-sales-pipeline", "Sales pipeline review", "sales", "certification",
               "Reviews the pipeline every Monday and flags stalled deals.", "subscription", 4900, "2.1.0", true},
    SeededItem{"cert-broken-price", "Broken price", "finance", "certification", "A row published with a bad price.",
               "one_time", -100, "0.1.0", true},
    SeededItem{"cert-draft", "Unpublished draft", "support", "certification", "Not yet published.", "one_time", 0,
               "0.0.1", false},
};

bool installed(Store& store, const std::string& tenant, std::string_view item) {
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT 1 FROM catalog_installs WHERE tenant_id = ?1 AND item_id = ?2");
    q.bind(1, tenant).bind(2, item);
    return q.step();
  });
}

// The price goes out as seeded, so cert-broken-price reaches the client as -100. The installed
// flag costs one query per item and depends on the calling tenant.
Json item_json(Store& store, const std::string& tenant, const SeededItem& item) {
  return Json{{"item_id", item.id},          {"name", item.name},
              {"mushroom", item.mushroom},    {"classification", item.classification},
              {"description", item.description}, {"price_model", item.price_model},
              {"price_cents", item.price_cents}, {"currency", "usd"},
              {"version", item.version},      {"creator_tenant_id", "creator-labs"},
              {"installed", installed(store, tenant, item.id)}};
}

// A draft and an unknown id both give nullptr, so callers answer the same 404 for either. The
// pointer refers into the static kItems and stays valid.
const SeededItem* published(std::string_view id) {
  for (const auto& item : kItems)
    if (item.id == id && item.published) return &item;
  return nullptr;
}

// Each handler calls this first, so the table exists before item_json or install queries it, and
// it is created only once the caller is authenticated. On an empty result the handlers return
// without writing to res.
std::optional<Principal> catalog_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (principal) ctx.store.ensure_schema(kSchema);
  return principal;
}

void browse(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = catalog_caller(req, res, ctx);
  if (!caller) return;
  std::size_t limit = 100;
  if (req.has_param("limit")) {
    const std::string text = req.get_param_value("limit");
    // At most four characters, digits only, caps the value at 9999, so std::stoul below cannot
    // throw. "0" passes and gives an empty list, while "", "-1" and "10000" get 422.
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
      return refuse(res, 422, "limit must be a whole number");
    limit = std::stoul(text);
  }
  std::lock_guard lock(g_catalog_mutex);
  Json rows = Json::array();
  // The limit counts published rows, not array positions, so a skipped draft uses no slot. With
  // limit=2 the reply holds cert-support-basics and cert-sales-pipeline, in array order.
  for (const auto& item : kItems)
    if (item.published && rows.size() < limit) rows.push_back(item_json(ctx.store, caller->tenant_id, item));
  reply_json(res, 200, rows);
}

void get_item(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = catalog_caller(req, res, ctx);
  if (!caller) return;
  const SeededItem* item = published(ctx.params["item"]);
  if (!item) return refuse(res, 404, "item not found");
  std::lock_guard lock(g_catalog_mutex);
  reply_json(res, 200, item_json(ctx.store, caller->tenant_id, *item));
}

void install(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = catalog_caller(req, res, ctx);
  if (!caller) return;
  const SeededItem* item = published(ctx.params["item"]);
  if (!item) return refuse(res, 404, "item not found");
  std::lock_guard lock(g_catalog_mutex);
  const std::string now = text::rfc3339_utc(std::chrono::system_clock::now());
  const std::int64_t seq = ctx.store.with_db([&](SqliteDb& db) {
    auto count = db.prepare("SELECT COUNT(*) FROM catalog_installs");
    count.step();
    // Numbers run across all tenants. With two rows stored, a new install takes 3; repeating it
    // computes 4, but the insert is ignored and the query below reads 3 back, so the transaction
    // id stays the same.
    const std::int64_t next = count.integer(0) + 1;
    db.prepare("INSERT OR IGNORE INTO catalog_installs (tenant_id, item_id, seq, installed_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, caller->tenant_id).bind(2, item->id).bind(3, next).bind(4, now).run();
    auto q = db.prepare("SELECT seq FROM catalog_installs WHERE tenant_id = ?1 AND item_id = ?2");
    q.bind(1, caller->tenant_id).bind(2, item->id);
    q.step();
    return q.integer(0);
  });
  // Zero and negative prices both count as unpriced and get null references. cert-sales-pipeline
  // at 4900 with seq 3 answers txn-000003, consent-cert-sales-pipeline and a pending payout.
  const bool priced = item->price_cents > 0;
  reply_json(res, 200,
             Json{{"item_id", item->id},
                  {"version", item->version},
                  {"txn_id", priced ? Json(fmt::format("txn-{:06d}", seq)) : Json(nullptr)},
                  {"payout_status", priced ? "pending" : "not_applicable"},
                  {"legal_status", "accepted"},
                  {"consent_manifest_ref", priced ? Json(fmt::format("consent-{}", item->id)) : Json(nullptr)},
                  {"installed_at", now},
                  {"active", true}});
}

}  // namespace

// The {item} placeholder must keep the name that get_item and install look up in ctx.params.
void add_catalog_routes(Routes& routes) {
  routes.add("GET", "/catalog/items", &browse);
  routes.add("GET", "/catalog/items/{item}", &get_item);
  routes.add("POST", "/catalog/items/{item}/install", &install);
}

}  // namespace velmoria::standin
