// The key service and the model presets, as the runtime keeps them:
//   GET    /byok                                               the bearer's workspace: providers, accounts, default
//   POST   /byok/{provider}/accounts                           {"label","api_key"} -> 201 masked account
//   DELETE /byok/{provider}/accounts/{account_id}              204; the next account becomes the default
//   PATCH  /byok/{provider}/accounts/{account_id}/default      204
//   POST   /byok/{provider}/accounts/{account_id}/reveal       {"api_key"} (the router's peer)
//   GET    /byok/principal/accounts                            the bearer's member's own accounts
//   PATCH  /byok/principal/accounts/{provider}/{account_id}/grants
//                                                              {"workspace_ids","expected_revision"}; 409 when stale
//   GET, POST /model-presets; GET, PATCH, DELETE /model-presets/{id}; POST /model-presets/{id}/resolve
// Keys are stored in clear only here, in the stand-in's own table; every answer but the reveal
// carries the masked form. The four built-in presets come first in every listing and cannot be
// changed (403). Member accounts are seeded by tests (seed_member_key_account, or the control
// route POST /__standin/byok/principal/accounts).
#include "routes_ai_keys.h"

#include <httplib.h>

#include <chrono>

#include "core/text/time_text.h"
#include "standin.h"

namespace velmoria::standin {

namespace {

// The growing seq records insertion order: listings sort by it, and delete_account uses it to find
// the oldest account. The UNIQUE sets are what the upserts below conflict on. The table itself
// does not limit a provider to one default account; the statements that write is_default keep that
// rule. granted_workspaces and the preset body hold JSON as text, and last_used_at stays NULL
// until a key is revealed.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS byok_accounts (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, provider TEXT NOT NULL, id TEXT NOT NULL,
    label TEXT NOT NULL, api_key TEXT NOT NULL, is_default INTEGER NOT NULL, created_at TEXT NOT NULL,
    last_used_at TEXT, UNIQUE (tenant_id, provider, id));
  CREATE TABLE IF NOT EXISTS byok_member_accounts (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, provider TEXT NOT NULL, id TEXT NOT NULL,
    label TEXT NOT NULL, api_key TEXT NOT NULL, created_at TEXT NOT NULL, last_used_at TEXT,
    granted_workspaces TEXT NOT NULL, grant_revision INTEGER NOT NULL, origin_workspace_id TEXT NOT NULL,
    UNIQUE (user_id, provider, id));
  CREATE TABLE IF NOT EXISTS model_presets (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL,
    UNIQUE (tenant_id, id));
)sql";

// Only add_account checks against this list. The other account routes simply find no row for an
// unknown provider and answer 404 that way.
constexpr std::string_view kProviders[] = {"claude", "openai", "gemini"};

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

bool known_provider(std::string_view provider) {
  for (auto p : kProviders)
    if (p == provider) return true;
  return false;
}

// Keeps an absent value visible to the client as an explicit null, where leaving the member out
// would change the shape of the answer.
Json null_or(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// ---- workspace key accounts ---------------------------------------------------------------------

void list_accounts(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  ctx.store.ensure_schema(kSchema);
  // Starts as an object so that a workspace without keys answers {} and not null. A provider
  // appears only once a row for it has been read.
  Json providers = Json::object();
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(
        "SELECT provider, id, label, api_key, is_default, created_at, last_used_at FROM byok_accounts "
        "WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, principal->tenant_id);
    while (q.step()) {
      auto provider = q.text(0);
      // The first row of a provider creates its entry with a null default. The default id is
      // filled in below when the flagged row comes by, so it stays null if no account is flagged.
      if (!providers.contains(provider)) providers[provider] = Json{{"accounts", Json::array()}, {"default_account_id", nullptr}};
      Json& entry = providers[provider];
      const bool is_default = q.integer(4) != 0;
      entry["accounts"].push_back(Json{{"id", q.text(1)},
                                       {"label", q.text(2)},
                                       {"key_masked", mask_key(q.text(3))},
                                       {"is_default", is_default},
                                       {"created_at", q.text(5)},
                                       {"last_used_at", null_or(q.optional_text(6))}});
      if (is_default) entry["default_account_id"] = q.text(1);
    }
  });
  reply_json(res, 200, Json{{"providers", providers}});
}

void add_account(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string provider = ctx.params["provider"];
  if (!known_provider(provider)) return refuse(res, 404, "unknown provider");
  auto body = parse_json(req.body);
  // A size of exactly two, together with both names being present, rules out extra members without
  // listing them. The label may be an empty string; the key may not, as checked below.
  if (!body || !body->is_object() || body->size() != 2 || !body->contains("label") || !(*body)["label"].is_string() ||
      !body->contains("api_key") || !(*body)["api_key"].is_string())
    return refuse(res, 422, "body must hold exactly the strings label and api_key");
  const std::string label = (*body)["label"].get<std::string>();
  const std::string key = (*body)["api_key"].get<std::string>();
  if (key.empty()) return refuse(res, 422, "api_key must not be empty");
  ctx.store.ensure_schema(kSchema);
  const std::string id = random_token("acct_").substr(0, 21);
  bool is_default = false;
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT COUNT(*) FROM byok_accounts WHERE tenant_id = ?1 AND provider = ?2");
    q.bind(1, principal->tenant_id).bind(2, provider);
    // The first key of a provider becomes its default, and later ones do not. With no "openai"
    // account the count is 0 and the flag is set; with one already there it is 1 and the flag
    // stays off. The result is kept outside the lambda because the answer reports it.
    is_default = q.step() && q.integer(0) == 0;
    db.prepare(
          "INSERT INTO byok_accounts (tenant_id, provider, id, label, api_key, is_default, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, principal->tenant_id).bind(2, provider).bind(3, id).bind(4, label).bind(5, key)
        .bind(6, std::int64_t{is_default ? 1 : 0}).bind(7, now_text()).run();
  });
  // The id is called account_id in this answer, while list_accounts names the same value id. The
  // key itself is not sent back, only its masked form.
  reply_json(res, 201, Json{{"account_id", id}, {"label", label}, {"key_masked", mask_key(key)}, {"is_default", is_default}});
}

// Whether the workspace holds the account.
bool account_exists(SqliteDb& db, const std::string& tenant_id, const std::string& provider, const std::string& id) {
  // The workspace is part of the condition, so an account held by another workspace counts as not
  // existing and leads to a 404, not a 403.
  auto q = db.prepare("SELECT 1 FROM byok_accounts WHERE tenant_id = ?1 AND provider = ?2 AND id = ?3");
  q.bind(1, tenant_id).bind(2, provider).bind(3, id);
  return q.step();
}

// Changes one of the workspace's key accounts: 404 when it is not there, 204 once changed.
template <class Change>
void change_account(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, Change change) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  ctx.store.ensure_schema(kSchema);
  const std::string provider = ctx.params["provider"], id = ctx.params["account_id"];
  // The check and the change run in the same with_db call, and the change is skipped when the
  // account is missing. Only the boolean leaves the lambda; the HTTP answer is written afterwards.
  bool found = ctx.store.with_db([&](SqliteDb& db) {
    if (!account_exists(db, principal->tenant_id, provider, id)) return false;
    change(db, principal->tenant_id, provider, id);
    return true;
  });
  if (!found) return refuse(res, 404, "key account not found");
  res.status = 204;
}

void delete_account(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // With accounts at seq 3 (the default), 5 and 8, deleting 3 promotes 5, while deleting 8 leaves
  // 3 as the default and the UPDATE matches nothing. After the last account is gone, MIN(seq) is
  // NULL and again no row matches.
  change_account(req, res, ctx, [](SqliteDb& db, const std::string& tenant, const std::string& provider, const std::string& id) {
    // The transaction joins the removal and the promotion, so another database connection cannot
    // see the provider with accounts left but no default.
    db.exec("BEGIN");
    db.prepare("DELETE FROM byok_accounts WHERE tenant_id = ?1 AND provider = ?2 AND id = ?3")
        .bind(1, tenant).bind(2, provider).bind(3, id).run();
    // Without a default left, the oldest remaining account takes the place.
    db.prepare(
          "UPDATE byok_accounts SET is_default = 1 WHERE seq = (SELECT MIN(seq) FROM byok_accounts WHERE tenant_id = ?1 "
          "AND provider = ?2) AND NOT EXISTS (SELECT 1 FROM byok_accounts WHERE tenant_id = ?1 AND provider = ?2 AND "
          "is_default = 1)")
        .bind(1, tenant).bind(2, provider).run();
    db.exec("COMMIT");
  });
}

void set_default(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  change_account(req, res, ctx, [](SqliteDb& db, const std::string& tenant, const std::string& provider, const std::string& id) {
    // One statement sets the chosen row to 1 and the provider's other rows to 0, so two defaults
    // cannot arise in between. It relies on change_account having found the id first: an unknown
    // id would turn every flag off.
    db.prepare("UPDATE byok_accounts SET is_default = (id = ?3) WHERE tenant_id = ?1 AND provider = ?2")
        .bind(1, tenant).bind(2, provider).bind(3, id).run();
  });
}

void reveal(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  ctx.store.ensure_schema(kSchema);
  const std::string provider = ctx.params["provider"], id = ctx.params["account_id"];
  // The key is copied out before the second statement runs, and last_used_at is stamped in the
  // same call. A reveal that finds nothing returns early and stamps nothing. Listing accounts does
  // not count as use; this is the route that writes the time.
  auto key = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT api_key FROM byok_accounts WHERE tenant_id = ?1 AND provider = ?2 AND id = ?3");
    q.bind(1, principal->tenant_id).bind(2, provider).bind(3, id);
    if (!q.step()) return std::nullopt;
    std::string found = q.text(0);
    db.prepare("UPDATE byok_accounts SET last_used_at = ?4 WHERE tenant_id = ?1 AND provider = ?2 AND id = ?3")
        .bind(1, principal->tenant_id).bind(2, provider).bind(3, id).bind(4, now_text()).run();
    return found;
  });
  if (!key) return refuse(res, 404, "key account not found");
  reply_json(res, 200, Json{{"api_key", *key}});
}

// ---- member key accounts ------------------------------------------------------------------------

Json member_row(Statement& q) {
  // The indexes follow the column order of kMemberColumns, where grant_revision is column 6 and
  // granted_workspaces column 7. Reordering the SELECT means changing them here as well. Text that
  // does not parse as JSON is shown as an empty list of grants.
  auto granted = parse_json(q.text(7));
  return Json{{"id", q.text(1)},
              {"provider", q.text(0)},
              {"label", q.text(2)},
              {"key_masked", mask_key(q.text(3))},
              {"created_at", q.text(4)},
              {"last_used_at", null_or(q.optional_text(5))},
              {"granted_workspaces", granted ? *granted : Json::array()},
              {"grant_schema_version", 1},
              {"grant_revision", q.integer(6)},
              {"origin_workspace_id", q.text(8)}};
}

// Ends right after the table name, so callers append their own condition and must begin it with a
// space. Both readers pass their rows to member_row, which depends on this column order.
constexpr const char* kMemberColumns =
    "SELECT provider, id, label, api_key, created_at, last_used_at, grant_revision, granted_workspaces, "
    "origin_workspace_id FROM byok_member_accounts";

void list_member_accounts(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  // Some bearers stand for a workspace without a member. The check has to come before user_id is
  // dereferenced in the query below.
  if (!principal->user_id) return refuse(res, 403, "member bearer required");
  ctx.store.ensure_schema(kSchema);
  Json accounts = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(std::string(kMemberColumns) + " WHERE user_id = ?1 ORDER BY seq");
    q.bind(1, *principal->user_id);
    while (q.step()) accounts.push_back(member_row(q));
  });
  reply_json(res, 200, Json{{"accounts", accounts}});
}

void replace_grants(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  if (!principal->user_id) return refuse(res, 403, "member bearer required");
  auto body = parse_json(req.body);
  // The revision must be an unsigned JSON integer: -1, 2.5 and "3" are all refused with 422.
  // Unlike in add_account, extra members are ignored.
  if (!body || !body->is_object() || !body->contains("workspace_ids") || !(*body)["workspace_ids"].is_array() ||
      !body->contains("expected_revision") || !(*body)["expected_revision"].is_number_unsigned())
    return refuse(res, 422, "body must hold workspace_ids and expected_revision");
  Json workspaces = Json::array();
  // Every id is checked before the database is touched, so one bad element refuses the whole
  // request and no part of the list is applied. An empty list is valid and withdraws all grants.
  for (const auto& id : (*body)["workspace_ids"]) {
    if (!id.is_string()) return refuse(res, 422, "workspace_ids must be strings");
    workspaces.push_back(id);
  }
  const auto expected = (*body)["expected_revision"].get<std::uint64_t>();
  ctx.store.ensure_schema(kSchema);
  const std::string provider = ctx.params["provider"], id = ctx.params["account_id"];
  // Missing is the starting value, so the branch that finds no row can roll back and return
  // without setting it. The lambda only records what happened; the answers follow after it.
  enum class Outcome { Missing, Stale, Done } outcome = Outcome::Missing;
  Json answer;
  ctx.store.with_db([&](SqliteDb& db) {
    // IMMEDIATE takes SQLite's write lock before the revision is read, so no other connection can
    // change the row between the comparison and the update.
    db.exec("BEGIN IMMEDIATE");
    auto q = db.prepare("SELECT grant_revision FROM byok_member_accounts WHERE user_id = ?1 AND provider = ?2 AND id = ?3");
    q.bind(1, *principal->user_id).bind(2, provider).bind(3, id);
    if (!q.step()) {
      db.exec("ROLLBACK");
      return;
    }
    // Optimistic locking: the client names the revision it last saw. If two clients both send 4,
    // the first succeeds and moves the row to 5; the second then compares 5 with 4, changes
    // nothing and gets 409.
    if (static_cast<std::uint64_t>(q.integer(0)) != expected) {
      outcome = Outcome::Stale;
      db.exec("ROLLBACK");
      return;
    }
    // Replaces the whole list and does not merge it with the former grants. The revision goes up
    // even when the new list equals the old one.
    db.prepare(
          "UPDATE byok_member_accounts SET granted_workspaces = ?4, grant_revision = grant_revision + 1 "
          "WHERE user_id = ?1 AND provider = ?2 AND id = ?3")
        .bind(1, *principal->user_id).bind(2, provider).bind(3, id).bind(4, workspaces.dump()).run();
    // Reads the row back before the commit, so the answer shows the new revision and cannot
    // include a later writer's change. The client can send that revision with its next request.
    auto read = db.prepare(std::string(kMemberColumns) + " WHERE user_id = ?1 AND provider = ?2 AND id = ?3");
    read.bind(1, *principal->user_id).bind(2, provider).bind(3, id);
    if (read.step()) answer = member_row(read);
    db.exec("COMMIT");
    outcome = Outcome::Done;
  });
  if (outcome == Outcome::Missing) return refuse(res, 404, "key account not found");
  if (outcome == Outcome::Stale) return refuse(res, 409, "grant revision is stale; reload and try again");
  reply_json(res, 200, answer);
}

// ---- model presets ------------------------------------------------------------------------------

constexpr const char* kBuiltinTime = "2026-01-01T00:00:00Z";

// Has the same members as the presets create_preset stores, which lets listing, reading and
// resolving treat both kinds alike.
Json builtin(std::string_view id, std::string_view title, std::string_view prompt, std::string_view model,
             Json tools) {
  return Json{{"id", id}, {"title", title}, {"system_prompt", prompt}, {"bound_tool_ids", std::move(tools)},
              {"knowledge_source_ids", Json::array()}, {"model_id", model}, {"model_params", nullptr},
              {"version", 1}, {"is_builtin", true}, {"created_at", kBuiltinTime}, {"updated_at", kBuiltinTime}};
}

// Built on the first call and kept until the program ends, so the pointers find_builtin hands out
// stay valid. Since the vector is const, callers that need a changeable preset must copy it.
const std::vector<Json>& builtins() {
  static const std::vector<Json> presets{
      builtin("builtin-assistant", "Assistant", "You help {{user_name}} with their work.", "claude-sonnet",
              Json::array()),
      builtin("builtin-researcher", "Researcher", "You research questions for {{user_name}} and cite sources.",
              "claude-opus", Json::array({"web_search"})),
      builtin("builtin-writer", "Writer", "You draft and edit text for {{user_name}}.", "gpt-large", Json::array()),
      builtin("builtin-analyst", "Analyst", "You analyse data for {{user_name}} ({{user_groups}}).", "gemini-pro",
              Json::array({"spreadsheet_read"})),
  };
  return presets;
}

// The result points into the static list, and is null for an id that is not built in. Callers use
// it both to fetch a preset and as the test that refuses changes.
const Json* find_builtin(std::string_view id) {
  for (const auto& p : builtins())
    if (p["id"] == id) return &p;
  return nullptr;
}

// A row whose body does not parse is treated like a missing one, so the caller answers 404.
std::optional<Json> stored_preset(Store& store, const std::string& tenant_id, const std::string& id) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto q = db.prepare("SELECT body FROM model_presets WHERE tenant_id = ?1 AND id = ?2");
    q.bind(1, tenant_id).bind(2, id);
    if (!q.step()) return std::nullopt;
    auto body = parse_json(q.text(0));
    if (!body) return std::nullopt;
    return *body;
  });
}

// Built-in ids are looked up first and are the same for every workspace. create_preset asks here
// too, so a workspace cannot store a preset under a built-in id: it gets 409.
std::optional<Json> any_preset(Store& store, const std::string& tenant_id, const std::string& id) {
  if (const Json* b = find_builtin(id)) return *b;
  return stored_preset(store, tenant_id, id);
}

bool string_list(const Json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_string()) return false;
  return true;
}

// Why a create or update body is refused, or nothing.
std::optional<std::string> preset_problem(const Json& body, bool create) {
  if (!body.is_object()) return "body must be an object";
  // On create all four texts are required; on update an absent one is skipped and keeps its stored
  // value. The type is checked in both cases, so a number under "title" is refused either way.
  for (const char* key : {"id", "title", "system_prompt", "model_id"}) {
    if (!body.contains(key)) {
      if (create) return std::string(key) + " is required";
      continue;
    }
    if (!body[key].is_string()) return std::string(key) + " must be a string";
  }
  // Sending the id on update is refused even when it equals the current one. This comes after the
  // type check, so an id that is not a string gets the "must be a string" message.
  if (!create && body.contains("id")) return "id cannot be changed";
  for (const char* key : {"bound_tool_ids", "knowledge_source_ids"})
    if (body.contains(key) && !string_list(body[key])) return std::string(key) + " must be a list of strings";
  return std::nullopt;
}

void list_presets(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  Json presets = Json::array();
  for (const auto& p : builtins()) presets.push_back(p);
  ctx.store.ensure_schema(kSchema);
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT body FROM model_presets WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, principal->tenant_id);
    // Stored presets follow the built-ins, oldest first. A row that does not parse is left out,
    // and the rest of the listing still goes through.
    while (q.step())
      if (auto body = parse_json(q.text(0))) presets.push_back(*body);
  });
  reply_json(res, 200, Json{{"presets", presets}});
}

void create_preset(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto body = parse_json(req.body);
  if (!body) return refuse(res, 422, "body is not JSON");
  if (auto problem = preset_problem(*body, true)) return refuse(res, 422, *problem);
  const std::string id = (*body)["id"].get<std::string>();
  if (id.empty()) return refuse(res, 422, "id must not be empty");
  if (any_preset(ctx.store, principal->tenant_id, id)) return refuse(res, 409, "a preset with this id exists");
  // Read once, so created_at and updated_at are exactly equal on a new preset.
  const std::string now = now_text();
  // Built from named members and not copied from the body, so version, is_builtin and the times
  // cannot be chosen by the client, and unknown members are dropped. Left-out lists become empty
  // arrays and left-out model_params becomes null, which gives resolve_preset every member it
  // reads.
  Json preset{{"id", id},
              {"title", (*body)["title"]},
              {"system_prompt", (*body)["system_prompt"]},
              {"bound_tool_ids", body->value("bound_tool_ids", Json::array())},
              {"knowledge_source_ids", body->value("knowledge_source_ids", Json::array())},
              {"model_id", (*body)["model_id"]},
              {"model_params", body->value("model_params", Json(nullptr))},
              {"version", 1},
              {"is_builtin", false},
              {"created_at", now},
              {"updated_at", now}};
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO model_presets (tenant_id, id, body) VALUES (?1, ?2, ?3)")
        .bind(1, principal->tenant_id).bind(2, id).bind(3, preset.dump()).run();
  });
  reply_json(res, 201, preset);
}

void get_preset(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto preset = any_preset(ctx.store, principal->tenant_id, ctx.params["id"]);
  if (!preset) return refuse(res, 404, "preset not found");
  reply_json(res, 200, *preset);
}

void update_preset(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string id = ctx.params["id"];
  // Comes before the body is parsed, so a built-in id answers 403 whatever was sent.
  if (find_builtin(id)) return refuse(res, 403, "built-in presets cannot be changed");
  auto body = parse_json(req.body);
  if (!body) return refuse(res, 422, "body is not JSON");
  if (auto problem = preset_problem(*body, false)) return refuse(res, 422, *problem);
  auto preset = stored_preset(ctx.store, principal->tenant_id, id);
  if (!preset) return refuse(res, 404, "preset not found");
  for (const auto& [key, value] : body->items()) (*preset)[key] = value;
  (*preset)["version"] = (*preset)["version"].get<std::uint32_t>() + 1;
  (*preset)["updated_at"] = now_text();
  // The row is updated in place and keeps its seq, so an edited preset does not move in the
  // listing.
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("UPDATE model_presets SET body = ?3 WHERE tenant_id = ?1 AND id = ?2")
        .bind(1, principal->tenant_id).bind(2, id).bind(3, preset->dump()).run();
  });
  reply_json(res, 200, *preset);
}

void delete_preset(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string id = ctx.params["id"];
  if (find_builtin(id)) return refuse(res, 403, "built-in presets cannot be changed");
  ctx.store.ensure_schema(kSchema);
  bool removed = ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("DELETE FROM model_presets WHERE tenant_id = ?1 AND id = ?2").bind(1, principal->tenant_id).bind(2, id).run();
    // changes() reports on the latest statement, so it must directly follow the DELETE. As
    // (tenant_id, id) is unique, the count is 1 or 0, and 0 becomes the 404 below.
    return db.changes() == 1;
  });
  if (!removed) return refuse(res, 404, "preset not found");
  res.status = 204;
}

// {{name}} placeholders: user_name, user_groups (joined with ", ") and the extra variables; an
// unknown name stays as written.
std::string render(std::string_view prompt, const Json& context) {
  std::map<std::string, std::string> values;
  if (context.contains("user_name") && context["user_name"].is_string()) values["user_name"] = context["user_name"];
  if (context.contains("user_groups") && context["user_groups"].is_array()) {
    std::string joined;
    // Entries that are not strings are skipped: ["ops", 7, "sales"] gives "ops, sales". An empty
    // list still sets user_groups, so its placeholder renders as nothing, whereas a context
    // without the member leaves the placeholder as written.
    for (const auto& g : context["user_groups"]) {
      if (!g.is_string()) continue;
      if (!joined.empty()) joined += ", ";
      joined += g.get<std::string>();
    }
    values["user_groups"] = joined;
  }
  // Runs last, so an extra variable called user_name or user_groups replaces the value taken from
  // the context's own member.
  if (context.contains("extra_variables") && context["extra_variables"].is_object())
    for (const auto& [name, value] : context["extra_variables"].items())
      if (value.is_string()) values[name] = value.get<std::string>();
  std::string out;
  std::size_t i = 0;
  // For "Hi {{user_name}}!" open is 3 and close is 14, so the name is the 9 characters from 5, and
  // the scan goes on at 16 with "!". Names must match exactly: blanks inside the braces make a
  // different name. Inserted values go straight to the output and are not scanned for further
  // placeholders.
  while (i < prompt.size()) {
    auto open = prompt.find("{{", i);
    if (open == std::string_view::npos) break;
    auto close = prompt.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(prompt.substr(i, open - i));
    std::string name(prompt.substr(open + 2, close - open - 2));
    auto found = values.find(name);
    if (found != values.end()) out += found->second;
    else out.append(prompt.substr(open, close + 2 - open));
    i = close + 2;
  }
  // Adds what follows the last complete placeholder. This is the whole prompt when there is none,
  // and includes an opening "{{" that is never closed.
  out.append(prompt.substr(i));
  return out;
}

void resolve_preset(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  auto preset = any_preset(ctx.store, principal->tenant_id, ctx.params["id"]);
  if (!preset) return refuse(res, 404, "preset not found");
  Json context = Json::object();
  // An empty body means no context, so every placeholder stays as written. A body that is present
  // must be a JSON object, otherwise 422.
  if (!req.body.empty()) {
    auto body = parse_json(req.body);
    if (!body || !body->is_object()) return refuse(res, 422, "context must be an object");
    context = *body;
  }
  reply_json(res, 200,
             Json{{"preset_id", (*preset)["id"]},
                  {"version", (*preset)["version"]},
                  {"system_prompt_rendered", render((*preset)["system_prompt"].get<std::string>(), context)},
                  {"bound_tool_ids", (*preset)["bound_tool_ids"]},
                  {"knowledge_source_ids", (*preset)["knowledge_source_ids"]},
                  {"model_id", (*preset)["model_id"]},
                  {"model_params", (*preset)["model_params"]},
                  {"resolved_at", now_text()}});
}

}  // namespace

std::string mask_key(std::string_view key) {
  // Short keys show nothing of themselves; longer ones their kind prefix and last four characters.
  if (key.size() < 12) return "****";
  // At the limit of 12 characters this shows seven and hides five: "abcdefghijkl" becomes
  // "abc...ijkl". One character less gives only "****".
  return std::string(key.substr(0, 3)) + "..." + std::string(key.substr(key.size() - 4));
}

void seed_member_key_account(Store& store, const MemberKeySeed& seed) {
  store.ensure_schema(kSchema);
  Json granted = seed.granted_workspaces;
  store.with_db([&](SqliteDb& db) {
    // Seeding the same user, provider and id again makes SQLite delete the old row and insert a
    // new one: the revision is back at 1, last_used_at is empty and the account moves to the end
    // of the listing.
    db.prepare(
          "INSERT OR REPLACE INTO byok_member_accounts (user_id, provider, id, label, api_key, created_at, "
          "granted_workspaces, grant_revision, origin_workspace_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8)")
        .bind(1, seed.user_id).bind(2, seed.provider).bind(3, seed.id).bind(4, seed.label).bind(5, seed.api_key)
        .bind(6, now_text()).bind(7, granted.dump()).bind(8, seed.origin_workspace_id).run();
  });
}

void add_byok_account(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::string& account_id, const std::string& api_key, bool is_default) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // An existing account only gets the new key and keeps its label, flag and creation time. A new
    // one takes its id as its label (?3 is used twice) and starts without the default flag, even
    // as the provider's first, which differs from add_account.
    db.prepare(
          "INSERT INTO byok_accounts (tenant_id, provider, id, label, api_key, is_default, created_at) "
          "VALUES (?1, ?2, ?3, ?3, ?4, 0, ?5) ON CONFLICT (tenant_id, provider, id) DO UPDATE SET api_key = excluded.api_key")
        .bind(1, tenant_id).bind(2, provider).bind(3, account_id).bind(4, api_key).bind(5, now_text()).run();
  });
  // False leaves the flags alone and does not clear one that is set. True also takes the flag away
  // from the provider's other accounts.
  if (is_default) set_byok_default(store, tenant_id, provider, account_id);
}

void set_byok_default(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::optional<std::string>& account_id) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // IS compares NULL as an ordinary value. Without an account id each row yields 0 and the
    // default is cleared; with "=" the result would be NULL, which the NOT NULL column rejects.
    // Unlike set_default, nothing checks that the id exists, so an unknown one clears the default
    // too.
    db.prepare("UPDATE byok_accounts SET is_default = (id IS ?3) WHERE tenant_id = ?1 AND provider = ?2")
        .bind(1, tenant_id).bind(2, provider).bind_optional(3, account_id).run();
  });
}

// Handlers read the braced names from ctx.params, so a pattern and its handler must agree on them.
void add_ai_key_routes(Routes& routes) {
  routes.add("GET", "/byok", &list_accounts);
  routes.add("GET", "/byok/principal/accounts", &list_member_accounts);
  routes.add("PATCH", "/byok/principal/accounts/{provider}/{account_id}/grants", &replace_grants);
  routes.add("POST", "/byok/{provider}/accounts", &add_account);
  routes.add("DELETE", "/byok/{provider}/accounts/{account_id}", &delete_account);
  routes.add("PATCH", "/byok/{provider}/accounts/{account_id}/default", &set_default);
  routes.add("POST", "/byok/{provider}/accounts/{account_id}/reveal", &reveal);
  routes.add("GET", "/model-presets", &list_presets);
  routes.add("POST", "/model-presets", &create_preset);
  routes.add("GET", "/model-presets/{id}", &get_preset);
  routes.add("PATCH", "/model-presets/{id}", &update_preset);
  routes.add("DELETE", "/model-presets/{id}", &delete_preset);
  routes.add("POST", "/model-presets/{id}/resolve", &resolve_preset);
}

}  // namespace velmoria::standin
