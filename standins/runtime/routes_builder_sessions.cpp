// The builder-session route of the runtime stand-in: POST /builder-sessions/{scope}/start records
// the wish and opens the session's "build-<session>" gathering in the team room's table in one
// write; a repeated idempotency key replays the earlier start. Personal workspaces have no room.
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/time_text.h"
#include "routes_room.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// The three id columns may be null because they are formed from seq, which SQLite hands out on
// insert. The UNIQUE pair scopes a key to its tenant, so two tenants can use the same key.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS builder_sessions (seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, "
    "idempotency_key TEXT NOT NULL, session_id TEXT, wish_id TEXT, wish_text TEXT NOT NULL, gathering_id TEXT, "
    "UNIQUE (tenant_id, idempotency_key))";

// Held over lookup and insert, so two starts in this process with the same key cannot both find
// nothing and then collide on the UNIQUE pair.
std::mutex g_builder_mutex;

// Reads the gathering back from the room's table, so a replay shows its present status and last
// activity, while the ids come from the caller.
Json start_json(SqliteDb& db, const std::string& tenant, const std::string& session, const std::string& wish,
                const std::string& gathering, bool replayed) {
  auto q = db.prepare(
      "SELECT title, status, created_at, last_activity_at FROM room_gatherings WHERE tenant_id = ?1 AND gathering_id = ?2");
  q.bind(1, tenant).bind(2, gathering);
  q.step();
  return Json{{"session_id", session},
              {"tenant_id", tenant},
              {"wish", Json{{"id", wish}}},
              {"gathering", Json{{"gathering_id", gathering},
                                 {"title", q.text(0)},
                                 {"status", q.text(1)},
                                 {"created_at", q.text(2)},
                                 {"last_activity_at", q.text(3)}}},
              {"replayed", replayed}};
}

void start(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string scope = ctx.params["scope"];
  if (principal->tenant_id != scope) return refuse(res, 403, "tenant mismatch");
  auto tenant = ctx.store.tenant(scope);
  if (tenant && tenant->kind == "personal") return refuse(res, 403, "this workspace has no team room");
  auto body = parse_json(req.body);
  // Indexing a non-const object adds a null for a missing key, so an absent field fails
  // is_string() and ends in 422 like one of the wrong type.
  if (!body || !body->is_object() || !(*body)["wish_text"].is_string() || !(*body)["gathering_title"].is_string() ||
      !(*body)["idempotency_key"].is_string())
    return refuse(res, 422, "wish_text, gathering_title and idempotency_key are required");
  const std::string key = (*body)["idempotency_key"];
  std::lock_guard lock(g_builder_mutex);
  // Both schemas must exist before the queries below, which read and write builder_sessions and
  // room_gatherings.
  ensure_room_schema(ctx.store);
  ctx.store.ensure_schema(kSchema);
  Json answer = ctx.store.with_db([&](SqliteDb& db) {
    auto earlier = db.prepare(
        "SELECT session_id, wish_id, gathering_id FROM builder_sessions WHERE tenant_id = ?1 AND idempotency_key = ?2");
    earlier.bind(1, scope).bind(2, key);
    // A replay returns before anything is written; the wish text and title sent with the repeat
    // are ignored.
    if (earlier.step()) return start_json(db, scope, earlier.text(0), earlier.text(1), earlier.text(2), true);
    // Goes in without ids first, to obtain the seq they are built from; the UPDATE below fills
    // them in.
    db.prepare("INSERT INTO builder_sessions (tenant_id, idempotency_key, wish_text) VALUES (?1, ?2, ?3)")
        .bind(1, scope).bind(2, key).bind(3, (*body)["wish_text"].get<std::string>()).run();
    auto seq = db.prepare("SELECT seq FROM builder_sessions WHERE tenant_id = ?1 AND idempotency_key = ?2");
    seq.bind(1, scope).bind(2, key);
    seq.step();
    // With seq 42 the session is bs-000042, the wish wish-bs-000042 and the gathering
    // build-bs-000042.
    const std::string session = fmt::format("bs-{:06d}", seq.integer(0));
    const std::string wish = "wish-" + session;
    const std::string gathering = "build-" + session;
    const std::string now = text::rfc3339_utc(std::chrono::system_clock::now());
    db.prepare("UPDATE builder_sessions SET session_id = ?1, wish_id = ?2, gathering_id = ?3 WHERE tenant_id = ?4 AND "
               "idempotency_key = ?5")
        .bind(1, session).bind(2, wish).bind(3, gathering).bind(4, scope).bind(5, key).run();
    // There is no column list, so the values rely on the column order of room_gatherings. ?4 is
    // used twice: a new gathering's last activity is its creation time.
    db.prepare("INSERT INTO room_gatherings VALUES (?1, ?2, ?3, 'open', ?4, ?4)")
        .bind(1, scope).bind(2, gathering).bind(3, (*body)["gathering_title"].get<std::string>()).bind(4, now).run();
    return start_json(db, scope, session, wish, gathering, false);
  });
  reply_json(res, 200, answer);
}

}  // namespace

void add_builder_session_routes(Routes& routes) { routes.add("POST", "/builder-sessions/{scope}/start", &start); }

}  // namespace velmoria::standin
