// POST /telemetry/usage: one batch of usage entries for the bearer's own tenant. Entries are kept
// once per tenant; an entry seen before (a retried window) counts as deduped.
#include <httplib.h>

#include "core/text/sha256.h"
#include "standin.h"

namespace velmoria::standin {

namespace {

// The limit is inclusive: 200 entries pass and 201 are refused before the first is looked at. The
// refusal text in batch_problem() spells the number out, so the two have to change together.
constexpr std::size_t kMaxEntries = 200;

// Why the body is not a batch, or nothing.
std::optional<std::string> batch_problem(const Json& body) {
  // Checks go from the outside in and stop at the first problem. Each contains() comes before the
  // matching lookup because indexing a const Json by a key it lacks is undefined.
  if (!body.is_object()) return "body must be an object";
  if (!body.contains("batch_id") || !body["batch_id"].is_string()) return "batch_id must be a string";
  if (!body.contains("tenant_id") || !body["tenant_id"].is_string()) return "tenant_id must be a string";
  if (!body.contains("entries") || !body["entries"].is_array()) return "entries must be an array";
  const auto& entries = body["entries"];
  if (entries.empty() || entries.size() > kMaxEntries) return "entries must hold 1 to 200 entries";
  for (const auto& e : entries) {
    // The five texts, four token counts and three single members checked below add up to twelve,
    // so an entry of this size that passes them all has no unknown member. A new member needs its
    // own check and a higher number here.
    if (!e.is_object() || e.size() != 12) return "each entry has exactly twelve members";
    for (const char* key : {"occurred_at", "provider", "model", "route_resolution", "category"})
      if (!e.contains(key) || !e[key].is_string()) return std::string(key) + " must be a string";
    // Null stands for a count that is not known, but the key must still be present. A negative or
    // fractional number is refused.
    for (const char* key : {"tokens_in", "tokens_out", "cache_read_tokens", "cache_create_tokens"})
      if (!e.contains(key) || !(e[key].is_null() || e[key].is_number_unsigned())) return std::string(key) + " must be a count or null";
    if (!e.contains("latency_ms") || !e["latency_ms"].is_number_unsigned()) return "latency_ms must be a count";
    if (!e.contains("exit_code") || !e["exit_code"].is_number_integer()) return "exit_code must be an integer";
    if (!e.contains("refusal_marker_hit") || !e["refusal_marker_hit"].is_boolean()) return "refusal_marker_hit must be a boolean";
  }
  return std::nullopt;
}

void usage_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto body = parse_json(req.body);
  if (!body) return refuse(res, 422, "invalid telemetry batch: not JSON");
  if (auto problem = batch_problem(*body)) return refuse(res, 422, "invalid telemetry batch: " + *problem);
  // batch_problem() has already proved tenant_id a string. The body's value is only compared; rows
  // are stored under the bearer's tenant.
  if ((*body)["tenant_id"] != principal->tenant_id) return refuse(res, 403, "tenant mismatch");

  ctx.store.ensure_schema(
      "CREATE TABLE IF NOT EXISTS telemetry_usage (tenant_id TEXT NOT NULL, entry_key TEXT NOT NULL, "
      "batch_id TEXT NOT NULL, entry TEXT NOT NULL, PRIMARY KEY (tenant_id, entry_key))");
  std::uint32_t accepted = 0, deduped = 0;
  ctx.store.with_db([&](SqliteDb& db) {
    // One transaction spans the batch, so up to 200 inserts share a single commit.
    db.exec("BEGIN");
    for (const auto& entry : (*body)["entries"]) {
      // The key is the hash of the entry's whole serialised text, without the batch_id. The same
      // entry sent in another batch is deduped, and two equal entries in one new batch count as
      // accepted 1, deduped 1.
      std::string text = entry.dump();
      // On a key conflict the insert changes no row and the first batch_id stays. The change count
      // read straight after run() is then 0, which is how the two counters are told apart.
      db.prepare("INSERT OR IGNORE INTO telemetry_usage (tenant_id, entry_key, batch_id, entry) VALUES (?1, ?2, ?3, ?4)")
          .bind(1, principal->tenant_id)
          .bind(2, text::sha256_hex(text))
          .bind(3, (*body)["batch_id"].get<std::string>())
          .bind(4, text)
          .run();
      (db.changes() == 1 ? accepted : deduped) += 1;
    }
    db.exec("COMMIT");
  });
  reply_json(res, 200, Json{{"accepted", accepted}, {"deduped", deduped}});
}

}  // namespace

void add_telemetry_routes(Routes& routes) { routes.add("POST", "/telemetry/usage", &usage_route); }

}  // namespace velmoria::standin
