// The document sync routes, as the runtime keeps them (records in SQLite):
//   GET, PUT /admin/adapters/{tenant}/{source}/config                  ingestion rules (defaults until written)
//   POST     /admin/adapters/{tenant}/{source}/sync/authoritative      202: a run for the source and one per account
//   GET      /admin/adapters/{tenant}/{source}/sync/authoritative/{id} the run; its counters rise at each poll
//   POST     /admin/adapters/{tenant}/{source}/sync                    a bootstrap run, answered when done
//   GET      /admin/adapters/{tenant}/{source}/state                   404 before the first sync
//   GET, PUT /admin/adapters/{tenant}/{source}/person-routing?account_id=…   rules and review queue; 409 when stale
//   POST     …/person-routing/review/{review_id}/resolve               a rule from a review item
//   GET      …/person-routing/targets; POST …/person-routing/sync?account_id=…
//   GET      /admin/adapters/{tenant}/person-routing/receipts
// Scripted refusals: a rules write naming folder ids that start with "unreadable" (409) or
// "whole-drive" (422) is refused with its folder-scope code, and a personal workspace's rules
// write or bootstrap sync without the member's personal credential is the personal-access 403.
#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "core/text/time_text.h"
#include "routes_connectors.h"
#include "standin.h"

namespace velmoria::standin {

namespace {

// Except for runs, each table keeps a whole JSON document as text beside its key columns, so a new
// field in a document needs no schema change. A run is plain columns because its poll count is
// updated in place. Its account_id may be null, which marks the run of the source as a whole. IF
// NOT EXISTS lets the script be handed over again at each request.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS doc_sync_rules (
    tenant_id TEXT NOT NULL, source TEXT NOT NULL, rules TEXT NOT NULL, PRIMARY KEY (tenant_id, source));
  CREATE TABLE IF NOT EXISTS doc_sync_runs (
    run_id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, source TEXT NOT NULL, account_id TEXT,
    polls INTEGER NOT NULL DEFAULT 0);
  CREATE TABLE IF NOT EXISTS doc_sync_states (
    tenant_id TEXT NOT NULL, source TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (tenant_id, source));
  CREATE TABLE IF NOT EXISTS person_routing (
    tenant_id TEXT NOT NULL, source TEXT NOT NULL, account_id TEXT NOT NULL, state TEXT NOT NULL,
    PRIMARY KEY (tenant_id, source, account_id));
  CREATE TABLE IF NOT EXISTS person_routing_receipts (
    tenant_id TEXT NOT NULL, rule_id TEXT NOT NULL, receipt TEXT NOT NULL, PRIMARY KEY (tenant_id, rule_id));
)sql";

// A run walks its items over this many polls, a quarter at each.
constexpr std::int64_t kRunPolls = 4;
// Divisible by kRunPolls, so each of the four steps adds a whole 30 items.
constexpr std::int64_t kRunItems = 120;

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// Keeps at most the first 32 characters of a random token. Runs, routing rules and review items
// all take their ids from here.
std::string new_id() { return random_token("").substr(0, 32); }

// Every handler calls this before it touches a table: it checks the caller and then makes sure the
// tables exist. On none the refusal is already in res, so the handler must return without writing
// another answer.
std::optional<ScopeCaller> caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto found = connector_caller(req, res, ctx, ctx.params["tenant"]);
  if (found) ctx.store.ensure_schema(kSchema);
  return found;
}

// Reads the first column of the first row as JSON. The keys are bound by position, keys[0] to ?1
// and so on, so their order must follow the numbering in the SQL. No row gives none, which callers
// turn into defaults or a 404; text that isn't JSON makes the parse throw.
std::optional<Json> stored(Store& store, std::string_view sql, const std::vector<std::string>& keys) {
  return store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto q = db.prepare(sql);
    for (std::size_t i = 0; i < keys.size(); ++i) q.bind(static_cast<int>(i + 1), keys[i]);
    if (!q.step()) return std::nullopt;
    return Json::parse(q.text(0));
  });
}

// The writing counterpart of stored(), with the same binding by position. The callers pass INSERT
// OR REPLACE, so a write replaces the row with the same primary key as a whole and nothing of the
// old document is merged in.
void store_row(Store& store, std::string_view sql, const std::vector<std::string>& values) {
  store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(sql);
    for (std::size_t i = 0; i < values.size(); ++i) q.bind(static_cast<int>(i + 1), values[i]);
    q.run();
  });
}

// A personal workspace's owner acts with their own credential.
bool personal_without_credential(const httplib::Request& req, Store& store, const std::string& tenant_id) {
  // A tenant the store doesn't know counts as not personal, and a missing header reads as an empty
  // string. The result is therefore true just for a known personal workspace whose request carries
  // no credential.
  auto tenant = store.tenant(tenant_id);
  return tenant && tenant->kind == "personal" && req.get_header_value("X-Personal-Credential").empty();
}

// ---- ingestion rules ----------------------------------------------------------------------------

Json default_rules(const std::string& source) {
  // These keys are also the list of fields that put_config accepts, so a field added here becomes
  // writable, and one removed here is dropped from later writes.
  return Json{{"source", source},        {"smart_defaults_enabled", true}, {"extra_allow", Json::array()},
              {"extra_block", Json::array()}, {"since_days", 365},          {"max_items_per_sync", 500},
              {"target_layer", "company"}, {"owner_user_id", nullptr}};
}

void get_config(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  // The defaults are answered without being stored, so reading the rules never creates a row.
  auto rules = stored(ctx.store, "SELECT rules FROM doc_sync_rules WHERE tenant_id = ?1 AND source = ?2", {tenant, source});
  reply_json(res, 200, rules.value_or(default_rules(source)));
}

// The folders of a write that the scripted refusals name, as the runtime lists them.
Json folders_starting(const Json& ids, std::string_view prefix) {
  Json out = Json::array();
  // Entries that aren't strings are passed over instead of failing the write. No match gives an
  // empty array, which put_config takes as nothing to refuse.
  for (const auto& id : ids)
    if (id.is_string() && id.get<std::string>().starts_with(prefix)) out.push_back(Json{{"folder_id", id}});
  return out;
}

// A write replaces the rules as a whole. The body is laid over the defaults, not over the stored
// rules, so an optional field left out goes back to its default: a write without owner_user_id
// resets it to null. Every check comes before store_row, so a refused write leaves the earlier
// rules in place.
void put_config(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (personal_without_credential(req, ctx.store, tenant))
    return refuse(res, 403, "personal_scope_requires_user_credential");
  // With exceptions turned off, malformed JSON comes back as a discarded value and is answered
  // with the 422 below.
  auto body = Json::parse(req.body, nullptr, false);
  static const char* kRequired[] = {"source", "smart_defaults_enabled", "extra_allow", "extra_block",
                                    "since_days", "max_items_per_sync", "target_layer"};
  if (body.is_discarded() || !body.is_object()) return refuse(res, 422, "a rules object is required");
  for (const char* key : kRequired)
    if (!body.contains(key)) return refuse(res, 422, std::string(key) + " is required");
  Json rules = default_rules(source);
  // Unknown keys are dropped silently. folder_ids is named apart because it has no default and so
  // isn't a key of default_rules.
  for (const auto& [key, value] : body.items())
    if (rules.contains(key) || key == "folder_ids") rules[key] = value;
  // A null folder_ids means the same as none at all. Erasing it keeps the key out of the stored
  // rules and skips the folder checks below.
  if (rules.contains("folder_ids") && rules["folder_ids"].is_null()) rules.erase("folder_ids");
  if (rules.contains("folder_ids")) {
    // The prefixes are tried in this order and the first with a match answers. A write naming both
    // "unreadable-1" and "whole-drive-1" gets the 409, which lists just the first of them.
    for (auto [prefix, status, code] : {std::tuple{"unreadable", 409, "team_folders_unreadable"},
                                        std::tuple{"whole-drive", 422, "team_folders_whole_drive"}}) {
      auto named = folders_starting(rules["folder_ids"], prefix);
      if (!named.empty()) return reply_json(res, status, Json{{"detail", {{"error", code}, {"folders", named}}}});
    }
  }
  store_row(ctx.store, "INSERT OR REPLACE INTO doc_sync_rules (tenant_id, source, rules) VALUES (?1, ?2, ?3)",
            {tenant, source, rules.dump()});
  reply_json(res, 200, rules);
}

// ---- authoritative runs -------------------------------------------------------------------------

std::string run_state(std::int64_t polls) {
  // Counts 1 to 4 are "running" and 5 is the first "succeeded". run_status adds its own poll
  // before it asks, so a client that polls sees "running" from its first request.
  if (polls == 0) return "queued";
  return polls > kRunPolls ? "succeeded" : "running";
}

// The count is capped at kRunPolls, so polls after the end repeat the final numbers. Poll 1 gives
// 1 * 120 / 4 = 30 fetched, 22 filtered in (90 / 4 rounded down), 8 out and 45 chunks; poll 4 and
// later give 120, 90, 30 and 180. Filtered out is computed as the remainder so that the two parts
// add up to the fetched count despite the rounding.
Json run_progress(std::int64_t polls) {
  const std::int64_t fetched = std::min(polls, kRunPolls) * kRunItems / kRunPolls;
  return Json{{"items_fetched", fetched}, {"items_filtered_in", fetched * 3 / 4},
              {"items_filtered_out", fetched - fetched * 3 / 4}, {"chunks_upserted", fetched * 3 / 2}};
}

// A live run of the account (none: of the source) to reuse, or a new one.
std::pair<std::string, bool> live_or_new_run(SqliteDb& db, const std::string& tenant, const std::string& source,
                                             const std::optional<std::string>& account) {
  // IS is needed for the account: with = a null would match nothing, and the run of the source
  // would never be found again. The limit polls <= kRunPolls is the reverse of the "succeeded"
  // test in run_state; the two must change together, or a finished run would be reused or a live
  // one duplicated.
  auto q = db.prepare(
      "SELECT run_id FROM doc_sync_runs WHERE tenant_id = ?1 AND source = ?2 AND account_id IS ?3 AND polls <= ?4");
  q.bind(1, tenant).bind(2, source).bind_optional(3, account).bind(4, kRunPolls);
  if (q.step()) return {q.text(0), true};
  const std::string id = new_id();
  // polls is left to its column default of 0, so a new run starts as queued.
  db.prepare("INSERT INTO doc_sync_runs (run_id, tenant_id, source, account_id) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, id).bind(2, tenant).bind(3, source).bind_optional(4, account).run();
  return {id, false};
}

// Posting again while runs are live returns the same run ids with reused set to true; a run that
// has reached its fifth poll is followed by a new one. Reuse is decided for the source and for
// each account separately, so one answer can mix old and new runs. A source without accounts still
// gets its own run, with an empty accounts list.
void enqueue_run(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  const auto accounts = connector_accounts_of(ctx.store, tenant, source);
  Json out = ctx.store.with_db([&](SqliteDb& db) {
    auto [run_id, reused] = live_or_new_run(db, tenant, source, std::nullopt);
    Json list = Json::array();
    for (const auto& a : accounts) {
      auto [account_run, account_reused] = live_or_new_run(db, tenant, source, a.account_id);
      // status_url must keep the shape of the path registered for run_status, since a client
      // follows it to poll this account's run.
      list.push_back(Json{{"account_id", a.account_id}, {"account_label", a.label}, {"is_primary", a.is_primary},
                          {"run_id", account_run}, {"state", "queued"}, {"reused", account_reused},
                          {"status_url", "/admin/adapters/" + tenant + "/" + source + "/sync/authoritative/" + account_run}});
    }
    return Json{{"run_id", run_id}, {"tenant_id", tenant}, {"source", source}, {"state", "queued"},
                {"reused", reused}, {"accounts", list}};
  });
  reply_json(res, 202, out);
}

void run_status(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"], run_id = ctx.params["run_id"];
  // Reading the status is what moves the run on: nothing else here raises polls, so a run nobody
  // polls stays live and is reused. The lookup also matches tenant and source, so a run id asked
  // for under another workspace or source is a 404 and doesn't advance.
  auto polls = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::int64_t> {
    auto q = db.prepare("SELECT polls FROM doc_sync_runs WHERE run_id = ?1 AND tenant_id = ?2 AND source = ?3");
    q.bind(1, run_id).bind(2, tenant).bind(3, source);
    if (!q.step()) return std::nullopt;
    const auto next = q.integer(0) + 1;
    db.prepare("UPDATE doc_sync_runs SET polls = ?1 WHERE run_id = ?2").bind(1, next).bind(2, run_id).run();
    return next;
  });
  if (!polls) return refuse(res, 404, "run not found");
  const auto progress = run_progress(*polls);
  Json out{{"run_id", run_id}, {"tenant_id", tenant}, {"source", source}, {"state", run_state(*polls)},
           {"progress", progress}, {"result", nullptr}};
  // At the fourth poll the counters are already full but the state is still "running" and result
  // is null. The fifth poll adds the result, a copy of the progress with the status and duration
  // put in.
  if (*polls > kRunPolls) {
    out["result"] = progress;
    out["result"]["status"] = "succeeded";
    out["result"]["duration_s"] = 4.5;
  }
  reply_json(res, 200, out);
}

// ---- bootstrap sync and its state ---------------------------------------------------------------

void bootstrap(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (personal_without_credential(req, ctx.store, tenant))
    return refuse(res, 403, "personal_scope_requires_user_credential");
  // The sync follows the rules written through put_config, or the defaults when none were written,
  // in which case the cap is 500.
  auto rules = stored(ctx.store, "SELECT rules FROM doc_sync_rules WHERE tenant_id = ?1 AND source = ?2", {tenant, source})
                   .value_or(default_rules(source));
  const std::int64_t cap = rules.value("max_items_per_sync", std::int64_t{500});
  // At most 40 items are fetched. With the default cap of 500 that gives 40 and hit_cap false;
  // with a cap of 10 it gives 10 fetched, hit_cap true, 6 filtered in, 4 out, 12 chunks and the
  // cursor "page-10". A cap of exactly 40 also counts as hit.
  const std::int64_t fetched = std::min<std::int64_t>(cap, 40);
  // Must be read before the new state is stored, because that write replaces the row and the
  // attempt count goes on from the old one: 1 at the first sync, 2 at the next.
  auto previous = stored(ctx.store, "SELECT state FROM doc_sync_states WHERE tenant_id = ?1 AND source = ?2", {tenant, source});
  Json summary{{"hit_cap", fetched >= cap}, {"scope_gaps", Json::array()}};
  // Other sources have no projection key in their summary and keep the empty scope_gaps list.
  if (source == "hubspot") {
    summary["projection"] = Json{{"created", 12}, {"updated", 3}, {"unchanged", 20}, {"skipped_invalid", 1}};
    summary["scope_gaps"] = Json::array({"tickets"});
  }
  const std::string now = now_text();
  Json state{{"tenant_id", tenant},  {"source", source},        {"status", "completed"},
             {"started_at", now},    {"updated_at", now},       {"completed_at", now},
             {"items_fetched", fetched}, {"items_filtered_in", fetched - 4}, {"items_filtered_out", 4},
             {"chunks_upserted", (fetched - 4) * 2}, {"last_error", nullptr},
             {"attempts", previous ? previous->value("attempts", 0) + 1 : 1},
             {"adapter_summary", summary}, {"checkpoint", {{"cursor", "page-" + std::to_string(fetched)}}}};
  store_row(ctx.store, "INSERT OR REPLACE INTO doc_sync_states (tenant_id, source, state) VALUES (?1, ?2, ?3)",
            {tenant, source, state.dump()});
  // The answer isn't the stored state: it has a duration and an error field, while attempts,
  // times, summary and checkpoint are to be had from the state route.
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"source", source}, {"status", "completed"},
                            {"items_fetched", fetched}, {"items_filtered_in", fetched - 4}, {"items_filtered_out", 4},
                            {"chunks_upserted", (fetched - 4) * 2}, {"duration_s", 1.25}, {"error", nullptr}});
}

void sync_state(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  // The row is written by bootstrap alone. Authoritative runs keep their progress in
  // doc_sync_runs, so starting or polling one doesn't end the 404 here.
  auto state = stored(ctx.store, "SELECT state FROM doc_sync_states WHERE tenant_id = ?1 AND source = ?2",
                      {ctx.params["tenant"], ctx.params["source"]});
  if (!state) return refuse(res, 404, "no sync state");
  reply_json(res, 200, *state);
}

// ---- person routing -----------------------------------------------------------------------------

// Three unmatched items, each with hints for a rule.
Json seeded_queue(const std::string& source, const std::string& account_id) {
  // The ids are new at each call, so a queue handed to a client must also be saved, or its ids
  // couldn't be found later by resolve_review.
  Json queue = Json::array();
  const std::string now = now_text();
  const std::tuple<const char*, const char*, const char*> items[] = {
      {"Quarterly plan with Acme", "ana@acme.example", "acme.example"},
      {"Invoice 2291 from Birch & Co", "billing@birch.example", "birch.example"},
      {"Team offsite agenda", "lee@velmoria.test", "velmoria.test"}};
  for (const auto& [title, author, domain] : items)
    queue.push_back(Json{{"id", new_id()}, {"source", source}, {"account_id", account_id},
                         {"source_id", "msg-" + new_id().substr(0, 12)}, {"title", title}, {"author", author},
                         {"labels", Json::array({"INBOX"})},
                         {"hints", {{"domain", Json::array({domain})}, {"thread_participant", Json::array({author})}}},
                         {"reason", "unmatched"}, {"first_seen_at", now}, {"last_seen_at", now}});
  return queue;
}

// Builds a first state for an account without a row but doesn't store it; the caller must pass the
// result to save_routing to keep it. The first state has revision 1, no rules and the three seeded
// review items.
Json routing_state(RouteContext& ctx, const ScopeCaller& who, const std::string& account_id) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  auto state = stored(ctx.store, "SELECT state FROM person_routing WHERE tenant_id = ?1 AND source = ?2 AND account_id = ?3",
                      {tenant, source, account_id});
  if (state) return *state;
  return Json{{"version", 1},
              {"revision", 1},
              {"person_id", who.principal.user_id.value_or("person-dev")},
              {"source", source},
              {"account_id", account_id},
              {"account_label", source + " account"},
              {"rules", Json::array()},
              {"review_queue", seeded_queue(source, account_id)}};
}

// The row's key is taken partly from the path and partly from the state, whose account_id must be
// a string. The revision is stored as given, so a caller that changes the rules or the queue has
// to raise it first.
void save_routing(RouteContext& ctx, const Json& state) {
  store_row(ctx.store, "INSERT OR REPLACE INTO person_routing (tenant_id, source, account_id, state) VALUES (?1, ?2, ?3, ?4)",
            {ctx.params["tenant"], ctx.params["source"], state["account_id"].get<std::string>(), state.dump()});
}

// Shared by put_routing and resolve_review, so rules from either route have the same shape. The
// server sets the id, time and creator; predicate and target are taken over as given.
Json new_rule(const ScopeCaller& who, const Json& predicate, const Json& target) {
  return Json{{"id", new_id()}, {"predicate", predicate}, {"target_tenant_id", target}, {"created_at", now_text()},
              {"created_by", who.principal.user_id.value_or("dev@velmoria.test")}};
}

void get_routing(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  if (!req.has_param("account_id")) return refuse(res, 422, "account_id is required");
  auto state = routing_state(ctx, *who, req.get_param_value("account_id"));
  // Saving on a read fixes the seeded queue at the first request: later reads return the same item
  // ids, and the revision doesn't change.
  save_routing(ctx, state);
  reply_json(res, 200, state);
}

void put_routing(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("account_id") || !body["account_id"].is_string() ||
      !body.contains("rules") || !body["rules"].is_array() || !body.contains("expected_revision"))
    return refuse(res, 422, "account_id, expected_revision and rules are required");
  auto state = routing_state(ctx, *who, body["account_id"].get<std::string>());
  // The client must send the revision it last saw. If two clients both read revision 3, the first
  // write stores 4 and the second, still expecting 3, gets the 409 instead of overwriting it. An
  // account never read before is at revision 1.
  if (body["expected_revision"] != state["revision"]) return refuse(res, 409, "person routing revision is stale");
  Json rules = Json::array();
  // The new list is built apart from the state, so an unknown id refuses the whole write with
  // nothing saved. It follows the order of the body, and a stored rule the body leaves out is
  // removed.
  for (const auto& draft : body["rules"]) {
    if (!draft.contains("id")) {
      rules.push_back(new_rule(*who, draft["predicate"], draft["target_tenant_id"]));
      continue;
    }
    auto kept = std::find_if(state["rules"].begin(), state["rules"].end(),
                             [&](const Json& rule) { return rule["id"] == draft["id"]; });
    if (kept == state["rules"].end()) return refuse(res, 422, "unknown rule id");
    // Starting from the stored rule keeps its id, created_at and created_by; the draft can change
    // just the predicate and the target.
    Json rule = *kept;
    rule["predicate"] = draft["predicate"];
    rule["target_tenant_id"] = draft["target_tenant_id"];
    rules.push_back(rule);
  }
  // The review queue is carried over as it was, since a rules write resolves no review items.
  state["rules"] = rules;
  state["revision"] = state["revision"].get<std::int64_t>() + 1;
  save_routing(ctx, state);
  reply_json(res, 200, state);
}

void resolve_review(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("predicate") || !body.contains("target_tenant_id"))
    return refuse(res, 422, "predicate and target_tenant_id are required");
  const std::string review_id = ctx.params["review_id"];
  auto account = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    // The path names a review item but no account, so the rows of all accounts of this source are
    // candidates.
    auto q = db.prepare("SELECT account_id, state FROM person_routing WHERE tenant_id = ?1 AND source = ?2");
    q.bind(1, ctx.params["tenant"]).bind(2, ctx.params["source"]);
    while (q.step())
      for (const auto& item : Json::parse(q.text(1))["review_queue"])
        if (item["id"] == review_id) return q.text(0);
    return std::nullopt;
  });
  if (!account) return refuse(res, 404, "review item not found");
  auto state = routing_state(ctx, *who, *account);
  auto& queue = state["review_queue"];
  // queue refers into state, so erasing here changes the document saved below. The item's removal
  // and the new rule go into the same row in one write, so neither is stored without the other.
  queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Json& item) { return item["id"] == review_id; }),
              queue.end());
  Json rule = new_rule(*who, body["predicate"], body["target_tenant_id"]);
  state["rules"].push_back(rule);
  // Resolving counts as a change of the rules, so a put_routing that still expects the earlier
  // revision is refused with 409.
  state["revision"] = state["revision"].get<std::int64_t>() + 1;
  save_routing(ctx, state);
  // Just the new rule is answered; a client needs to read the routing again to learn the new
  // revision.
  reply_json(res, 200, rule);
}

void routing_targets(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  Json targets = ctx.store.with_db([&](SqliteDb& db) {
    Json out = Json::array();
    // This table isn't part of kSchema. The master tenant and tenants that aren't active are left
    // out as targets, and every kind other than "personal" is shown as "workspace".
    auto q = db.prepare("SELECT tenant_id, label, kind FROM tenants WHERE status = 'active' AND tenant_id != 'master' ORDER BY tenant_id");
    while (q.step())
      out.push_back(Json{{"tenant_id", q.text(0)}, {"name", q.text(1)},
                         {"kind", q.text(2) == "personal" ? "personal" : "workspace"}});
    return out;
  });
  reply_json(res, 200, Json{{"targets", targets}});
}

void routed_sync(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  if (!req.has_param("account_id")) return refuse(res, 422, "account_id is required");
  auto state = routing_state(ctx, *who, req.get_param_value("account_id"));
  // Saved even though the sync changes no rules, so that an account first reached by a sync keeps
  // the review items counted in the answer.
  save_routing(ctx, state);
  const std::string tenant = ctx.params["tenant"], now = now_text();
  // Each rule routes one item per run.
  for (const auto& rule : state["rules"]) {
    const std::string rule_id = rule["id"].get<std::string>();
    // The receipt starts at item_count 0 when the rule has none yet, and the step below makes it
    // 1; a second sync finds the row and makes it 2. The source, account and predicate fields stay
    // as they were first written, while the count and the time move on.
    auto receipt = stored(ctx.store, "SELECT receipt FROM person_routing_receipts WHERE tenant_id = ?1 AND rule_id = ?2",
                          {tenant, rule_id})
                       .value_or(Json{{"source", state["source"]}, {"account_id", state["account_id"]},
                                      {"account_label", state["account_label"]}, {"rule_id", rule_id},
                                      {"predicate_kind", rule["predicate"]["kind"]},
                                      {"predicate_value", rule["predicate"]["value"]}, {"item_count", 0},
                                      {"last_routed_at", now}});
    receipt["item_count"] = receipt["item_count"].get<std::int64_t>() + 1;
    receipt["last_routed_at"] = now;
    store_row(ctx.store, "INSERT OR REPLACE INTO person_routing_receipts (tenant_id, rule_id, receipt) VALUES (?1, ?2, ?3)",
              {tenant, rule_id, receipt.dump()});
  }
  // Each rule stands for one routed item with two chunks, and each queued item for one fetched but
  // not routed. Two rules and three queued items give 5 fetched, 4 chunks and a review count of 3;
  // a new account gives 3, 0 and 3.
  const auto rules = static_cast<std::int64_t>(state["rules"].size());
  const auto queued = static_cast<std::int64_t>(state["review_queue"].size());
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"source", state["source"]}, {"status", "completed"},
                            {"account_count", 1}, {"items_fetched", rules + queued}, {"chunks_upserted", rules * 2},
                            {"review_count", queued}});
}

void routing_receipts(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!caller(req, res, ctx)) return;
  Json receipts = ctx.store.with_db([&](SqliteDb& db) {
    Json out = Json::array();
    // This path has no source, so the receipts of all sources and accounts of the workspace come
    // together. Ordering by rule_id makes the list repeatable, but the ids are random, so it says
    // nothing about age. Nothing here deletes a receipt, so one remains after its rule is removed.
    auto q = db.prepare("SELECT receipt FROM person_routing_receipts WHERE tenant_id = ?1 ORDER BY rule_id");
    q.bind(1, ctx.params["tenant"]);
    while (q.step()) out.push_back(Json::parse(q.text(0)));
    return out;
  });
  reply_json(res, 200, Json{{"tenant_id", ctx.params["tenant"]}, {"receipts", receipts}});
}

}  // namespace

// The names in braces are the keys the handlers read from ctx.params, so renaming one here means
// renaming it there too. The receipts path is written out because it has no {source} part and
// can't use the base.
void add_document_sync_routes(Routes& routes) {
  const std::string base = "/admin/adapters/{tenant}/{source}/";
  routes.add("GET", base + "config", &get_config);
  routes.add("PUT", base + "config", &put_config);
  routes.add("POST", base + "sync/authoritative", &enqueue_run);
  routes.add("GET", base + "sync/authoritative/{run_id}", &run_status);
  routes.add("POST", base + "sync", &bootstrap);
  routes.add("GET", base + "state", &sync_state);
  routes.add("GET", base + "person-routing", &get_routing);
  routes.add("PUT", base + "person-routing", &put_routing);
  routes.add("POST", base + "person-routing/review/{review_id}/resolve", &resolve_review);
  routes.add("GET", base + "person-routing/targets", &routing_targets);
  routes.add("POST", base + "person-routing/sync", &routed_sync);
  routes.add("GET", "/admin/adapters/{tenant}/person-routing/receipts", &routing_receipts);
}

}  // namespace velmoria::standin
