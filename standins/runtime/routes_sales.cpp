// The sales pack routes of the runtime stand-in (routes_sales.h):
//   GET   /sales/snapshot                         contract "2" and an active pack; the desk from the tables
//   POST  /tenants/me/schema-packs/sales/activate admins; a member gets 403
//   POST  /memory/typed/{account|contact|crm-deal} creates by exact path under Idempotency-Key (201, then 200)
//   PATCH /sales/clients/{kind}/{id}, /sales/deals/{id}, /sales/touches/{id}  against expected_record_hash
//   POST  /sales/clients/{kind}/{id}/touches      a touch with its receipt (400 for a personal workspace)
//   PUT   /sales/clients/{kind}/{id}/event-refs   a client's call-event references, replaced whole
//   GET   /sales/history                          pages of 50 under a generation each write changes
//   GET/POST /memory/typed/sales-panel            saved panels, newest first
//   PUT   /admin/sales/pipeline/{tenant}          statuses and close reasons (admins)
//   GET   /sales/pipeline                         count and value per stage of the open desk
//   GET/POST /memory/typed/sales-coaching-note    coaching notes newest first; a key once (then 409)
//   POST  /memory/typed/sales-conversation        a kept client conversation; a key once (then 409)
// Every time the stand-in stamps is one fixed instant, so hashes in case files stay put.
#include <httplib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "routes_sales.h"
#include "routes_tenants.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// Plays the sales desk's HTTP routes over SQLite tables that hold each client, deal and touch as
// JSON text beside a SHA-256 hash. A typical handler finds its caller, checks that the pack is on,
// parses the body, then does its lookups, checks and writes inside one with_db call. Edits to
// stored records must quote the hash last seen, and creates remember their reply so that a
// repeated key gets it again. Workspace switches, statuses and names share one settings table
// under prefixed names. Seeding and the control routes write through the same save functions as
// the handlers. The schema must be ensured before the tables are touched, which caller does for
// the handlers and the outside entry points do for themselves.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS sales_clients (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, kind TEXT NOT NULL, id TEXT NOT NULL,
    record TEXT NOT NULL, record_hash TEXT NOT NULL, UNIQUE (tenant_id, kind, id));
  CREATE TABLE IF NOT EXISTS sales_deals (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, id TEXT NOT NULL, record TEXT NOT NULL,
    record_hash TEXT NOT NULL, UNIQUE (tenant_id, id));
  CREATE TABLE IF NOT EXISTS sales_touches (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, id TEXT NOT NULL, client_kind TEXT NOT NULL,
    client_id TEXT NOT NULL, author TEXT NOT NULL, record TEXT NOT NULL, record_hash TEXT NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0, UNIQUE (tenant_id, id));
  CREATE TABLE IF NOT EXISTS sales_generations (
    tenant_id TEXT NOT NULL, kind TEXT NOT NULL, id TEXT NOT NULL, generation INTEGER NOT NULL,
    PRIMARY KEY (tenant_id, kind, id));
  CREATE TABLE IF NOT EXISTS sales_replays (
    tenant_id TEXT NOT NULL, route TEXT NOT NULL, key TEXT NOT NULL, reply TEXT NOT NULL,
    PRIMARY KEY (tenant_id, route, key));
  CREATE TABLE IF NOT EXISTS sales_panels (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, save_id TEXT NOT NULL, member_id TEXT NOT NULL,
    admired TEXT NOT NULL, saved_at TEXT NOT NULL, UNIQUE (tenant_id, save_id));
  CREATE TABLE IF NOT EXISTS sales_typed (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, type TEXT NOT NULL, key TEXT NOT NULL,
    content TEXT NOT NULL, body TEXT NOT NULL, card TEXT NOT NULL, UNIQUE (tenant_id, type, key));
  CREATE TABLE IF NOT EXISTS sales_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Stamped into stageHistory, editedAt and the snapshot's fetchedAt. The first two are part of
// hashed records, so a real clock here would give the same write a different hash on each run.
constexpr std::string_view kNow = "2026-11-02T15:30:00Z";
// Default of `created` in the key tables below, so it enters the hash of every record that gives
// no date of its own. It is the date part of kNow, and the two should change together.
constexpr std::string_view kToday = "2026-11-02";
// Serves both as the slice length in history_route and as the `limit` reported to the client, so
// the two cannot drift apart.
constexpr std::size_t kPage = 50;
// The exact, case-sensitive stage names that canonical_stage accepts. Their order is the order of
// the rows sales_pipeline_route answers, and open_stage and pipeline_route spell the two closed
// names out again, so a rename has to reach them as well.
constexpr std::array<std::string_view, 6> kStages{"Lead", "Discovery", "Proposal", "Negotiation", "Closed-Won", "Closed-Lost"};

// One key of a stored record: its default, and whether the interface leaves it out when null.
struct Key {
  std::string_view name;
  // Used when the key is absent from the input. A key given as null keeps its null and does not
  // fall back to this.
  Json fallback;
  // Lets shown tell a key that is written as null from one that vanishes: a client's null
  // `website` appears as null, while a null `nextActionOwner` does not appear.
  bool omit = false;
};

// The keys of an account with their defaults. Adding, removing or reordering one can change what
// normalised builds and hash_of digests, so hashes written down in test cases may move with it.
const std::vector<Key>& account_keys() {
  static const std::vector<Key> keys{
      {"norvEventRefs", Json::array()}, {"slug", ""}, {"name", ""}, {"industry", ""}, {"size", "smb"}, {"geo", ""},
      {"parentAccount", nullptr}, {"website", nullptr}, {"hq", nullptr}, {"employees", nullptr}, {"status", nullptr},
      {"icpFit", nullptr}, {"preferredLanguage", "en"}, {"created", std::string(kToday)}, {"lastTouched", nullptr},
      {"nextAction", nullptr}, {"nextActionBy", nullptr}, {"nextActionOwner", nullptr, true},
      {"nextActionOwnerId", nullptr, true}, {"body", ""}};
  return keys;
}

// The keys of a contact. `account` holds the slug of the contact's company and may be null;
// touch_route copies it into the accountId of a touch recorded on the contact.
const std::vector<Key>& contact_keys() {
  static const std::vector<Key> keys{
      {"norvEventRefs", Json::array()}, {"slug", ""}, {"name", ""}, {"account", nullptr}, {"title", nullptr},
      {"email", nullptr}, {"phone", nullptr}, {"role", nullptr}, {"sourceRoles", Json::array()}, {"crmStatus", nullptr},
      {"crmSubstatus", nullptr}, {"followUpOn", nullptr}, {"created", std::string(kToday)}, {"preferredLanguage", "en"},
      {"lastTouched", nullptr}, {"nextAction", nullptr}, {"nextActionBy", nullptr}, {"nextActionOwner", nullptr, true},
      {"nextActionOwnerId", nullptr, true}, {"body", ""}};
  return keys;
}

// The keys of a deal. Unlike the two client kinds it has no norvEventRefs, which is why shown
// leaves that key out for deals. `account` is the company's slug, and has_open_deals matches on
// it.
const std::vector<Key>& deal_keys() {
  static const std::vector<Key> keys{
      {"slug", ""}, {"name", ""}, {"account", ""}, {"contacts", Json::array()}, {"sku", ""}, {"skuName", ""},
      {"stage", "Lead"}, {"pipelineStatus", nullptr, true}, {"value", nullptr}, {"currency", nullptr},
      {"probability", nullptr}, {"closeDate", nullptr}, {"source", "manual"}, {"introSource", nullptr}, {"icp", ""},
      {"preferredLanguage", "en"}, {"created", std::string(kToday)}, {"lastTouched", nullptr}, {"nextAction", nullptr},
      {"nextActionBy", nullptr}, {"nextActionOwnerId", nullptr, true}, {"lostReason", nullptr}, {"ownerId", nullptr, true},
      {"origin", nullptr, true}, {"wonReason", nullptr, true}, {"closeNote", nullptr, true}, {"closedAt", nullptr, true},
      {"stageHistory", nullptr, true}, {"closeDatePushes", nullptr, true}, {"body", ""}};
  return keys;
}

// Whatever is neither "account" nor "contact" is taken as a deal, so callers must check a kind
// that comes from a request before it gets here.
const std::vector<Key>& keys_of(std::string_view kind) {
  return kind == "account" ? account_keys() : kind == "contact" ? contact_keys() : deal_keys();
}

// Every key of the kind in order, the given value or the default; "deleted"/"archived" kept.
Json normalised(std::string_view kind, const Json& given) {
  // Built by walking the kind's key list and not the input, so a key the list does not know is
  // dropped, and records given with their keys in different orders come out alike.
  Json out = Json::object();
  for (const auto& key : keys_of(kind)) {
    auto it = given.find(std::string(key.name));
    out[std::string(key.name)] = it != given.end() ? *it : key.fallback;
  }
  // An empty name falls back to the slug: slug "acme" with no name gives name "acme". The type
  // test comes first because get_ref throws when the value is not a string.
  if (out["name"].is_string() && out["name"].get_ref<const std::string&>().empty()) out["name"] = out["slug"];
  // The flag is stored when it is exactly true and otherwise left absent. Readers such as
  // snapshot_route and open_stage test for the key's presence, so a stored false would count as
  // set.
  for (const char* flag : {"deleted", "archived"})
    if (given.contains(flag) && given[flag] == true) out[flag] = true;
  return out;
}

// Digests the serialised record, flags included, so changing any field gives a new hash, while a
// write that leaves the content as it was keeps the old one. Edit routes compare this value with
// the one the client quotes.
std::string hash_of(const Json& record) { return text::sha256_hex(record.dump()); }

// The record as the snapshot writes it: recordHash placed as the interface reads it, flags dropped.
Json shown(std::string_view kind, const Json& record, const std::string& hash) {
  // Keys go in one by one in reading order: the event references for a client, then recordHash,
  // then the rest of the kind's list. The hash is passed in and not computed here, because it
  // covers the stored record and not this view of it.
  Json out = Json::object();
  if (kind != "deal") out["norvEventRefs"] = record.value("norvEventRefs", Json::array());
  out["recordHash"] = hash;
  for (const auto& key : keys_of(kind)) {
    // Already written ahead of recordHash, so the loop must not place it a second time.
    if (key.name == "norvEventRefs") continue;
    const Json value = record.value(std::string(key.name), key.fallback);
    if (key.omit && value.is_null()) continue;
    out[std::string(key.name)] = value;
  }
  return out;
}

// ---- settings and callers ----

std::optional<std::string> setting(SqliteDb& db, const std::string& name) {
  // No row gives nullopt, which callers treat differently from a stored "0": pack_active falls
  // back to the general switch, and other callers read the row's mere presence as a yes.
  auto q = db.prepare("SELECT value FROM sales_settings WHERE name = ?1");
  q.bind(1, name);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

// Passing nullopt removes the row. Settings tested by presence, such as "personal/" for a
// workspace, have to be turned off this way, because a stored "0" would still count as present.
void put_setting(SqliteDb& db, const std::string& name, const std::optional<std::string>& value) {
  if (!value) {
    auto q = db.prepare("DELETE FROM sales_settings WHERE name = ?1");
    q.bind(1, name);
    q.run();
    return;
  }
  auto q = db.prepare("INSERT OR REPLACE INTO sales_settings (name, value) VALUES (?1, ?2)");
  q.bind(1, name).bind(2, *value);
  q.run();
}

// The workspace's own row wins over the general switch, and with neither the pack is on. With
// "pack/t1" at "0" and pack_active at "1", t1 is off while a workspace without its own row is on.
bool pack_active(SqliteDb& db, const std::string& tenant) {
  if (auto own = setting(db, "pack/" + tenant)) return *own == "1";
  return setting(db, "pack_active").value_or("1") == "1";
}

// Who is asking, as caller works it out. An empty `user` means the workspace's own bearer; then
// `admin` is true, and records name no author.
struct Caller {
  std::string tenant;
  std::optional<std::string> user;
  bool admin = false;
};

// Gives an empty string when there is no active membership, so a comparison with "admin" fails
// without a separate test for a missing row.
std::string role_of(SqliteDb& db, const std::string& tenant, const std::string& user) {
  auto q = db.prepare("SELECT role FROM memberships WHERE tenant_id = ?1 AND user_id = ?2 AND status = 'active'");
  q.bind(1, tenant).bind(2, user);
  return q.step() ? q.text(0) : std::string();
}

// A bearer of the workspace itself (no member) acts as its admin; a member's identity token
// names the member, whose workspace is their active membership.
std::optional<Caller> caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Done before anything else so that handlers can use the sales tables as soon as caller returns.
  // A new handler that skips caller has to ensure the schema itself.
  ctx.store.ensure_schema(kSchema);
  const std::string authorization = req.get_header_value("Authorization");
  // "Bearer " is seven characters long, so a header of exactly that size carries an empty token
  // and is refused like a missing one.
  if (!authorization.starts_with("Bearer ") || authorization.size() == 7) {
    refuse(res, 401, "Authorization bearer token required");
    return std::nullopt;
  }
  const std::string token = authorization.substr(7);
  Caller who;
  // A token the store knows and has not revoked settles workspace and member at once. Anything
  // else is tried as an identity token, and without a string `sub` claim the answer is 401.
  if (auto principal = ctx.store.principal(token); principal && !principal->revoked) {
    who.tenant = principal->tenant_id;
    who.user = principal->user_id;
  } else if (auto claims = token_claims(token); claims && claims->contains("sub") && (*claims)["sub"].is_string()) {
    who.user = (*claims)["sub"].get<std::string>();
    auto tenant = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
      // A member may belong to several workspaces. The ordering makes the choice repeatable: the
      // active membership with the lowest tenant_id wins.
      auto q = db.prepare("SELECT tenant_id FROM memberships WHERE user_id = ?1 AND status = 'active' ORDER BY tenant_id");
      q.bind(1, *who.user);
      if (!q.step()) return std::nullopt;
      return q.text(0);
    });
    if (!tenant) {
      refuse(res, 403, "no active membership");
      return std::nullopt;
    }
    who.tenant = *tenant;
  } else {
    refuse(res, 401, "invalid token: Signature verification failed");
    return std::nullopt;
  }
  // Worked out last because it needs both the tenant and the user. A member is an admin by role or
  // by an "admin/" setting that seed wrote; the setting counts by its presence, whatever its
  // value.
  who.admin = ctx.store.with_db([&](SqliteDb& db) {
    if (!who.user) return true;
    return role_of(db, who.tenant, *who.user) == "admin" || setting(db, "admin/" + who.tenant + "/" + *who.user).has_value();
  });
  return who;
}

// The pack must be on for every sales route.
bool pack_on(httplib::Response& res, RouteContext& ctx, const Caller& who) {
  // On false the refusal is already written to `res`, so the handler must return without answering
  // again. The header gives clients a fixed code to test in place of the message text.
  if (ctx.store.with_db([&](SqliteDb& db) { return pack_active(db, who.tenant); })) return true;
  res.set_header("x-velmoria-refusal", "pack_not_active");
  refuse(res, 403, "sales pack not active");
  return false;
}

// Broken JSON and JSON that is not an object both give nullopt. Handlers can then index the result
// by key without a type error, and they choose their own 422 message.
std::optional<Json> json_body(const httplib::Request& req) {
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) return std::nullopt;
  return std::move(*body);
}

// Answers 422 with one detail entry per name. For `where` "set" and the name "stage" the entry's
// loc is ["body", "set", "stage"], which lets a client mark the field at fault.
void invalid_fields(httplib::Response& res, std::string_view where, const std::vector<std::string>& names) {
  Json detail = Json::array();
  for (const auto& name : names) detail.push_back(Json{{"loc", Json::array({"body", where, name})}, {"msg", "invalid value"}});
  reply_json(res, 422, Json{{"detail", detail}});
}

// ---- rows ----

struct Row {
  Json record;
  std::string hash;
};

// Returns deleted clients too, since deletion is a flag inside the record. That lets
// client_patch_route restore one; callers that want live clients test the flag themselves.
std::optional<Row> client_row(SqliteDb& db, const std::string& tenant, const std::string& kind, const std::string& id) {
  auto q = db.prepare("SELECT record, record_hash FROM sales_clients WHERE tenant_id = ?1 AND kind = ?2 AND id = ?3");
  q.bind(1, tenant).bind(2, kind).bind(3, id);
  if (!q.step()) return std::nullopt;
  return Row{Json::parse(q.text(0)), q.text(1)};
}

std::string save_client(SqliteDb& db, const std::string& tenant, const std::string& kind, const std::string& id,
                        const Json& record) {
  // Hashed here and returned, so the stored hash always belongs to the stored text and the caller
  // can answer with it directly. Callers check the expected hash before they call; this function
  // overwrites without asking.
  const std::string hash = hash_of(record);
  // The conflict clause updates the row in place and keeps its seq, so an edited client stays
  // where it was in the snapshot. INSERT OR REPLACE would give it a new seq and move it to the
  // end.
  auto q = db.prepare(
      "INSERT INTO sales_clients (tenant_id, kind, id, record, record_hash) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (tenant_id, kind, id) DO UPDATE SET record = ?4, record_hash = ?5");
  q.bind(1, tenant).bind(2, kind).bind(3, id).bind(4, record.dump()).bind(5, hash);
  q.run();
  return hash;
}

// Finds archived deals as well, which deal_patch_route relies on to bring one back.
std::optional<Row> deal_row(SqliteDb& db, const std::string& tenant, const std::string& id) {
  auto q = db.prepare("SELECT record, record_hash FROM sales_deals WHERE tenant_id = ?1 AND id = ?2");
  q.bind(1, tenant).bind(2, id);
  if (!q.step()) return std::nullopt;
  return Row{Json::parse(q.text(0)), q.text(1)};
}

// The deal counterpart of save_client: the same upsert that keeps seq, and the same returned hash
// for the reply.
std::string save_deal(SqliteDb& db, const std::string& tenant, const std::string& id, const Json& record) {
  const std::string hash = hash_of(record);
  auto q = db.prepare(
      "INSERT INTO sales_deals (tenant_id, id, record, record_hash) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (tenant_id, id) DO UPDATE SET record = ?3, record_hash = ?4");
  q.bind(1, tenant).bind(2, id).bind(3, record.dump()).bind(4, hash);
  q.run();
  return hash;
}

void bump_generation(SqliteDb& db, const std::string& tenant, const std::string& kind, const std::string& id) {
  // The first bump inserts 2 and not 1, because generation_of already reports a client without a
  // row as generation 1. A client thus goes from g1 to g2 to g3, and the first change is as
  // visible to a reader as later ones.
  auto q = db.prepare(
      "INSERT INTO sales_generations (tenant_id, kind, id, generation) VALUES (?1, ?2, ?3, 2) "
      "ON CONFLICT (tenant_id, kind, id) DO UPDATE SET generation = generation + 1");
  q.bind(1, tenant).bind(2, kind).bind(3, id);
  q.run();
}

std::string generation_of(SqliteDb& db, const std::string& tenant, const std::string& kind, const std::string& id) {
  auto q = db.prepare("SELECT generation FROM sales_generations WHERE tenant_id = ?1 AND kind = ?2 AND id = ?3");
  q.bind(1, tenant).bind(2, kind).bind(3, id);
  // The "g" makes it an opaque text token: clients hand it back unchanged and history_route
  // compares it as a string.
  return "g" + std::to_string(q.step() ? q.integer(0) : 1);
}

// Looks up the stored reply of an earlier create. The route name is part of the lookup, so one key
// used for an account and for a touch is two separate requests.
std::optional<std::string> replayed(SqliteDb& db, const std::string& tenant, const std::string& route, const std::string& key) {
  auto q = db.prepare("SELECT reply FROM sales_replays WHERE tenant_id = ?1 AND route = ?2 AND key = ?3");
  q.bind(1, tenant).bind(2, route).bind(3, key);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

// Call this after the write has been made and before answering 201. A refused request stores
// nothing, so the client may correct it and send it again under the same key.
void remember(SqliteDb& db, const std::string& tenant, const std::string& route, const std::string& key, const Json& reply) {
  auto q = db.prepare("INSERT OR REPLACE INTO sales_replays (tenant_id, route, key, reply) VALUES (?1, ?2, ?3, ?4)");
  q.bind(1, tenant).bind(2, route).bind(3, key).bind(4, reply.dump());
  q.run();
}

// Open means in neither closed stage and not archived. `archived` is tested by presence, which
// works because normalised and deal_patch_route store it as true or leave it out.
bool open_stage(const Json& deal) {
  const std::string stage = deal.value("stage", "");
  return stage != "Closed-Won" && stage != "Closed-Lost" && !deal.contains("archived");
}

// Guards the deletion of a company. The account slug lives inside the deal's JSON and has no
// column of its own, so the workspace's deals are parsed one after another until an open one
// matches.
bool has_open_deals(SqliteDb& db, const std::string& tenant, const std::string& account) {
  auto q = db.prepare("SELECT record FROM sales_deals WHERE tenant_id = ?1");
  q.bind(1, tenant);
  while (q.step()) {
    const Json deal = Json::parse(q.text(0));
    if (deal.value("account", "") == account && open_stage(deal)) return true;
  }
  return false;
}

// An empty array stands for a workspace that has set up no statuses. The snapshot then leaves
// `pipeline` out, and deal_patch_route refuses any named status.
Json statuses_of(SqliteDb& db, const std::string& tenant) {
  auto text = setting(db, "statuses/" + tenant);
  return text ? Json::parse(*text) : Json::array();
}

// The match is exact, so "lead" is not "Lead". Null and other non-strings give false instead of
// throwing, which lets callers pass a raw request value.
bool canonical_stage(const Json& stage) {
  return stage.is_string() && std::find(kStages.begin(), kStages.end(), stage.get_ref<const std::string&>()) != kStages.end();
}

// The snake_case key of a write as the record's camelCase key.
std::string record_key(const std::string& key) {
  // These two do not follow the general conversion: the record calls them `name` and `account`, so
  // plain camel-casing would add a stray `dealName` and leave the real field unchanged. A key such
  // as `close_date` takes the general path and becomes `closeDate`.
  if (key == "deal_name") return "name";
  if (key == "account_id") return "account";
  return text::snake_to_lower_camel(key);
}

// ---- snapshot and activation ----

void snapshot_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  const bool current = ctx.store.with_db([&](SqliteDb& db) { return setting(db, "contract_current").value_or("1") == "1"; });
  // Checked before the pack, so an outdated client is told to update even where the pack is off.
  // Turning contract_current off gives the same 426 to a client that does send "2".
  if (req.get_header_value("X-Velmoria-Sales-Contract") != "2" || !current) {
    res.set_header("x-velmoria-refusal", "sales_contract_update_required");
    return refuse(res, 426, "sales contract update required");
  }
  if (!pack_on(res, ctx, *who)) return;
  Json body = Json::object();
  ctx.store.with_db([&](SqliteDb& db) {
    Json accounts = Json::array(), contacts = Json::array(), deals = Json::array();
    auto q = db.prepare("SELECT kind, record, record_hash FROM sales_clients WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, who->tenant);
    while (q.step()) {
      const std::string kind = q.text(0);
      const Json record = Json::parse(q.text(1));
      // Deleted clients keep their row so that they can be restored, so they have to be filtered
      // out here; archived deals are skipped below for the same reason.
      if (record.contains("deleted")) continue;
      (kind == "account" ? accounts : contacts).push_back(shown(kind, record, q.text(2)));
    }
    auto d = db.prepare("SELECT record, record_hash FROM sales_deals WHERE tenant_id = ?1 ORDER BY seq");
    d.bind(1, who->tenant);
    while (d.step()) {
      const Json record = Json::parse(d.text(0));
      if (!record.contains("archived")) deals.push_back(shown("deal", record, d.text(1)));
    }
    body["accounts"] = std::move(accounts);
    body["contacts"] = std::move(contacts);
    body["deals"] = std::move(deals);
    body["fetchedAt"] = std::string(kNow);
    const Json statuses = statuses_of(db, who->tenant);
    // Left out when no statuses are set up, so a client can tell a desk without a pipeline by the
    // missing key.
    if (!statuses.empty()) body["pipeline"] = statuses;
    Json members = Json::array();
    // The LEFT JOIN keeps active members who have no row in `members`. They are listed with a null
    // name unless a seeded name is found below.
    auto m = db.prepare(
        "SELECT m.user_id, p.name FROM memberships m LEFT JOIN members p ON p.user_id = m.user_id "
        "WHERE m.tenant_id = ?1 AND m.status = 'active' ORDER BY m.user_id");
    m.bind(1, who->tenant);
    while (m.step()) {
      const std::string id = m.text(0);
      // A seeded name takes precedence over the one in the members table, so a test can rename
      // someone for this workspace without touching the shared row.
      auto name = setting(db, "member_name/" + who->tenant + "/" + id);
      if (!name) name = m.optional_text(1);
      members.push_back(Json{{"id", id}, {"name", name ? Json(*name) : Json(nullptr)}});
    }
    body["members"] = std::move(members);
    // Absent for the workspace's own bearer, which stands for no particular member.
    if (who->user) body["viewerId"] = *who->user;
    if (auto reasons = setting(db, "close_reasons/" + who->tenant)) body["closeReasons"] = Json::parse(*reasons);
    body["canEditPipeline"] = who->admin;
    body["viewerIsAdmin"] = who->admin;
  });
  reply_json(res, 200, body);
}

void activate_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  // There is no pack_on check here, since this is the route that turns the pack on; requiring it
  // would make activation impossible. The row written below is the workspace's own and outranks
  // the general switch.
  if (!who->admin) return refuse(res, 403, "only a workspace admin may activate the sales pack");
  ctx.store.with_db([&](SqliteDb& db) { put_setting(db, "pack/" + who->tenant, "1"); });
  reply_json(res, 200, Json{{"pack", "sales"}, {"active", true}});
}

// ---- creates ----

void create_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, const std::string& kind) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto body = json_body(req);
  // Indexing the parsed body with a missing key gives null, so one type test covers both a missing
  // `content` and one of the wrong type.
  if (!body || !(*body)["content"].is_object()) return refuse(res, 422, "content required");
  const std::string key = req.get_header_value("Idempotency-Key");
  if (key.empty()) return refuse(res, 422, "Idempotency-Key required");
  const std::string id_key = kind == "account" ? "account_id" : kind == "contact" ? "contact_id" : "deal_id";
  const Json& content = (*body)["content"];
  // The id inside the content must repeat the Idempotency-Key, because the key becomes the
  // record's slug and the id it is stored under. An account sent with key "acme" must carry
  // account_id "acme".
  if (content.value(id_key, "") != key) return invalid_fields(res, "content", {id_key});
  ctx.store.with_db([&](SqliteDb& db) {
    const std::string route = "create/" + kind;
    // Looked up before validation, so a retry gets its first reply with 200 even if the content
    // now differs or the record has changed since. Moving this below the existence checks would
    // turn retries into 409.
    if (auto earlier = replayed(db, who->tenant, route, key)) return reply_json(res, 200, Json::parse(*earlier));
    std::vector<std::string> bad;
    // A deal cannot stand alone: it needs a name, a company and a stage, while a client needs just
    // a name. Each must be a non-empty string, and the misses are collected so that one reply
    // names them together.
    const std::vector<std::string> required =
        kind == "crm-deal" ? std::vector<std::string>{"deal_name", "account_id", "stage"} : std::vector<std::string>{"name"};
    for (const auto& r : required)
      if (!content.contains(r) || !content[r].is_string() || content[r].get_ref<const std::string&>().empty()) bad.push_back(r);
    if (content.contains("stage") && !canonical_stage(content["stage"])) bad.push_back("stage");
    if (content.contains("preferred_language") && content["preferred_language"] != "en" && content["preferred_language"] != "es")
      bad.push_back("preferred_language");
    // The company a deal names must already be stored in the same workspace, so a client has to
    // create the account before its deals.
    if (kind == "crm-deal" && content.contains("account_id") && content["account_id"].is_string() &&
        !client_row(db, who->tenant, "account", content["account_id"].get<std::string>()))
      bad.push_back("account_id");
    if (!bad.empty()) return invalid_fields(res, "content", bad);
    Json given = Json::object();
    for (const auto& [name, value] : content.items())
      if (name != id_key) given[record_key(name)] = value;
    // Set after the loop so that the record's slug is the key even if the content carried a `slug`
    // of its own. The top-level `body` text on the next line likewise replaces one inside the
    // content.
    given["slug"] = key;
    if (body->contains("body") && (*body)["body"].is_string()) given["body"] = (*body)["body"];
    const std::string record_kind = kind == "crm-deal" ? "deal" : kind;
    if (kind == "crm-deal") {
      // Reached when the slug is taken but no reply is remembered for the key, as with a seeded
      // deal. A plain retry was already answered above.
      if (deal_row(db, who->tenant, key)) return refuse(res, 409, "deal exists");
      Json record = normalised("deal", given);
      // Opens the history with the starting stage, so later entries from deal_patch_route have
      // something to follow. pipelineStatus can be read directly because normalised has filled in
      // every key of a deal.
      record["stageHistory"] = Json::array({Json{{"at", std::string(kNow)}, {"by", who->user ? Json(*who->user) : Json(nullptr)},
                                                 {"stage", record["stage"]}, {"status", record["pipelineStatus"]}}});
      save_deal(db, who->tenant, key, record);
    } else {
      if (client_row(db, who->tenant, kind, key)) return refuse(res, 409, "client exists");
      save_client(db, who->tenant, kind, key, normalised(kind, given));
    }
    Json front = content;
    front[id_key] = key;
    // The reply echoes the caller's snake_case content and not the stored record. sha8 is the
    // first eight hex digits of the hash of the key, not of the record, so it cannot serve as an
    // expected_record_hash.
    const Json reply{{"type", kind}, {"sha8", text::sha256_hex(key).substr(0, 8)}, {"frontmatter", front}};
    remember(db, who->tenant, route, key, reply);
    reply_json(res, 201, reply);
  });
}

// ---- changes ----

struct Change {
  // The hash the client last saw. The handlers compare it with the stored hash inside the same
  // with_db call that saves: if two editors both hold hash A and the first write makes it B, the
  // second is refused with 409.
  std::string expected;
  Json set;
};

// Shared by the three PATCH routes. On nullopt the 422 has already been written, so the handler
// just returns. An empty `set` is refused too, since it would ask for no change.
std::optional<Change> change_of(const httplib::Request& req, httplib::Response& res) {
  auto body = json_body(req);
  if (!body || !(*body)["expected_record_hash"].is_string() || !(*body)["set"].is_object() || (*body)["set"].empty()) {
    refuse(res, 422, "expected_record_hash and a set required");
    return std::nullopt;
  }
  return Change{(*body)["expected_record_hash"].get<std::string>(), (*body)["set"]};
}

// Refuses the whole change when any key is outside the list, and names each such key. The route's
// later loop can then copy the remaining keys into the record without filtering them again.
bool allowed(const Json& set, std::initializer_list<std::string_view> fields, httplib::Response& res) {
  std::vector<std::string> bad;
  for (const auto& [key, value] : set.items()) {
    (void)value;
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) bad.push_back(key);
  }
  if (bad.empty()) return true;
  invalid_fields(res, "set", bad);
  return false;
}

void client_patch_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto change = change_of(req, res);
  if (!change) return;
  const std::string kind = ctx.params["kind"], id = ctx.params["id"];
  // Must come before keys and rows are looked up by kind, since keys_of would take an unknown kind
  // for a deal. It answers the same 404 as a missing record.
  if (kind != "account" && kind != "contact") return refuse(res, 404, "Client record not found");
  const bool fits = kind == "account"
                        ? allowed(change->set, {"name", "industry", "website", "hq", "geo", "size", "employees", "preferred_language",
                                                "status", "icp_fit", "body", "deleted"}, res)
                        : allowed(change->set, {"name", "account_id", "title", "email", "phone", "role", "preferred_language", "body",
                                                "deleted"}, res);
  if (!fits) return;
  ctx.store.with_db([&](SqliteDb& db) {
    auto row = client_row(db, who->tenant, kind, id);
    if (!row) return refuse(res, 404, "Client record not found");
    if (row->hash != change->expected) return refuse(res, 409, "Client record changed");
    Json record = row->record;
    // Deleting or restoring is a change of its own: when `deleted` is present, other fields in the
    // same set are ignored. True sets the flag and any other value removes it, which restores the
    // client.
    if (change->set.contains("deleted")) {
      if (!who->admin) return refuse(res, 403, "only an admin may delete or restore a client");
      if (change->set["deleted"] == true) {
        // A company with an open deal cannot be deleted, as that deal would be left pointing to an
        // account the snapshot no longer shows. Contacts have no such rule.
        if (kind == "account" && has_open_deals(db, who->tenant, id))
          return reply_json(res, 409, Json{{"detail", Json{{"error", "company_has_open_deals"}}}});
        record["deleted"] = true;
      } else {
        record.erase("deleted");
      }
    } else {
      // A missing language reads as "en" and passes, and an explicit null passes too and is
      // stored. Any other value must be "en" or "es".
      const auto& language = change->set.value("preferred_language", Json("en"));
      if (!language.is_null() && language != "en" && language != "es") return invalid_fields(res, "set", {"preferred_language"});
      for (const auto& [key, value] : change->set.items()) record[record_key(key)] = value;
    }
    const std::string hash = save_client(db, who->tenant, kind, id, record);
    // Makes pages of this client's history that are already being read answer 409, so a reader
    // starts again instead of mixing states.
    bump_generation(db, who->tenant, kind, id);
    reply_json(res, 200, Json{{"record_hash", hash}});
  });
}

void deal_patch_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto change = change_of(req, res);
  if (!change) return;
  if (!allowed(change->set, {"deal_name", "stage", "pipeline_status", "value", "currency", "close_date", "lost_reason", "next_action",
                             "next_action_by", "next_action_owner_id", "owner_id", "origin", "created", "closed_at", "won_reason",
                             "close_note", "archived", "stage_history", "close_date_pushes"}, res))
    return;
  const std::string id = ctx.params["id"];
  ctx.store.with_db([&](SqliteDb& db) {
    auto row = deal_row(db, who->tenant, id);
    if (!row) return refuse(res, 404, "Client record not found");
    if (row->hash != change->expected) return refuse(res, 409, "Client record changed");
    Json record = row->record;
    // As with a client's deletion, `archived` is handled alone: other fields sent with it are not
    // applied, and any value but true brings the deal back.
    if (change->set.contains("archived")) {
      if (change->set["archived"] == true) record["archived"] = true;
      else record.erase("archived");
    } else {
      std::vector<std::string> bad;
      if (change->set.contains("stage") && !canonical_stage(change->set["stage"])) bad.push_back("stage");
      // A named status must be one of the workspace's own, so with none set up every name is
      // refused. Null skips the check and clears the status. Setting a status here does not move
      // the stage; a client that wants both sends both.
      if (change->set.contains("pipeline_status") && change->set["pipeline_status"].is_string()) {
        bool known = false;
        for (const auto& s : statuses_of(db, who->tenant)) known = known || s.value("name", Json()) == change->set["pipeline_status"];
        if (!known) bad.push_back("pipeline_status");
      }
      if (!bad.empty()) return invalid_fields(res, "set", bad);
      // A copy, taken before the loop overwrites the record; without it the comparison below could
      // not see that the stage moved.
      const Json stage_before = record["stage"];
      for (const auto& [key, value] : change->set.items()) record[record_key(key)] = value;
      // Adds an entry when the stage really changed and the client did not send its own history. A
      // move from "Lead" to "Proposal" adds one entry, while setting "Lead" again adds none. A
      // `stage_history` in the set is stored as given, so adding here as well would record the
      // move twice.
      if (record["stage"] != stage_before && !change->set.contains("stage_history")) {
        // A deal seeded without a history holds null here and has to become an array before
        // push_back.
        if (!record["stageHistory"].is_array()) record["stageHistory"] = Json::array();
        record["stageHistory"].push_back(Json{{"at", std::string(kNow)}, {"by", who->user ? Json(*who->user) : Json(nullptr)},
                                              {"stage", record["stage"]}, {"status", record["pipelineStatus"]}});
      }
    }
    // The new hash goes back in the reply so that the client can make its next change without
    // fetching the snapshot again.
    reply_json(res, 200, Json{{"record_hash", save_deal(db, who->tenant, id, record)}});
  });
}

// ---- touches and history ----

struct TouchRow {
  // The client a touch belongs to and the member who wrote it. They are columns and not parts of
  // the record, so history_route can select by client, and a patch, which rewrites only the
  // record, hash and deleted flag, cannot reassign them.
  std::string client_kind, client_id, author;
  Json record;
  std::string hash;
  // Kept outside the record, unlike a client's flag. history_route filters on the column, and
  // save_touch mixes it into the hash.
  bool deleted = false;
};

std::optional<TouchRow> touch_row(SqliteDb& db, const std::string& tenant, const std::string& id) {
  auto q = db.prepare(
      "SELECT client_kind, client_id, author, record, record_hash, deleted FROM sales_touches WHERE tenant_id = ?1 AND id = ?2");
  q.bind(1, tenant).bind(2, id);
  if (!q.step()) return std::nullopt;
  return TouchRow{q.text(0), q.text(1), q.text(2), Json::parse(q.text(3)), q.text(4), q.integer(5) != 0};
}

std::string save_touch(SqliteDb& db, const std::string& tenant, const std::string& id, const TouchRow& row) {
  // The suffix makes deletion change the hash although the record's text is the same, so an edit
  // that quotes the hash from before the deletion gets 409. Restoring the touch brings its former
  // hash back. The hash held in `row` is ignored.
  const std::string hash = text::sha256_hex(row.record.dump() + (row.deleted ? "/deleted" : ""));
  auto q = db.prepare(
      "INSERT INTO sales_touches (tenant_id, id, client_kind, client_id, author, record, record_hash, deleted) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (tenant_id, id) DO UPDATE SET record = ?6, record_hash = ?7, deleted = ?8");
  q.bind(1, tenant).bind(2, id).bind(3, row.client_kind).bind(4, row.client_id).bind(5, row.author).bind(6, row.record.dump());
  q.bind(7, hash).bind(8, std::int64_t{row.deleted});
  q.run();
  return hash;
}

// Null counts as allowed, so optional fields can be passed in with a null default. A field that is
// required needs its own test for presence, as touch_route makes for `kind`.
bool in_vocabulary(const Json& value, std::initializer_list<std::string_view> words) {
  if (value.is_null()) return true;
  return value.is_string() && std::find(words.begin(), words.end(), value.get_ref<const std::string&>()) != words.end();
}

void touch_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto body = json_body(req);
  if (!body) return refuse(res, 422, "a touch required");
  const std::string kind = ctx.params["kind"], id = ctx.params["id"];
  const std::string key = req.get_header_value("Idempotency-Key");
  ctx.store.with_db([&](SqliteDb& db) {
    // Tested before the key and the client, so a personal workspace gets this 400 for any parsed
    // body. The row's presence decides, not its value.
    if (setting(db, "personal/" + who->tenant))
      return refuse(res, 400, "sales_touch_unsupported_for_personal_credential_tenant");
    if (key.empty() || body->value("touchpoint_id", "") != key) return refuse(res, 422, "Idempotency-Key must be the touchpoint_id");
    // Answers a retry before the hash check further down. The first attempt may itself have
    // changed the client's hash through a next step, and checking first would refuse the retry
    // with 409.
    if (auto earlier = replayed(db, who->tenant, "touch", key)) return reply_json(res, 200, Json::parse(*earlier));
    auto client = (kind == "account" || kind == "contact") ? client_row(db, who->tenant, kind, id) : std::nullopt;
    if (!client || client->record.contains("deleted")) return refuse(res, 404, "Client record not found");
    std::vector<std::string> bad;
    // The presence test is needed because a missing kind reads as null, which in_vocabulary lets
    // through.
    if (!in_vocabulary(body->value("kind", Json()), {"touch", "follow_up_change"}) || !body->contains("kind")) bad.push_back("kind");
    if (!in_vocabulary(body->value("channel", Json()), {"email", "call", "meeting", "whatsapp", "linkedin", "sms", "other", "note"}))
      bad.push_back("channel");
    if (!in_vocabulary(body->value("direction", Json()), {"inbound", "outbound"})) bad.push_back("direction");
    if (!in_vocabulary(body->value("outcome", Json()), {"reached", "attempted"})) bad.push_back("outcome");
    if (!(*body)["summary"].is_string() || (*body)["summary"].get_ref<const std::string&>().empty()) bad.push_back("summary");
    if (!bad.empty()) return invalid_fields(res, "set", bad);
    // Any one of these keys makes the touch also an edit of the client record. Presence counts and
    // not the value, so `next_step` sent as null clears the client's next action.
    const bool next_step = body->contains("next_step") || body->contains("next_step_by") || body->contains("next_step_owner") ||
                           body->contains("next_step_owner_id");
    Json item = Json::object();
    item["id"] = key;
    item["channel"] = body->value("channel", Json());
    item["occurredAt"] = body->value("occurred_at", "");
    item["summary"] = (*body)["summary"];
    item["body"] = body->value("body", "");
    // A touch on a contact also names the contact's company, or null if it has none, so the entry
    // can be tied to both. A touch on an account has no contactId.
    item["accountId"] = kind == "account" ? Json(id) : client->record.value("account", Json());
    item["contactId"] = kind == "contact" ? Json(id) : Json(nullptr);
    item["dealId"] = body->value("deal_id", Json());
    item["leadId"] = nullptr;
    item["direction"] = body->value("direction", Json());
    item["nextStep"] = body->value("next_step", Json());
    item["nextStepBy"] = body->value("next_step_by", Json());
    item["kind"] = (*body)["kind"];
    if (body->contains("outcome")) item["outcome"] = (*body)["outcome"];
    if (next_step) {
      // The expected hash is required only here, since a touch without a next step leaves the
      // client record alone. Nothing has been written yet at this point, so a refusal leaves no
      // half-recorded touch.
      if (body->value("expected_record_hash", "") != client->hash) return refuse(res, 409, "Client record changed");
      Json record = client->record;
      // Has to run before the loop below overwrites nextActionBy. If the client had "2026-11-05"
      // and the touch sets "2026-11-09", the entry keeps the 5th as previousNextStepBy.
      if (body->contains("next_step_by") && !record["nextActionBy"].is_null()) item["previousNextStepBy"] = record["nextActionBy"];
      for (const auto& [from, to] : {std::pair{"next_step", "nextAction"}, std::pair{"next_step_by", "nextActionBy"},
                                     std::pair{"next_step_owner", "nextActionOwner"},
                                     std::pair{"next_step_owner_id", "nextActionOwnerId"}})
        if (body->contains(from)) record[to] = (*body)[from];
      save_client(db, who->tenant, kind, id, record);
    }
    if (body->contains("next_step_owner") && (*body)["next_step_owner"].is_string()) item["nextStepOwner"] = (*body)["next_step_owner"];
    if (who->user) item["recordedBy"] = *who->user;
    if (body->contains("event_ref")) item["eventRef"] = (*body)["event_ref"];
    // The author is stored as an empty string for the workspace's bearer. touch_patch_route
    // compares against this column, not against recordedBy in the record.
    TouchRow row{kind, id, who->user.value_or(""), item, "", false};
    const std::string hash = save_touch(db, who->tenant, key, row);
    bump_generation(db, who->tenant, kind, id);
    // record_hash is the touch's hash, for a later PATCH of this entry. If a next step changed the
    // client too, the client's new hash is not in this reply and comes from the next snapshot.
    const Json reply{{"touchpoint_id", key}, {"sha8", hash.substr(0, 8)}, {"record_hash", hash}};
    remember(db, who->tenant, "touch", key, reply);
    reply_json(res, 201, reply);
  });
}

void touch_patch_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto change = change_of(req, res);
  if (!change || !allowed(change->set, {"summary", "body", "channel", "direction", "occurred_at", "deleted"}, res)) return;
  const std::string id = ctx.params["id"];
  ctx.store.with_db([&](SqliteDb& db) {
    auto row = touch_row(db, who->tenant, id);
    if (!row) return refuse(res, 404, "Touch not found");
    if (row->hash != change->expected) return refuse(res, 409, "Client record changed");
    // The author or an admin may edit. The workspace's own bearer passes as an admin, so the empty
    // fallback matters only for the comparison's type.
    if (!who->admin && who->user.value_or("") != row->author) return refuse(res, 403, "only the author or an admin may change an entry");
    std::vector<std::string> bad;
    if (change->set.contains("channel") &&
        !in_vocabulary(change->set["channel"], {"email", "call", "meeting", "whatsapp", "linkedin", "sms", "other", "note"}))
      bad.push_back("channel");
    if (change->set.contains("direction") && !in_vocabulary(change->set["direction"], {"inbound", "outbound"}))
      bad.push_back("direction");
    if (!bad.empty()) return invalid_fields(res, "set", bad);
    // Deletion flips the flag and leaves the record as it was, without edit stamps, so a restored
    // entry reads exactly as before. Other fields in the same set are ignored.
    if (change->set.contains("deleted")) {
      row->deleted = change->set["deleted"] == true;
    } else {
      // A changed `occurred_at` lands in occurredAt, which history_route sorts by, so an edit can
      // move the entry to another page. The generation bump below makes a reader notice.
      for (const auto& [key, value] : change->set.items()) row->record[record_key(key)] = value;
      row->record["editedAt"] = std::string(kNow);
      if (who->user) row->record["editedBy"] = *who->user;
    }
    const std::string hash = save_touch(db, who->tenant, id, *row);
    // Uses the client stored with the touch, since the path carries just the touch's id.
    bump_generation(db, who->tenant, row->client_kind, row->client_id);
    reply_json(res, 200, Json{{"record_hash", hash}});
  });
}

void history_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  const std::string kind = req.get_param_value("kind"), id = req.get_param_value("id");
  const std::size_t offset = req.has_param("offset") ? std::stoul(req.get_param_value("offset")) : 0;
  ctx.store.with_db([&](SqliteDb& db) {
    if (!client_row(db, who->tenant, kind, id)) return refuse(res, 404, "Client record not found");
    const std::string generation = generation_of(db, who->tenant, kind, id);
    // A reader passes the generation of its first page with the later ones. If a touch arrives in
    // between, g1 has become g2 and the 409 tells it to start over; otherwise entries could shift
    // and be skipped or shown twice. Without the parameter the check is left out.
    if (req.has_param("generation") && req.get_param_value("generation") != generation)
      return refuse(res, 409, "History changed");
    std::vector<Json> entries;
    auto q = db.prepare(
        "SELECT record, record_hash FROM sales_touches WHERE tenant_id = ?1 AND client_kind = ?2 AND client_id = ?3 "
        "AND deleted = 0 ORDER BY seq DESC");
    q.bind(1, who->tenant).bind(2, kind).bind(3, id);
    while (q.step()) {
      Json item = Json::parse(q.text(0));
      item["recordHash"] = q.text(1);
      entries.push_back(std::move(item));
    }
    // Sorts by when a touch happened, newest first, comparing text, which gives time order as long
    // as the stamps share one ISO form. The sort must be stable: entries with equal times then
    // keep the query's order, latest recorded first.
    std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
      return a.value("occurredAt", "") > b.value("occurredAt", "");
    });
    Json items = Json::array();
    // With 120 entries, offset 50 gives entries 50 to 99 and nextOffset 100, and offset 100 gives
    // the last 20 and a null nextOffset. An offset past the end gives an empty page and no error.
    for (std::size_t i = offset; i < entries.size() && i < offset + kPage; ++i) items.push_back(entries[i]);
    // Strictly less, so a history that ends exactly on a page boundary does not announce an empty
    // page: 100 entries at offset 50 give a null nextOffset.
    const bool more = offset + kPage < entries.size();
    reply_json(res, 200, Json{{"items", items}, {"total", entries.size()}, {"limit", kPage}, {"offset", offset},
                              {"nextOffset", more ? Json(offset + kPage) : Json(nullptr)}, {"generation", generation},
                              {"order", "newest_first"}, {"outsideTextMarked", true}});
  });
}

void event_refs_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = json_body(req);
  if (!body || !(*body)["expected_record_hash"].is_string() || !(*body)["refs"].is_array())
    return refuse(res, 422, "expected_record_hash and refs required");
  const std::string kind = ctx.params["kind"], id = ctx.params["id"];
  ctx.store.with_db([&](SqliteDb& db) {
    auto row = client_row(db, who->tenant, kind, id);
    if (!row) return refuse(res, 404, "client not found");
    if (row->hash != (*body)["expected_record_hash"].get<std::string>()) return refuse(res, 409, "client record changed");
    // The list is replaced and not merged, so a client that adds one reference must send the old
    // ones with it. The references are part of the record, so the client's hash changes and the
    // reply carries the new one.
    row->record["norvEventRefs"] = (*body)["refs"];
    const std::string hash = save_client(db, who->tenant, kind, id, row->record);
    reply_json(res, 200, Json{{"record_hash", hash}, {"refs", (*body)["refs"]}});
  });
}

// ---- panels and pipeline ----

void panel_save_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto body = json_body(req);
  const std::string key = req.get_header_value("Idempotency-Key");
  if (!body || !(*body)["content"].is_object() || key.empty()) return refuse(res, 422, "content and Idempotency-Key required");
  const Json& content = (*body)["content"];
  if (!content.value("admired", Json()).is_array() || !content.value("saved_at", Json()).is_string())
    return invalid_fields(res, "content", {"admired"});
  ctx.store.with_db([&](SqliteDb& db) {
    // A repeated save answers the first reply with 200 and adds no row. Without this lookup the
    // insert would run into the table's unique (tenant_id, save_id).
    if (auto earlier = replayed(db, who->tenant, "panel", key)) return reply_json(res, 200, Json::parse(*earlier));
    // The column does not allow null, so saves by the workspace's own bearer go under the name
    // "workspace".
    const std::string member = who->user.value_or("workspace");
    auto q = db.prepare(
        "INSERT INTO sales_panels (tenant_id, save_id, member_id, admired, saved_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    q.bind(1, who->tenant).bind(2, key).bind(3, member).bind(4, content["admired"].dump()).bind(5, content["saved_at"].get<std::string>());
    q.run();
    const Json reply{{"type", "sales-panel"},
                     {"frontmatter", Json{{"member_id", member}, {"saved_at", content["saved_at"]}, {"admired", content["admired"]}}}};
    remember(db, who->tenant, "panel", key, reply);
    reply_json(res, 201, reply);
  });
}

void panel_list_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  const std::int64_t limit = req.has_param("limit") ? std::stoll(req.get_param_value("limit")) : 500;
  Json items = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // Newest means latest stored, by seq; the client's own saved_at plays no part in the order.
    auto q = db.prepare("SELECT member_id, saved_at, admired FROM sales_panels WHERE tenant_id = ?1 ORDER BY seq DESC LIMIT ?2");
    q.bind(1, who->tenant).bind(2, limit);
    while (q.step())
      items.push_back(Json{{"frontmatter", Json{{"member_id", q.text(0)}, {"saved_at", q.text(1)}, {"admired", Json::parse(q.text(2))}}}});
  });
  reply_json(res, 200, Json{{"type", "sales-panel"}, {"items", items}});
}

// ---- typed records the agent keeps: coaching notes and client conversations ----

// A record under its Idempotency-Key, once: the same key again is 409 `record_exists`.
void typed_save_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, const std::string& type) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  auto body = json_body(req);
  const std::string key = req.get_header_value("Idempotency-Key");
  if (!body || !(*body)["content"].is_object() || key.empty()) return refuse(res, 422, "content and Idempotency-Key required");
  const Json& content = (*body)["content"];
  const Json text = body->value("body", Json(""));
  if (!text.is_string()) return invalid_fields(res, "body", {});
  ctx.store.with_db([&](SqliteDb& db) {
    // The type is part of the lookup, so a note and a conversation may share a key. Unlike
    // create_route no reply is kept, and a client reads the 409 as a sign that its earlier attempt
    // arrived.
    auto seen = db.prepare("SELECT 1 FROM sales_typed WHERE tenant_id = ?1 AND type = ?2 AND key = ?3");
    seen.bind(1, who->tenant).bind(2, type).bind(3, key);
    if (seen.step()) return reply_json(res, 409, Json{{"detail", Json{{"error", "record_exists"}}}});
    // `content` and `card` are stored as JSON text, so an absent card becomes the text null, which
    // the NOT NULL column accepts. `body` is stored as plain text and typed_list_route returns it
    // without parsing.
    auto q = db.prepare("INSERT INTO sales_typed (tenant_id, type, key, content, body, card) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    q.bind(1, who->tenant).bind(2, type).bind(3, key).bind(4, content.dump()).bind(5, text.get<std::string>())
        .bind(6, body->value("card", Json(nullptr)).dump());
    q.run();
    reply_json(res, 201, Json{{"type", type}, {"frontmatter", content}});
  });
}

void typed_list_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, const std::string& type) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  const std::int64_t limit = req.has_param("limit") ? std::stoll(req.get_param_value("limit")) : 500;
  Json items = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // Newest first by order of storing, at most 500 unless the client asks otherwise. The stored
    // card is not part of the listing.
    auto q = db.prepare("SELECT content, body FROM sales_typed WHERE tenant_id = ?1 AND type = ?2 ORDER BY seq DESC LIMIT ?3");
    q.bind(1, who->tenant).bind(2, type).bind(3, limit);
    while (q.step()) items.push_back(Json{{"frontmatter", Json::parse(q.text(0))}, {"body", q.text(1)}});
  });
  reply_json(res, 200, Json{{"type", type}, {"items", items}});
}

// The open desk per stage: how many deals and the sum of the values that were given.
void sales_pipeline_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  Json stages = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // Driven by the fixed stage list, so a stage without deals still gets a row with count 0, and
    // the two closed stages get rows too. The workspace's deals are read again for each stage.
    for (auto stage : kStages) {
      std::int64_t count = 0;
      double value = 0;
      auto q = db.prepare("SELECT record FROM sales_deals WHERE tenant_id = ?1");
      q.bind(1, who->tenant);
      while (q.step()) {
        const Json deal = Json::parse(q.text(0));
        if (deal.value("stage", "") != stage || deal.value("archived", false)) continue;
        ++count;
        // Values are kept as strings and read as numbers here. Two "Lead" deals valued "1000" and
        // null give count 2 and value 1000: a deal without a value is counted but adds nothing.
        if (deal.contains("value") && deal["value"].is_string()) value += std::strtod(deal["value"].get<std::string>().c_str(), nullptr);
      }
      stages.push_back(Json{{"stage", stage}, {"count", count}, {"value", value}});
    }
  });
  reply_json(res, 200, Json{{"stages", stages}});
}

void pipeline_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who || !pack_on(res, ctx, *who)) return;
  // An admin of one workspace may not set up another, so the tenant in the path must be the
  // caller's own.
  if (ctx.params["tenant"] != who->tenant || !who->admin) return refuse(res, 403, "only an admin may set the pipeline");
  auto body = json_body(req);
  if (!body) return refuse(res, 422, "a setup required");
  ctx.store.with_db([&](SqliteDb& db) {
    const Json before = statuses_of(db, who->tenant);
    // Without a `statuses` array the present setup stays, so a client can send just moves or close
    // reasons.
    const Json after = body->contains("statuses") && (*body)["statuses"].is_array() ? (*body)["statuses"] : before;
    // Finds the stage behind a status name, or null when the list lacks the name. The checks and
    // the moves below both rely on that null.
    auto stage_in = [](const Json& statuses, const Json& name) -> Json {
      for (const auto& s : statuses)
        if (s.value("name", Json()) == name) return s.value("stage", Json());
      return nullptr;
    };
    // These checks run before the first write, so a refused setup leaves the deals and the stored
    // statuses untouched.
    for (const auto& s : after)
      if (!s.is_object() || !s.value("name", Json()).is_string() || !canonical_stage(s.value("stage", Json())))
        return refuse(res, 422, "statuses need a name and a stage");
    const Json moves = body->value("moves", Json::object());
    for (const auto& [from, to] : moves.items()) {
      const Json old_stage = stage_in(before, from), new_stage = stage_in(after, to);
      if (new_stage.is_null()) return refuse(res, 422, "a move must name a status of the setup");
      // A move may rename a closed status but not change how the deal ended: from a "Closed-Won"
      // status to another "Closed-Won" one is fine, to a "Closed-Lost" or open one is 422. A
      // `from` name unknown to the old setup has no stage and is not held to this.
      const bool closed_before = old_stage == "Closed-Won" || old_stage == "Closed-Lost";
      if (closed_before && new_stage != old_stage) return reply_json(res, 422, Json{{"detail", Json{{"error", "outcome_change"}}}});
    }
    const Json unplaced = body->value("unplaced", Json::object());
    std::uint32_t moved = 0, unresolved = 0;
    auto q = db.prepare("SELECT id, record FROM sales_deals WHERE tenant_id = ?1");
    q.bind(1, who->tenant);
    // Read in full before any deal is saved, so the loop below does not update the table while the
    // query is still stepping through it.
    std::vector<std::pair<std::string, Json>> deals;
    while (q.step()) deals.emplace_back(q.text(0), Json::parse(q.text(1)));
    for (auto& [id, deal] : deals) {
      const Json status = deal["pipelineStatus"];
      Json target = nullptr;
      // A deal with a status follows `moves`, keyed by status name; a deal without one follows
      // `unplaced`, keyed by its stage. The contains test must come first, as indexing a const
      // Json with a missing key is not allowed.
      if (status.is_string() && moves.contains(status.get<std::string>())) target = moves[status.get<std::string>()];
      else if (status.is_null() && deal["stage"].is_string() && unplaced.contains(deal["stage"].get<std::string>()))
        target = unplaced[deal["stage"].get<std::string>()];
      if (target.is_string()) {
        deal["pipelineStatus"] = target;
        // The stage follows the status. If "New" at "Lead" is moved to "Qualified" at "Discovery",
        // a deal in "New" ends with status "Qualified" and stage "Discovery".
        deal["stage"] = stage_in(after, target);
        save_deal(db, who->tenant, id, deal);
        ++moved;
      }
      // Counts deals still without a status once there is a setup to place them in. With no
      // statuses at all nothing counts as unresolved.
      if (!after.empty() && deal["pipelineStatus"].is_null()) ++unresolved;
    }
    put_setting(db, "statuses/" + who->tenant, after.dump());
    // Three cases: an absent key leaves the reasons alone, null removes them so that the snapshot
    // drops closeReasons, and any other value replaces them.
    if (body->contains("close_reasons")) {
      const Json& reasons = (*body)["close_reasons"];
      put_setting(db, "close_reasons/" + who->tenant, reasons.is_null() ? std::nullopt : std::optional(reasons.dump()));
    }
    reply_json(res, 200, Json{{"tenant_id", who->tenant}, {"moved", moved}, {"unresolved_count", unresolved}});
  });
}

// ---- seeding ----

std::string seeded_record(SqliteDb& db, const std::string& tenant, const std::string& kind, const Json& given) {
  // The slug doubles as the row's id, so seeding the same slug again overwrites that record.
  // Normalising first means a test gives only the keys it cares about.
  const std::string id = given.value("slug", "");
  if (kind == "deal") return save_deal(db, tenant, id, normalised("deal", given));
  return save_client(db, tenant, kind, id, normalised(kind, given));
}

Json seed(Store& store, const Json& body) {
  store.ensure_schema(kSchema);
  const std::string tenant = body.value("tenant", store.seed().tenant_id);
  Json hashes = Json::object();
  store.with_db([&](SqliteDb& db) {
    // Stored as "0" and not removed when false, because without a row pack_active would fall back
    // to the general switch, which is on by default.
    if (body.contains("pack_active")) put_setting(db, "pack/" + tenant, body["pack_active"] == true ? "1" : "0");
    // The opposite of the line above: false removes the row, since touch_route looks only at
    // whether it exists.
    if (body.contains("personal")) put_setting(db, "personal/" + tenant, body["personal"] == true ? std::optional<std::string>("1") : std::nullopt);
    for (const auto& admin : body.value("admins", Json::array())) put_setting(db, "admin/" + tenant + "/" + admin.get<std::string>(), "1");
    // Held in a named variable because items() refers to the object it walks; calling it on the
    // temporary that value() returns would leave the loop reading a destroyed object.
    const Json names = body.value("member_names", Json::object());
    for (const auto& [id, name] : names.items())
      put_setting(db, "member_name/" + tenant + "/" + id, name.get<std::string>());
    if (body.contains("statuses")) put_setting(db, "statuses/" + tenant, body["statuses"].dump());
    if (body.contains("close_reasons")) put_setting(db, "close_reasons/" + tenant, body["close_reasons"].dump());
    // The answer maps each slug to its hash, ready for use as an expected_record_hash. Kinds share
    // that map, so where an account and a contact have the same slug the later one's hash is what
    // comes back.
    for (const auto& [list, kind] : {std::pair{"accounts", "account"}, std::pair{"contacts", "contact"}, std::pair{"deals", "deal"}})
      for (const auto& record : body.value(list, Json::array()))
        hashes[record.value("slug", "")] = seeded_record(db, tenant, kind, record);
    // Activity entries brought in from outside (synced mail, public forms) or written by members.
    for (const auto& entry : body.value("history", Json::array())) {
      // The item is stored as given, with no vocabulary checks or defaults, so a test can place
      // entries touch_route would refuse. Its `id` becomes the touch's id, and items without one
      // would share the empty id and overwrite each other.
      TouchRow row{entry.value("client_kind", "account"), entry.value("client_id", ""), entry.value("author", ""),
                   entry.value("item", Json::object()), "", false};
      hashes[row.record.value("id", "")] = save_touch(db, tenant, row.record.value("id", ""), row);
    }
  });
  return hashes;
}

}  // namespace

// Binds paths to handlers. The names in braces are the ones handlers read from ctx.params, so
// renaming one here means renaming it there.
void add_sales_routes(Routes& routes) {
  routes.add("GET", "/sales/snapshot", &snapshot_route);
  routes.add("POST", "/tenants/me/schema-packs/sales/activate", &activate_route);
  // `kind` is captured by value because the handler outlives the loop; a reference would dangle
  // once registration ends. The typed routes below capture `type` in the same way.
  for (std::string kind : {"account", "contact", "crm-deal"})
    routes.add("POST", "/memory/typed/" + kind,
               [kind](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { create_route(req, res, ctx, kind); });
  routes.add("GET", "/memory/typed/sales-panel", &panel_list_route);
  routes.add("POST", "/memory/typed/sales-panel", &panel_save_route);
  routes.add("PATCH", "/sales/clients/{kind}/{id}", &client_patch_route);
  routes.add("PATCH", "/sales/deals/{id}", &deal_patch_route);
  routes.add("PATCH", "/sales/touches/{id}", &touch_patch_route);
  routes.add("POST", "/sales/clients/{kind}/{id}/touches", &touch_route);
  routes.add("PUT", "/sales/clients/{kind}/{id}/event-refs", &event_refs_route);
  routes.add("GET", "/sales/history", &history_route);
  routes.add("PUT", "/admin/sales/pipeline/{tenant}", &pipeline_route);
  routes.add("GET", "/sales/pipeline", &sales_pipeline_route);
  for (std::string type : {"sales-coaching-note", "sales-conversation"})
    routes.add("POST", "/memory/typed/" + type,
               [type](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { typed_save_route(req, res, ctx, type); });
  routes.add("GET", "/memory/typed/sales-coaching-note", [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
    typed_list_route(req, res, ctx, "sales-coaching-note");
  });
}

// Writes into the seeded workspace and returns the hash for a test to quote. An existing client
// under the id is replaced as a whole: fields other than name and references go back to their
// defaults, including a deleted flag.
std::string put_sales_client(Store& store, const std::string& kind, const std::string& id, const std::string& name,
                             const Json& refs) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    return save_client(db, store.seed().tenant_id, kind, id, normalised(kind, Json{{"slug", id}, {"name", name}, {"norvEventRefs", refs}}));
  });
}

void set_sales_pack_active(Store& store, bool active) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Removes the workspaces' own rows first, since they outrank the general switch and a
    // workspace activated earlier would otherwise stay on after a switch-off. The pattern's slash
    // keeps pack_active itself out of the match.
    db.exec("DELETE FROM sales_settings WHERE name LIKE 'pack/%'");
    put_setting(db, "pack_active", active ? "1" : "0");
  });
}

// With false, snapshot_route answers 426 to every client whatever contract it sends, which lets a
// test see how a client copes with being outdated.
void set_sales_contract_current(Store& store, bool current) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) { put_setting(db, "contract_current", current ? "1" : "0"); });
}

// True means the request was answered, even if with an error; false means nothing was written to
// `res` and the caller may try other control routes.
bool handle_sales_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res) {
  if (req.method != "POST") return false;
  if (what == "sales/seed") {
    reply_json(res, 200, Json{{"record_hashes", seed(store, body)}});
    return true;
  }
  if (what == "sales/change") {
    // A change made behind the client's back: the record's keys replaced, its hash new.
    store.ensure_schema(kSchema);
    const std::string tenant = body.value("tenant", store.seed().tenant_id);
    const std::string kind = body.value("kind", "account"), id = body.value("id", "");
    auto hash = store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
      auto row = kind == "deal" ? deal_row(db, tenant, id) : client_row(db, tenant, kind, id);
      if (!row) return std::nullopt;
      // A named copy for the same reason as in seed: items() must not walk a temporary. The keys
      // here are the record's own camelCase ones and go in unconverted, without the hash check or
      // vocabulary of the PATCH routes.
      const Json set = body.value("set", Json::object());
      for (const auto& [key, value] : set.items()) row->record[key] = value;
      return kind == "deal" ? save_deal(db, tenant, id, row->record) : save_client(db, tenant, kind, id, row->record);
    });
    if (!hash) refuse(res, 404, "no such record");
    else reply_json(res, 200, Json{{"record_hash", *hash}});
    return true;
  }
  if (what == "sales/client") {
    // The name defaults to the id, which works because `id` is declared earlier in the same
    // statement.
    const std::string kind = body.value("kind", "account"), id = body.value("id", ""), name = body.value("name", id);
    if ((kind != "account" && kind != "contact") || id.empty()) {
      refuse(res, 400, "kind account or contact and an id required");
      return true;
    }
    reply_json(res, 200, Json{{"record_hash", put_sales_client(store, kind, id, name, body.value("refs", Json::array()))}});
    return true;
  }
  if (what == "sales/pack") {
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
