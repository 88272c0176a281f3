/*
 * Serves the sales clients kept in SQLite: a snapshot read, a guarded replacement of one client's
 * references, and the control calls that set both up. A client enters through put_sales_client,
 * which derives its first record hash. The snapshot hands that hash out, and the event-refs route
 * takes it back as proof that the caller saw the latest revision before it writes the next one.
 * Two settings rows can make the snapshot refuse, while the event-refs route does not consult
 * them. Each path runs ensure_schema before it touches a table.
 */
#include "routes_sales_clients.h"

#include <httplib.h>

#include "core/text/sha256.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// seq fixes the order of the snapshot, and the UNIQUE pair is the conflict target that
// put_sales_client's upsert relies on.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS sales_clients (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
    "id TEXT NOT NULL, name TEXT NOT NULL, record_hash TEXT NOT NULL, refs TEXT NOT NULL, UNIQUE (kind, id));"
    "CREATE TABLE IF NOT EXISTS sales_settings (name TEXT PRIMARY KEY, value INTEGER NOT NULL)";

// A record's revision follows from what it holds and the revision before, so case files can
// name it.
std::string next_hash(std::string_view before, std::string_view kind, std::string_view id, const Json& refs) {
  // Writing the same references twice still gives two different hashes, because the hash before is
  // part of the input. Changing the separator, the field order or the JSON formatting would change
  // every hash that case files name.
  return text::sha256_hex(std::string(before) + "/" + std::string(kind) + "/" + std::string(id) + "/" + refs.dump());
}

// A setting that was never written has no row and yields the fallback. Both callers pass true, so
// a new store starts with an active pack and a current contract.
bool setting(Store& store, const char* name, bool fallback) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT value FROM sales_settings WHERE name = ?1");
    q.bind(1, std::string(name));
    return q.step() ? q.integer(0) != 0 : fallback;
  });
}

void set_setting(Store& store, const char* name, bool value) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("INSERT OR REPLACE INTO sales_settings (name, value) VALUES (?1, ?2)");
    // The flag is stored as 0 or 1, which setting() turns back into a bool by comparing with 0.
    q.bind(1, std::string(name)).bind(2, std::int64_t{value});
    q.run();
  });
}

// Writes the 401 itself, so a caller only has to return on false.
bool bearer_present(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Authorization").starts_with("Bearer ")) return true;
  refuse(res, 401, "Authorization bearer token required");
  return false;
}

void snapshot_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!bearer_present(req, res)) return;
  // The contract is checked before the pack, so a request that fails both gets 426, not 403.
  if (req.get_header_value("X-Velmoria-Sales-Contract") != "2" || !setting(ctx.store, "contract_current", true)) {
    res.set_header("x-velmoria-refusal", "sales_contract_update_required");
    return refuse(res, 426, "sales contract update required");
  }
  if (!setting(ctx.store, "pack_active", true)) {
    res.set_header("x-velmoria-refusal", "pack_not_active");
    return refuse(res, 403, "sales pack not active");
  }
  Json accounts = Json::array(), contacts = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // A replaced client keeps its seq and therefore its place in the list. The table exists by now
    // because setting() has just ensured the schema.
    auto q = db.prepare("SELECT kind, id, name, record_hash, refs FROM sales_clients ORDER BY seq");
    while (q.step()) {
      Json client{{"norvEventRefs", Json::parse(q.text(4))}, {"recordHash", q.text(3)}, {"slug", q.text(1)},
                  {"name", q.text(2)}};
      (q.text(0) == "account" ? accounts : contacts).push_back(std::move(client));
    }
  });
  // The deals list is always empty and fetchedAt is a constant, so the reply varies only with the
  // stored clients.
  reply_json(res, 200,
             Json{{"accounts", accounts}, {"contacts", contacts}, {"deals", Json::array()},
                  {"fetchedAt", "2026-11-02T15:30:00Z"}});
}

// Replaces a client's references only if the caller names the current hash. A second writer still
// holding the old hash gets 409 and has to read again before retrying.
void event_refs_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!bearer_present(req, res)) return;
  auto body = parse_json(req.body);
  // The object test must come first, since indexing another kind of JSON value throws. On an
  // object, a missing key is inserted as null, fails its type test and ends in the 422.
  if (!body || !body->is_object() || !(*body)["expected_record_hash"].is_string() || !(*body)["refs"].is_array())
    return refuse(res, 422, "expected_record_hash and refs required");
  const std::string kind = ctx.params["kind"], id = ctx.params["id"];
  ctx.store.ensure_schema(kSchema);
  auto current = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT record_hash FROM sales_clients WHERE kind = ?1 AND id = ?2");
    q.bind(1, kind).bind(2, id);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  });
  if (!current) return refuse(res, 404, "client not found");
  if (*current != (*body)["expected_record_hash"].get<std::string>()) return refuse(res, 409, "client record changed");
  const Json& refs = (*body)["refs"];
  // The stored hash is chained into the new one: from hash H, account c1 with refs [] becomes
  // SHA-256 of "H/account/c1/[]".
  const std::string hash = next_hash(*current, kind, id, refs);
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("UPDATE sales_clients SET record_hash = ?3, refs = ?4 WHERE kind = ?1 AND id = ?2");
    q.bind(1, kind).bind(2, id).bind(3, hash).bind(4, refs.dump());
    q.run();
  });
  reply_json(res, 200, Json{{"record_hash", hash}, {"refs", refs}});
}

}  // namespace

void add_sales_client_routes(Routes& routes) {
  routes.add("GET", "/sales/snapshot", &snapshot_route);
  routes.add("PUT", "/sales/clients/{kind}/{id}/event-refs", &event_refs_route);
}

// The hash starts again from the name, whatever revisions went before: name Acme, account c1 and
// refs [] give SHA-256 of "Acme/account/c1/[]". Putting the same client again thus resets it to a
// hash that can be known in advance.
std::string put_sales_client(Store& store, const std::string& kind, const std::string& id, const std::string& name,
                             const Json& refs) {
  const std::string hash = next_hash(name, kind, id, refs);
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // An upsert rather than INSERT OR REPLACE, which would delete the row and give the client a
    // new seq at the end of the snapshot.
    auto q = db.prepare(
        "INSERT INTO sales_clients (kind, id, name, record_hash, refs) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (kind, id) DO UPDATE SET name = ?3, record_hash = ?4, refs = ?5");
    q.bind(1, kind).bind(2, id).bind(3, name).bind(4, hash).bind(5, refs.dump());
    q.run();
  });
  return hash;
}

void set_sales_pack_active(Store& store, bool active) { set_setting(store, "pack_active", active); }
void set_sales_contract_current(Store& store, bool current) { set_setting(store, "contract_current", current); }

// Returns true once it has answered, refusals included, and false when the method or name is not
// its own, leaving the response untouched.
bool handle_sales_clients_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res) {
  if (req.method != "POST") return false;
  if (what == "sales/client") {
    // The declarators are evaluated left to right, so name can fall back to the id just read. A
    // missing id becomes empty and is refused below.
    const std::string kind = body.value("kind", "account"), id = body.value("id", ""), name = body.value("name", id);
    if ((kind != "account" && kind != "contact") || id.empty()) {
      refuse(res, 400, "kind account or contact and an id required");
      return true;
    }
    reply_json(res, 200, Json{{"record_hash", put_sales_client(store, kind, id, name, body.value("refs", Json::array()))}});
    return true;
  }
  if (what == "sales/pack") {
    // A body without the flag counts as true, so an empty object switches the pack back on.
    set_sales_pack_active(store, body.value("active", true));
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  if (what == "sales/contract") {
    set_sales_contract_current(store, body.value("current", true));
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  return false;
}

}  // namespace velmoria::standin
