// The team-room routes of the runtime stand-in, under /room: messages in gatherings (pages of 20
// with an opaque older-page cursor, catch-up after a message id), posting and replying, presence
// that lasts 90 s after a heartbeat, gatherings (each workspace starts with "the-watercooler"),
// and a gathering's decision written to the brain once per idempotency key, with a recap message.
// A personal workspace has no room: its reads answer room_available false. The control route
// POST /__standin/room/age {"tenant_id", "seconds"} ages the workspace's heartbeats.
#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "routes_room.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// Every statement is IF NOT EXISTS, so running the text again leaves existing rows alone.
// room_messages.seq is one sequence across all workspaces and gatherings: paging and catch-up
// order by it, and AUTOINCREMENT keeps a number from being used twice. message_id may be null
// because it is derived from seq after the insert. The inserts into the other tables name no
// columns, so a change of column order here must be matched in their VALUES lists.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS room_gatherings (tenant_id TEXT NOT NULL, gathering_id TEXT NOT NULL, title TEXT NOT NULL, "
    "status TEXT NOT NULL, created_at TEXT NOT NULL, last_activity_at TEXT NOT NULL, PRIMARY KEY (tenant_id, gathering_id));"
    "CREATE TABLE IF NOT EXISTS room_messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, message_id TEXT UNIQUE, "
    "tenant_id TEXT NOT NULL, gathering_id TEXT NOT NULL, author_id TEXT NOT NULL, author_kind TEXT NOT NULL, "
    "body TEXT NOT NULL, parent_id TEXT, created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS room_presence (tenant_id TEXT NOT NULL, actor_id TEXT NOT NULL, actor_kind TEXT NOT NULL, "
    "last_seen INTEGER NOT NULL, PRIMARY KEY (tenant_id, actor_id));"
    "CREATE TABLE IF NOT EXISTS room_brain (tenant_id TEXT NOT NULL, idempotency_key TEXT NOT NULL, gathering_id TEXT NOT NULL, "
    "decision TEXT NOT NULL, sha8 TEXT NOT NULL, PRIMARY KEY (tenant_id, idempotency_key))";
constexpr std::string_view kDefaultGathering = "the-watercooler";
// Messages per page in list_messages; the query asks for one more to learn whether an older page
// exists.
constexpr std::int64_t kPage = 20;
constexpr std::int64_t kPresenceSeconds = 90;

// One lock for every read-modify-write of the room.
std::mutex g_room_mutex;

// Text form for the stored created_at and last_activity_at columns; the list of gatherings sorts
// on this text.
std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }
// Whole seconds since the epoch, kept as an integer so that the presence cutoff and the ageing
// control can do arithmetic on it.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Cursors are opaque to the client: "mb_" and the sequence number of the page's oldest message.
std::string cursor_of(std::int64_t seq) { return fmt::format("mb_{:010d}", seq); }
// The inverse of cursor_of, strict about the form: 3 characters of prefix and exactly 10 digits.
// "mb_0000000006" gives 6, while "mb_6" gives nothing. Ten digits are at most 9999999999, so the
// sum cannot overflow 64 bits.
std::optional<std::int64_t> seq_of(std::string_view cursor) {
  if (cursor.size() != 13 || !cursor.starts_with("mb_")) return std::nullopt;
  std::int64_t seq = 0;
  for (char c : cursor.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    seq = seq * 10 + (c - '0');
  }
  return seq;
}

struct Caller {
  Principal principal;
  bool room_available = true;
};

// The bearer's workspace must be the tenant_id asked for; the room exists for team workspaces.
std::optional<Caller> room_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                  const std::string& tenant_id) {
  // The identity is settled before the tenant comparison, and both come before the schema and the
  // default gathering, so a refused request writes nothing to the room. On an empty result the
  // response has been dealt with and the route must simply return.
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  if (tenant_id != principal->tenant_id) {
    refuse(res, 403, "tenant mismatch");
    return std::nullopt;
  }
  // Each room route passes through here before its own queries, which is why none of them creates
  // the tables itself.
  ctx.store.ensure_schema(kSchema);
  auto tenant = ctx.store.tenant(tenant_id);
  // Only a workspace recorded as "personal" loses the room; one with no record in the store counts
  // as a team workspace.
  Caller caller{*principal, !tenant || tenant->kind != "personal"};
  if (caller.room_available) {
    ctx.store.with_db([&](SqliteDb& db) {
      const std::string now = now_text();
      // OR IGNORE makes this run once in effect: on later requests the primary key already exists,
      // and the row keeps its title, status and times. ?3 is bound once and fills both created_at
      // and last_activity_at.
      db.prepare("INSERT OR IGNORE INTO room_gatherings VALUES (?1, ?2, 'The watercooler', 'open', ?3, ?3)")
          .bind(1, tenant_id).bind(2, kDefaultGathering).bind(3, now).run();
    });
  }
  return caller;
}

// The identity used for both message authors and presence rows, so the two can be matched by a
// client. A principal without a user acts as its workspace: tenant "t1" becomes "tenant:t1".
std::string actor_of(const Principal& p) { return p.user_id.value_or("tenant:" + p.tenant_id); }

// Looks up the pair, since the same gathering_id, such as the default one, occurs in many
// workspaces.
bool gathering_exists(SqliteDb& db, const std::string& tenant_id, const std::string& gathering_id) {
  auto q = db.prepare("SELECT 1 FROM room_gatherings WHERE tenant_id = ?1 AND gathering_id = ?2");
  q.bind(1, tenant_id).bind(2, gathering_id);
  return q.step();
}

// The order is a contract with message_json, which reads columns 0 to 6 by position, and with
// list_messages, which takes seq from column 7. Add new columns at the end or renumber those
// reads.
constexpr const char* kMessageColumns = "message_id, gathering_id, author_id, author_kind, body, parent_id, created_at, seq";

// Expects a statement already stepped onto a row selected with kMessageColumns. seq is left out of
// the answer; clients see it only inside ids and cursors. A message that is no reply carries an
// explicit null parent_id.
Json message_json(const Statement& q) {
  auto parent = q.optional_text(5);
  return Json{{"message_id", q.text(0)}, {"gathering_id", q.text(1)}, {"author_id", q.text(2)}, {"author_kind", q.text(3)},
              {"body", q.text(4)},       {"parent_id", parent ? Json(*parent) : Json(nullptr)}, {"created_at", q.text(6)}};
}

// The empty page that both message reads start from. It is also the whole answer for a workspace
// without a room, so clients get the same shape in each case.
Json page(const std::string& tenant_id, bool available, const std::string& gathering_id) {
  return Json{{"tenant_id", tenant_id}, {"room_available", available}, {"gathering_id", gathering_id},
              {"messages", Json::array()}, {"next_before", nullptr}};
}

// A read of one gathering: its tenant, its name and the page it fills. Nothing once answered: the
// caller refused, or an empty page where the workspace has no room.
struct RoomRead {
  std::string tenant;
  std::string gathering;
  Json out;
};

// Shared opening of list_messages and messages_since. It does not check that the gathering exists;
// each caller does that inside its own database call and answers 404.
std::optional<RoomRead> room_read(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = req.get_param_value("tenant_id");
  auto caller = room_caller(req, res, ctx, tenant);
  if (!caller) return std::nullopt;
  const std::string gathering = req.has_param("gathering_id") ? req.get_param_value("gathering_id") : std::string(kDefaultGathering);
  Json out = page(tenant, caller->room_available, gathering);
  if (!caller->room_available) {
    reply_json(res, 200, out);
    return std::nullopt;
  }
  return RoomRead{tenant, gathering, std::move(out)};
}

void list_messages(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto read = room_read(req, res, ctx);
  if (!read) return;
  // These names refer into `read`, so filling `out` in the lambda below fills the page that is
  // sent at the end.
  auto& [tenant, gathering, out] = *read;
  std::optional<std::int64_t> before;
  if (req.has_param("before")) {
    // A malformed cursor is refused rather than ignored, since ignoring it would return the newest
    // page again and a client paging backwards would loop.
    before = seq_of(req.get_param_value("before"));
    if (!before) return refuse(res, 400, "invalid cursor");
  }
  // The lambda only returns a status; the answer is written after the database call has ended. The
  // same pattern serves messages_since and becomes_brain.
  int status = ctx.store.with_db([&](SqliteDb& db) {
    if (!gathering_exists(db, tenant, gathering)) return 404;
    auto q = db.prepare(fmt::format("SELECT {} FROM room_messages WHERE tenant_id = ?1 AND gathering_id = ?2 AND seq < ?3 "
                                    "ORDER BY seq DESC LIMIT ?4",
                                    kMessageColumns));
    // Without a cursor the bound is the largest 64-bit value, so the page starts at the newest
    // message.
    q.bind(1, tenant).bind(2, gathering).bind(3, before.value_or(INT64_MAX)).bind(4, kPage + 1);
    // The sequence number travels beside the JSON because message_json drops it and the cursor
    // needs it.
    std::vector<std::pair<std::int64_t, Json>> rows;
    while (q.step()) rows.emplace_back(q.integer(7), message_json(q));
    const bool more = static_cast<std::int64_t>(rows.size()) > kPage;
    // Rows run newest to oldest, so the extra row is the last. With messages 1 to 25 in the
    // gathering, the query returns 25 down to 5; 5 is dropped, and the cursor is made from 6. The
    // next request asks for seq below 6 and gets 5 to 1, with next_before left null.
    if (more) rows.pop_back();
    // Oldest first within the page.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) out["messages"].push_back(it->second);
    if (more) out["next_before"] = cursor_of(rows.back().first);
    return 200;
  });
  if (status == 404) return refuse(res, 404, "unknown gathering");
  reply_json(res, 200, out);
}

void messages_since(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto read = room_read(req, res, ctx);
  if (!read) return;
  auto& [tenant, gathering, out] = *read;
  int status = ctx.store.with_db([&](SqliteDb& db) {
    if (!gathering_exists(db, tenant, gathering)) return 404;
    // Sequence numbers start at 1, so 0 returns the whole gathering when no `after` is given.
    std::int64_t after = 0;
    if (req.has_param("after")) {
      // The id is looked up in the workspace, not in the gathering. Its seq still marks a valid
      // position, because all gatherings share one sequence.
      auto q = db.prepare("SELECT seq FROM room_messages WHERE tenant_id = ?1 AND message_id = ?2");
      q.bind(1, tenant).bind(2, req.get_param_value("after"));
      // An unknown id is an error; falling back to 0 would resend every message as if it were new.
      if (!q.step()) return 400;
      after = q.integer(0);
    }
    auto q = db.prepare(fmt::format(
        "SELECT {} FROM room_messages WHERE tenant_id = ?1 AND gathering_id = ?2 AND seq > ?3 ORDER BY seq", kMessageColumns));
    // There is no limit on this read, so next_before stays null.
    q.bind(1, tenant).bind(2, gathering).bind(3, after);
    while (q.step()) out["messages"].push_back(message_json(q));
    return 200;
  });
  if (status == 404) return refuse(res, 404, "unknown gathering");
  if (status == 400) return refuse(res, 400, "unknown message in after");
  reply_json(res, 200, out);
}

// Stores one message and answers it; the gathering must exist.
std::optional<Json> store_message(SqliteDb& db, const std::string& tenant, const std::string& gathering,
                                  const std::string& author_id, const std::string& author_kind, const std::string& body,
                                  const std::optional<std::string>& parent) {
  // Nothing is written for an unknown gathering. Callers hold g_room_mutex and pass the handle of
  // their own database call.
  if (!gathering_exists(db, tenant, gathering)) return std::nullopt;
  const std::string now = now_text();
  db.prepare("INSERT INTO room_messages (tenant_id, gathering_id, author_id, author_kind, body, parent_id, created_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(1, tenant).bind(2, gathering).bind(3, author_id).bind(4, author_kind).bind(5, body).bind_optional(6, parent)
      .bind(7, now).run();
  // The id is built from the row's number, so the row must exist first. This has to follow the
  // message insert directly: another insert on the same connection would change the value. Row 42
  // becomes "msg_00000042".
  auto seq_q = db.prepare("SELECT last_insert_rowid()");
  seq_q.step();
  const std::string id = fmt::format("msg_{:08d}", seq_q.integer(0));
  db.prepare("UPDATE room_messages SET message_id = ?1 WHERE seq = ?2").bind(1, id).bind(2, seq_q.integer(0)).run();
  db.prepare("UPDATE room_gatherings SET last_activity_at = ?1 WHERE tenant_id = ?2 AND gathering_id = ?3")
      .bind(1, now).bind(2, tenant).bind(3, gathering).run();
  // Reads the row back so that a posted message has exactly the form the list reads give it.
  auto q = db.prepare(fmt::format("SELECT {} FROM room_messages WHERE message_id = ?1", kMessageColumns));
  q.bind(1, id);
  q.step();
  return message_json(q);
}

std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  return object_body_or_refuse(req, res, 400, "a JSON object is required");
}

void post_message(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto body = object_body(req, res);
  if (!body) return;
  // The tenant is named in the body here, so the body has to be parsed before the caller can be
  // checked.
  auto caller = room_caller(req, res, ctx, body->value("tenant_id", ""));
  if (!caller) return;
  if (!caller->room_available) return refuse(res, 404, "no team room for this workspace");
  if (!(*body)["body"].is_string() || (*body)["body"].get<std::string>().empty()) return refuse(res, 400, "body is empty");
  const std::string gathering = body->value("gathering_id", std::string(kDefaultGathering));
  std::optional<std::string> parent;
  // A parent_id that is not a string, null included, is treated as absent and the message is
  // stored as no reply.
  if (body->contains("parent_id") && (*body)["parent_id"].is_string()) parent = (*body)["parent_id"].get<std::string>();
  std::lock_guard lock(g_room_mutex);
  auto message = ctx.store.with_db([&](SqliteDb& db) {
    // The author comes from the authenticated principal, never from the body.
    return store_message(db, caller->principal.tenant_id, gathering, actor_of(caller->principal), "member",
                         (*body)["body"].get<std::string>(), parent);
  });
  if (!message) return refuse(res, 404, "unknown gathering");
  reply_json(res, 200, Json{{"tenant_id", caller->principal.tenant_id}, {"message", *message}});
}

// The room's list reads answer an empty list where the room is not open to the tenant.
template <class Fill>
void room_list(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, const char* key, Fill fill) {
  // `key` names the array in the answer and `fill` appends to it. `fill` runs only for a workspace
  // with a room, inside the database call, so it should do nothing but query and append.
  const std::string tenant = req.get_param_value("tenant_id");
  auto caller = room_caller(req, res, ctx, tenant);
  if (!caller) return;
  Json list = Json::array();
  if (caller->room_available) ctx.store.with_db([&](SqliteDb& db) { fill(db, tenant, list); });
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"room_available", caller->room_available}, {key, list}});
}

void presence(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  room_list(req, res, ctx, "present", [](SqliteDb& db, const std::string& tenant, Json& present) {
    auto q = db.prepare("SELECT actor_id, actor_kind, last_seen FROM room_presence WHERE tenant_id = ?1 AND last_seen >= ?2 "
                        "ORDER BY actor_id");
    // The cutoff itself still counts: at second 1000 the bound is 910, so a heartbeat at 910 is
    // present and one at 909 is not. Expired rows are filtered out here, not deleted.
    q.bind(1, tenant).bind(2, now_seconds() - kPresenceSeconds);
    while (q.step())
      present.push_back(Json{{"actor_id", q.text(0)}, {"actor_kind", q.text(1)},
                             {"last_seen_at", text::rfc3339_utc(std::chrono::system_clock::time_point(
                                                  std::chrono::seconds(q.integer(2))))}});
  });
}

void heartbeat(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto body = object_body(req, res);
  if (!body) return;
  auto caller = room_caller(req, res, ctx, body->value("tenant_id", ""));
  if (!caller) return;
  ctx.store.with_db([&](SqliteDb& db) {
    // The primary key is workspace and actor, so a repeated heartbeat replaces the earlier row and
    // moves last_seen forward.
    db.prepare("INSERT OR REPLACE INTO room_presence VALUES (?1, ?2, 'member', ?3)")
        .bind(1, caller->principal.tenant_id).bind(2, actor_of(caller->principal)).bind(3, now_seconds()).run();
  });
  reply_json(res, 200, Json{{"ok", true}});
}

void gatherings(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  room_list(req, res, ctx, "gatherings", [](SqliteDb& db, const std::string& tenant, Json& list) {
    // gathering_id breaks ties between equal creation times, which keeps the order stable.
    auto q = db.prepare("SELECT gathering_id, title, status, created_at, last_activity_at FROM room_gatherings "
                        "WHERE tenant_id = ?1 ORDER BY created_at, gathering_id");
    q.bind(1, tenant);
    while (q.step())
      list.push_back(Json{{"gathering_id", q.text(0)}, {"title", q.text(1)}, {"status", q.text(2)},
                          {"created_at", q.text(3)}, {"last_activity_at", q.text(4)}});
  });
}

void becomes_brain(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto body = object_body(req, res);
  if (!body) return;
  auto caller = room_caller(req, res, ctx, body->value("tenant_id", ""));
  if (!caller) return;
  if (!caller->room_available) return refuse(res, 404, "no team room for this workspace");
  const std::string key = req.get_header_value("Idempotency-Key");
  // The key is required because it alone tells a retry from a new decision.
  if (key.empty()) return refuse(res, 400, "Idempotency-Key is required");
  if (!(*body)["decision"].is_string()) return refuse(res, 400, "decision is required");
  const std::string decision = (*body)["decision"];
  const std::string tenant = caller->principal.tenant_id;
  // The name must match the {gathering} placeholder in the path registered by add_room_routes.
  const std::string gathering = ctx.params["gathering"];
  // Held from the lookup of the key to the recap, so two requests with the same key cannot both
  // find it unused and both write.
  std::lock_guard lock(g_room_mutex);
  Json out;
  int status = ctx.store.with_db([&](SqliteDb& db) {
    if (!gathering_exists(db, tenant, gathering)) return 404;
    // Keys are scoped to the workspace, not to the gathering: the same key sent to a second
    // gathering finds this row and ends in a conflict.
    auto seen = db.prepare("SELECT gathering_id, decision, sha8 FROM room_brain WHERE tenant_id = ?1 AND idempotency_key = ?2");
    seen.bind(1, tenant).bind(2, key);
    if (seen.step()) {
      // The same intent again: replayed, no second recap; another body under the key is a conflict.
      if (seen.text(0) != gathering || seen.text(1) != decision) return 409;
      out = Json{{"tenant_id", tenant}, {"gathering_id", gathering}, {"written", true}, {"created", false},
                 {"sha8", seen.text(2)}, {"recap_message_id", nullptr}};
      return 200;
    }
    // A short fingerprint of gathering and decision, with a newline between them. It is stored so
    // that a replay returns the same value as the first answer.
    const std::string sha8 = text::sha256_hex(gathering + "\n" + decision).substr(0, 8);
    db.prepare("INSERT INTO room_brain VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, tenant).bind(2, key).bind(3, gathering).bind(4, decision).bind(5, sha8).run();
    // The recap is an ordinary message with author "brain" and kind "system", so it shows up in
    // both message reads. The gathering was checked at the top of this lambda, which is what
    // allows the result to be dereferenced below without a test.
    auto recap = store_message(db, tenant, gathering, "brain", "system", "Decision saved to the brain: " + decision, std::nullopt);
    out = Json{{"tenant_id", tenant}, {"gathering_id", gathering}, {"written", true}, {"created", true},
               {"sha8", sha8}, {"recap_message_id", (*recap)["message_id"]}};
    return 200;
  });
  if (status == 404) return refuse(res, 404, "unknown gathering");
  if (status == 409) return refuse(res, 409, "idempotency key reused with another request");
  reply_json(res, 200, out);
}

}  // namespace

void add_room_routes(Routes& routes) {
  routes.add("GET", "/room/messages", &list_messages);
  routes.add("POST", "/room/messages", &post_message);
  routes.add("GET", "/room/messages/since", &messages_since);
  routes.add("GET", "/room/presence", &presence);
  routes.add("POST", "/room/presence/heartbeat", &heartbeat);
  routes.add("GET", "/room/gatherings", &gatherings);
  routes.add("POST", "/room/gatherings/{gathering}/becomes-brain", &becomes_brain);
}

bool handle_room_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                         httplib::Response& res) {
  // False means the control route belongs to someone else; true means an answer was written,
  // refusals included.
  if (what != "room/age") return false;
  const std::string tenant = body.is_object() ? body.value("tenant_id", "") : "";
  // -1 stands for a missing or non-integer value, so one test below refuses it along with negative
  // numbers. Zero is accepted and changes nothing.
  const auto seconds = body.is_object() && body.contains("seconds") && body["seconds"].is_number_integer()
                           ? body["seconds"].get<std::int64_t>()
                           : -1;
  if (req.method != "POST" || tenant.empty() || seconds < 0) {
    refuse(res, 400, "tenant_id and seconds required");
    return true;
  }
  // A test may age a workspace before any room route has run, so the tables may not exist yet.
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Moves the stored heartbeats back instead of the clock forward. Ageing by 91 turns a
    // heartbeat made this second into one just past the 90-second limit, so the actor drops out of
    // the presence list without any waiting.
    db.prepare("UPDATE room_presence SET last_seen = last_seen - ?1 WHERE tenant_id = ?2").bind(1, seconds).bind(2, tenant).run();
  });
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

// kSchema is private to this source, so this is how other code gets the room tables created
// without calling a route.
void ensure_room_schema(Store& store) { store.ensure_schema(kSchema); }

}  // namespace velmoria::standin
