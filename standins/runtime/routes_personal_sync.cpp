/*
 * Plays the personal sync endpoints over JSON documents kept per workspace and kind in one table.
 * The sync handlers log the request, then answer with a reply a test has scripted or, failing
 * that, with a plain success. The control route writes those scripts and reads back the log, the
 * stored vault items and the journal, so a test can check what a client sent. Documents are
 * loaded, changed and saved whole, so callers hold one shared mutex around such a sequence. The
 * two handlers with a workspace in their path also check the personal credential, pinning it at
 * first use where no layer is sealed.
 */
#include "routes_personal_sync.h"

#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/sha256.h"
#include "journal_entries.h"
#include "routes_personal.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// One row holds one whole document. The kinds in use are requests, credential, vault_replies,
// vault_items, freshness and sync_outcomes; the primary key is what lets save() replace a document
// in place.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS personal_sync_docs (tenant_id TEXT NOT NULL, kind TEXT NOT NULL, doc TEXT NOT NULL,
                                                 PRIMARY KEY (tenant_id, kind));
)sql";
// Limits for one put_items request, both inclusive: 100 items pass and 101 refuse the whole batch.
constexpr std::size_t kMaxItems = 100;
constexpr std::size_t kMaxDeleted = 500;

// One lock for every read-modify-write of a document.
std::mutex g_mutex;

// Gives the fallback both when the document is absent and when it doesn't parse, so callers choose
// the fallback by the shape they need, such as an array for the log.
Json load(Store& store, const std::string& tenant, std::string_view kind, Json fallback) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT doc FROM personal_sync_docs WHERE tenant_id = ?1 AND kind = ?2");
    q.bind(1, tenant).bind(2, kind);
    return q.step() ? parse_json(q.text(0)).value_or(fallback) : fallback;
  });
}

// Replaces the whole document. Changes made by another caller between load and save would be lost,
// so a read-modify-write must hold g_mutex throughout.
void save(Store& store, const std::string& tenant, std::string_view kind, const Json& doc) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO personal_sync_docs (tenant_id, kind, doc) VALUES (?1, ?2, ?3) "
               "ON CONFLICT (tenant_id, kind) DO UPDATE SET doc = excluded.doc")
        .bind(1, tenant).bind(2, kind).bind(3, doc.dump()).run();
  });
}

// Expects the caller to hold g_mutex already. It must not take the lock itself, since std::mutex
// can't be locked twice by the same thread.
void log_request(Store& store, const std::string& tenant, Json entry) {
  Json log = load(store, tenant, "requests", Json::array());
  log.push_back(std::move(entry));
  save(store, tenant, "requests", log);
}

// The bearer's workspace, which must be the one in the path when the path names one, with the
// personal plane's credential checked as the personal routes check it (the first credentialed
// call pins the digest of a workspace that has no sealed layer).
std::optional<Principal> personal_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                         const std::string* scope) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  // A null `scope` skips this comparison, for routes whose path names no workspace.
  if (scope && principal->tenant_id != *scope) {
    refuse(res, 403, "scope_access_denied");
    return std::nullopt;
  }
  std::optional<std::string> digest = personal_sealed_digest(ctx.store, principal->tenant_id);
  // A sealed layer takes precedence: the pin is neither read nor written while one exists.
  if (!digest) {
    Json pin = load(ctx.store, principal->tenant_id, "credential", Json::object());
    // Pins once. Later calls find sha256 present and are compared with it, so a different
    // credential doesn't replace the first.
    if (!pin.contains("sha256") && req.has_header("X-Personal-Credential")) {
      pin["sha256"] = text::sha256_hex(req.get_header_value("X-Personal-Credential"));
      save(ctx.store, principal->tenant_id, "credential", pin);
    }
    // With neither a pin nor a header the check runs against the word "unset", which has not the
    // form of a SHA-256 hex digest.
    digest = pin.value("sha256", std::string("unset"));
  }
  if (!personal_credential_matches(req, res, *digest)) return std::nullopt;
  return principal;
}

// A scripted reply {"status"?, "body"}: answered and true; false when none is scripted.
bool scripted(httplib::Response& res, const Json& script) {
  if (!script.is_object() || !script.contains("body")) return false;
  const int status = script.value("status", 200);
  const Json& body = script["body"];
  // A string body is sent as its raw text, so a test can script a reply that isn't well-formed
  // JSON. Other values are serialised by reply_json.
  if (body.is_string()) res.set_content(body.get<std::string>(), "application/json");
  else reply_json(res, status, body);
  res.status = status;
  return true;
}

void put_items(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  // Taken before personal_caller, because that call may load and save the credential pin.
  std::lock_guard lock(g_mutex);
  auto caller = personal_caller(req, res, ctx, &tenant);
  if (!caller) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body)["items"].is_array() || !(*body)["deleted"].is_array())
    return refuse(res, 422, "items and deleted must be lists");
  const Json& items = (*body)["items"];
  const Json& deleted = (*body)["deleted"];
  if (items.size() > kMaxItems || deleted.size() > kMaxDeleted) return refuse(res, 422, "batch too large");
  for (const auto& it : items)
    for (const char* key : {"relative_path", "body", "content_hash", "modified_at", "format"})
      if (!it.is_object() || !it[key].is_string()) return refuse(res, 422, fmt::format("each item needs {}", key));
  for (const auto& d : deleted)
    if (!d.is_string()) return refuse(res, 422, "deleted paths must be text");
  // Logged once the batch has passed validation, so a refused batch leaves no entry. Items are
  // logged by path alone; their contents stay out of the log.
  Json paths = Json::array();
  for (const auto& it : items) paths.push_back(it["relative_path"]);
  log_request(ctx.store, tenant, Json{{"route", "vault"}, {"items", paths}, {"deleted", deleted}});
  Json replies = load(ctx.store, tenant, "vault_replies", Json::array());
  // Scripted replies form a queue. The first is removed and saved before it is used, so the next
  // request meets the following one. An entry with "store" true is used up too, but the batch is
  // then stored and answered normally.
  if (replies.is_array() && !replies.empty()) {
    Json next = replies[0];
    replies.erase(replies.begin());
    save(ctx.store, tenant, "vault_replies", replies);
    // A scripted refusal or incomplete batch stores nothing: the client must send it again.
    if (next.is_object() && !next.value("store", false) && scripted(res, next)) return;
  }
  Json stored = load(ctx.store, tenant, "vault_items", Json::object());
  // Items go in before deletions are applied, so a path named in both lists ends up absent. Of two
  // items with the same path the later one wins.
  for (const auto& it : items) stored[it["relative_path"].get<std::string>()] = it;
  for (const auto& d : deleted) stored.erase(d.get<std::string>());
  save(ctx.store, tenant, "vault_items", stored);
  // The numbers are the sizes of the lists sent: deleting an unknown path still counts as one.
  reply_json(res, 200, Json{{"status", "completed"}, {"upserted", items.size()}, {"deleted", deleted.size()}});
}

// Needs the bearer alone and takes the workspace from it, so the personal credential plays no part
// here.
void freshness(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = authenticate(req, res, ctx.store);
  if (!caller) return;
  std::lock_guard lock(g_mutex);
  log_request(ctx.store, caller->tenant_id, Json{{"route", "freshness"}});
  // The scripted answer isn't used up, unlike the vault replies: it repeats until the control
  // route replaces it.
  if (scripted(res, load(ctx.store, caller->tenant_id, "freshness", Json::object()))) return;
  reply_json(res, 200, Json{{"sources", Json::array()}});
}

void sync_incremental(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  const std::string source = ctx.params["source"];
  std::lock_guard lock(g_mutex);
  auto caller = personal_caller(req, res, ctx, &tenant);
  if (!caller) return;
  log_request(ctx.store, tenant, Json{{"route", "sync"}, {"source", source}});
  // Outcomes are keyed by the source named in the path, and each stays in force until replaced. A
  // source without one completes.
  Json outcomes = load(ctx.store, tenant, "sync_outcomes", Json::object());
  if (outcomes.contains(source) && scripted(res, outcomes[source])) return;
  reply_json(res, 200, Json{{"status", "completed"}, {"failure_reason", nullptr}});
}

// The workspace's journal as the ingest stored it, oldest first: what a journal sync delivered.
Json journal_rows(Store& store, const std::string& tenant) {
  // The journal table belongs to the ingest, which may not have run yet; ensuring it here makes an
  // untouched workspace give an empty list.
  store.ensure_schema(kJournalSchema);
  return store.with_db([&](SqliteDb& db) {
    Json rows = Json::array();
    auto q = db.prepare("SELECT floor, ts, body FROM journal_entries WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, tenant);
    while (q.step()) {
      const auto ts = q.optional_text(1);
      rows.push_back(Json{{"floor", q.text(0)}, {"ts", ts ? Json(*ts) : Json(nullptr)}, {"body", q.text(2)}});
    }
    return rows;
  });
}

}  // namespace

bool handle_personal_sync_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res) {
  if (what != "personal_sync") return false;
  // Covers the reads as well, so a GET sees items and requests from the same moment with respect
  // to the sync handlers.
  std::lock_guard lock(g_mutex);
  if (req.method == "GET") {
    const std::string tenant = req.get_param_value("tenant_id");
    reply_json(res, 200, Json{{"items", load(store, tenant, "vault_items", Json::object())},
                              {"requests", load(store, tenant, "requests", Json::array())},
                              {"journal", journal_rows(store, tenant)}});
    return true;
  }
  // Methods other than GET are treated as writes. A non-empty tenant also proves the body is an
  // object, which the loop below relies on.
  const std::string tenant = body.is_object() ? body.value("tenant_id", "") : "";
  if (tenant.empty()) {
    refuse(res, 400, "tenant_id required");
    return true;
  }
  // Given members replace the document whole, so "requests": [] clears the log. The pinned
  // credential isn't among the kinds and can't be set this way.
  for (const char* kind : {"vault_replies", "freshness", "sync_outcomes", "vault_items", "requests"})
    if (body.contains(kind)) save(store, tenant, kind, body[kind]);
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

// The handlers read ctx.params by the names in braces, "tenant" and "source".
void add_personal_sync_routes(Routes& routes) {
  routes.add("PUT", "/admin/adapters/{tenant}/vault/personal/items", &put_items);
  routes.add("GET", "/tenants/me/freshness", &freshness);
  routes.add("POST", "/admin/adapters/{tenant}/{source}/sync/incremental", &sync_incremental);
}

}  // namespace velmoria::standin
