// The member's own call connections, as the connection page reads and changes them:
//   GET    /calls/connections                                                  the page
//   POST   /calls/connections/granola                     {api_key, label}    link by key
//   PUT    /calls/connections/{source}/{account}/consent  {expected_revision, enabled, consent_version, destination_connection_id}
//   DELETE /calls/connections/{source}/{account}?expected_revision=N
//   PUT    /calls/connections/granola/{account}/association-rules/{rule}       a CallRuleWrite
//   DELETE /calls/connections/granola/{account}/association-rules/{rule}?expected_consent_revision=N
// One page per member and workspace, kept as a JSON document; every change moves its revision, and a
// change based on another revision is refused with call_consent_changed. A Granola key is checked
// and dropped: only a key starting "grn_" is accepted, and nothing of it is kept.
#include <httplib.h>

#include <chrono>
#include <string>

#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// The primary key gives each member one row per workspace, and it is what lets INSERT OR REPLACE
// in commit() overwrite the old page instead of adding a second.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS own_call_pages (tenant_id TEXT NOT NULL, user_id TEXT NOT NULL, page TEXT NOT NULL, "
    "PRIMARY KEY (tenant_id, user_id))";
// Where the runtime sends the results of each consent: fixed, distinct version 4 ids.
constexpr const char* kDestination = "0f5e7c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kHistoryDestination = "1f5e7c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b";

// The page of a member who has changed nothing yet: revision 0 and no accounts. It offers two
// separate consents, one for notes and events and one for client history only, each with its own
// version, wording and destination.
Json empty_page() {
  return Json{{"revision", 0},
              {"consent_version", "quorvel_clients_and_norv_events_v2"},
              {"disclosure", "Velmoria may process your recorded calls to keep client notes and linked events up to date."},
              {"disclosure_es",
               "Velmoria puede procesar tus llamadas grabadas para mantener al día las notas de clientes y los eventos vinculados."},
              {"destination_connection_id", kDestination},
              {"client_history_consent",
               {{"consent_version", "quorvel_client_history_v1"},
                {"disclosure", "Velmoria may process your recorded calls to keep client history only."},
                {"disclosure_es", "Velmoria puede procesar tus llamadas grabadas solo para el historial de clientes."},
                {"destination_connection_id", kHistoryDestination}}},
              {"items", Json::array()}};
}

// The pair that keys a page; every load and commit takes it, so one member's change cannot land on
// another's page.
struct Member {
  std::string tenant_id;
  std::string user_id;
};

// Resolves the bearer to a member, creating the table on the way. On nullopt the answer has been
// written, and handlers simply return.
std::optional<Member> member_of(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  // A bearer can stand for a workspace without naming a user. Call connections belong to a person,
  // so such a bearer gets 403 with a code.
  if (!principal->user_id) {
    reply_json(res, 403, Json{{"detail", {{"error", "call_authority_unavailable"}}}});
    return std::nullopt;
  }
  ctx.store.ensure_schema(kSchema);
  return Member{principal->tenant_id, *principal->user_id};
}

// A missing row and a page that does not parse both give the empty page. Nothing is written here,
// so merely viewing the page creates no row.
Json load(RouteContext& ctx, const Member& m) {
  return ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT page FROM own_call_pages WHERE tenant_id = ?1 AND user_id = ?2");
    q.bind(1, m.tenant_id).bind(2, m.user_id);
    if (!q.step()) return empty_page();
    auto parsed = parse_json(q.text(0));
    return parsed ? *parsed : empty_page();
  });
}

// Moves the revision and stores the page; answers it.
void commit(RouteContext& ctx, const Member& m, Json& page, httplib::Response& res) {
  // The one place where the revision moves, by one per stored change. The handler must have made
  // its edits to `page` by now, since the same document is both stored and answered, which gives
  // the client the revision for its next change.
  page["revision"] = page["revision"].get<std::int64_t>() + 1;
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO own_call_pages (tenant_id, user_id, page) VALUES (?1, ?2, ?3)")
        .bind(1, m.tenant_id)
        .bind(2, m.user_id)
        .bind(3, page.dump())
        .run();
  });
  reply_json(res, 200, page);
}

// Refuses with a machine-readable code under `detail.error`, for cases a client should tell apart,
// such as a stale revision or a rejected key; refuse() is used for plain messages.
void refuse_code(httplib::Response& res, int status, std::string_view code) {
  reply_json(res, status, Json{{"detail", {{"error", std::string(code)}}}});
}

// Malformed JSON and valid JSON that is not an object, such as a list, get the same 422, so
// handlers can look up keys freely.
std::optional<Json> body_of(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) {
    refuse(res, 422, "a JSON object body is required");
    return std::nullopt;
  }
  return *body;
}

// The revision a change is based on, from the body or the query; it must be the page's.
bool current(const Json& page, const std::optional<std::int64_t>& based_on, httplib::Response& res) {
  // A missing revision is refused like a stale one, so a client must say what it saw. With the
  // page at 4, a change based on 4 goes through and the page becomes 5; a second change still
  // based on 4 gets 409 and has to reload.
  if (based_on && *based_on == page["revision"].get<std::int64_t>()) return true;
  refuse_code(res, 409, "call_consent_changed");
  return false;
}

// For DELETE requests, which carry the revision in the query. Text that is no number or does not
// fit makes stoll throw; that becomes nullopt, which current() answers with 409.
std::optional<std::int64_t> query_revision(const httplib::Request& req, const std::string& key) {
  if (!req.has_param(key)) return std::nullopt;
  try {
    return std::stoll(req.get_param_value(key));
  } catch (...) {
    return std::nullopt;
  }
}

// Takes the body by non-const reference because indexing an absent key adds it as null. Null is
// not an integer, so an absent revision gives nullopt, as does text or a fraction.
std::optional<std::int64_t> body_revision(Json& body, const std::string& key) {
  return body[key].is_number_integer() ? std::optional(body[key].get<std::int64_t>()) : std::nullopt;
}

// A member's change that carries a body: who, the body, and the page as stored.
struct BodyChange {
  Member m;
  Json body;
  Json page;
};

// The checks run in a fixed order: bearer, then body, then page. The page is loaded last, so a
// refused request does not read it.
std::optional<BodyChange> body_change(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto m = member_of(req, res, ctx);
  if (!m) return std::nullopt;
  auto body = body_of(req, res);
  if (!body) return std::nullopt;
  Json page = load(ctx, *m);
  return BodyChange{*m, *body, page};
}

// Answers a pointer into `page`, so edits through it are what commit() stores. It stays good only
// while the items array is not grown or shrunk; null means there is no such account.
Json* account_in(Json& page, const std::string& source, const std::string& account_id) {
  for (auto& item : page["items"])
    if (item["source"] == source && item["account_id"] == account_id) return &item;
  return nullptr;
}

void list_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto m = member_of(req, res, ctx);
  if (!m) return;
  reply_json(res, 200, load(ctx, *m));
}

// Links an account by key. Unlike the other changes it needs no expected revision, because it only
// adds an account and alters no consent.
void granola_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto m = member_of(req, res, ctx);
  if (!m) return;
  auto body = body_of(req, res);
  if (!body) return;
  if (!(*body)["api_key"].is_string() || !(*body)["label"].is_string()) return refuse(res, 422, "api_key and label are required");
  const std::string key = (*body)["api_key"].get<std::string>();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The rest of the key is not examined.
  if (key.rfind("grn_", 0) != 0) return refuse_code(res, 400, "key_rejected");
  Json page = load(ctx, *m);
  // The account is named after the key without keeping it.
  const std::string account_id = text::sha256_hex("granola-account:" + key).substr(0, 32);
  // The same key always gives the same id, so linking it twice adds no second account, though
  // commit() still moves the revision. A new account starts connected but not authorized: its
  // calls need the separate consent step first.
  if (!account_in(page, "granola", account_id))
    page["items"].push_back(Json{{"association_rules", Json::array()},
                                 {"source", "granola"},
                                 {"account_id", account_id},
                                 {"label", (*body)["label"]},
                                 {"provider_connected", true},
                                 {"projection_authorized", false},
                                 {"grant_id", nullptr},
                                 {"consent_version", nullptr},
                                 {"destination_connection_id", nullptr},
                                 {"reason", "consent_required"}});
  commit(ctx, *m, page, res);
}

// Grants or withdraws consent for one account. The revision is checked before the account is
// looked up, so a caller with an old page gets 409 even if the account is gone.
void consent_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto change = body_change(req, res, ctx);
  if (!change) return;
  auto& [m, b, page] = *change;
  if (!current(page, body_revision(b, "expected_revision"), res)) return;
  Json* account = account_in(page, ctx.params["source"], ctx.params["account"]);
  if (!account) return refuse(res, 404, "no such call account");
  // Anything but a true boolean counts as withdrawal, which clears the grant, version and
  // destination and brings back the reason "consent_required". When granting, the grant id is the
  // first 32 hex digits of a hash over the whole page; the page includes its revision, so a later
  // grant gets a different id.
  const bool enabled = b["enabled"].is_boolean() && b["enabled"].get<bool>();
  (*account)["projection_authorized"] = enabled;
  (*account)["grant_id"] = enabled ? Json(text::sha256_hex(page.dump()).substr(0, 32)) : Json(nullptr);
  (*account)["consent_version"] = enabled ? b["consent_version"] : Json(nullptr);
  (*account)["destination_connection_id"] = enabled ? b["destination_connection_id"] : Json(nullptr);
  (*account)["reason"] = enabled ? Json(nullptr) : Json("consent_required");
  commit(ctx, m, page, res);
}

// Removes the account together with its association rules, which are stored inside it. Linking the
// same key later starts again without rules or consent.
void disconnect_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto m = member_of(req, res, ctx);
  if (!m) return;
  Json page = load(ctx, *m);
  if (!current(page, query_revision(req, "expected_revision"), res)) return;
  auto& items = page["items"];
  for (auto it = items.begin(); it != items.end(); ++it)
    if ((*it)["source"] == ctx.params["source"] && (*it)["account_id"] == ctx.params["account"]) {
      // Erasing invalidates the iterator, so the loop must be left at once; the return does that.
      items.erase(it);
      return commit(ctx, *m, page, res);
    }
  refuse(res, 404, "no such call account");
}

// Creates a rule or replaces the one with the same id. The account is looked up under "granola",
// the only source whose paths carry rules.
void rule_put_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto change = body_change(req, res, ctx);
  if (!change) return;
  auto& [m, b, page] = *change;
  if (!current(page, body_revision(b, "expected_consent_revision"), res)) return;
  Json* account = account_in(page, "granola", ctx.params["account"]);
  if (!account) return refuse(res, 404, "no such call account");
  Json& rules = (*account)["association_rules"];
  const std::string rule_id = ctx.params["rule"];
  // A new rule starts at 1 and a replaced one continues its count, so a rule at revision 3 comes
  // back as 4. This also holds for a withdrawn rule, which is active again after the write.
  std::int64_t revision = 1;
  for (auto it = rules.begin(); it != rules.end(); ++it)
    if ((*it)["rule_id"] == rule_id) {
      revision = (*it)["rule_revision"].get<std::int64_t>() + 1;
      rules.erase(it);
      break;
    }
  // Checked after the old entry is taken out, so a full list of 25 still lets a rule be replaced
  // (24 remain) while a 26th is refused. Withdrawn rules stay in the list and count too. A refusal
  // skips commit(), so the stored page keeps its rules.
  if (rules.size() >= 25) return refuse_code(res, 409, "call_consent_limit");
  rules.push_back(Json{{"rule_id", rule_id},
                       {"rule_revision", revision},
                       {"client", b["client"]},
                       {"event_ref", b.contains("event_ref") ? b["event_ref"] : Json(nullptr)},
                       {"contact_account_id_at_enable", nullptr},
                       {"predicate", b["predicate"]},
                       {"predicate_hash", text::sha256_hex(b["predicate"].dump())},
                       {"enabled_at", text::rfc3339_utc(std::chrono::system_clock::now())},
                       {"withdrawn_at", nullptr}});
  commit(ctx, m, page, res);
}

// Withdraws a rule without removing it: the client, event and predicate are cleared, while the id,
// revision, predicate hash and enabling time remain as a trace beside the time of withdrawal. A
// rule already withdrawn is passed over, so a second delete gets 404.
void rule_delete_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto m = member_of(req, res, ctx);
  if (!m) return;
  Json page = load(ctx, *m);
  if (!current(page, query_revision(req, "expected_consent_revision"), res)) return;
  Json* account = account_in(page, "granola", ctx.params["account"]);
  if (!account) return refuse(res, 404, "no such call account");
  for (auto& rule : (*account)["association_rules"])
    if (rule["rule_id"] == ctx.params["rule"] && rule["withdrawn_at"].is_null()) {
      rule["client"] = nullptr;
      rule["event_ref"] = nullptr;
      rule["contact_account_id_at_enable"] = nullptr;
      rule["predicate"] = nullptr;
      rule["withdrawn_at"] = text::rfc3339_utc(std::chrono::system_clock::now());
      return commit(ctx, *m, page, res);
    }
  refuse(res, 404, "no such rule");
}

}  // namespace

// The names in braces are the keys the handlers read from ctx.params. The rule paths and the
// linking path spell out granola, whereas consent and disconnect take the source from the path.
void add_own_calls_ui_routes(Routes& routes) {
  routes.add("GET", "/calls/connections", &list_route);
  routes.add("POST", "/calls/connections/granola", &granola_route);
  routes.add("PUT", "/calls/connections/{source}/{account}/consent", &consent_route);
  routes.add("DELETE", "/calls/connections/{source}/{account}", &disconnect_route);
  routes.add("PUT", "/calls/connections/granola/{account}/association-rules/{rule}", &rule_put_route);
  routes.add("DELETE", "/calls/connections/granola/{account}/association-rules/{rule}", &rule_delete_route);
}

}  // namespace velmoria::standin
