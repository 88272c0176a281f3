/*
 * Plays a call-processing service over SQLite, in which a member works through the units of a
 * recorded call. A claim hands out a lease for the next unit, a dispatch admits one attempt at it,
 * and a settlement reports the outcome and moves the call on; once the units are done, a commit
 * completes it. Resolve answers the question a call may put about its client or event. The write
 * routes load a CallRow, check it against the request, change it and save it back. Control
 * requests seed calls and targets and arm faults that the routes use up.
 */
#include "routes_calls.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <httplib.h>

#include "core/text/base64.h"
#include "routes_sales.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// A row's defaults describe a call nobody has touched: first unit, stage 0, no attempts. The key
// of call_settlements holds the complete request body, which is how a resend is recognised. The
// seq columns give the lists their order and their cursors.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS calls (seq INTEGER PRIMARY KEY AUTOINCREMENT, call_id TEXT UNIQUE NOT NULL, "
    "member TEXT NOT NULL, source_revision TEXT NOT NULL, availability TEXT NOT NULL, authorized INTEGER NOT NULL, "
    "consent_version TEXT NOT NULL, leases TEXT NOT NULL, next_index INTEGER NOT NULL DEFAULT 0, "
    "phase TEXT NOT NULL DEFAULT 'NOT_STARTED', job_id TEXT, stage INTEGER NOT NULL DEFAULT 0, dispatch_state TEXT, "
    "lease_token TEXT, dispatch_id TEXT, attempts INTEGER NOT NULL DEFAULT 0, offer TEXT, client TEXT, "
    "candidate_key TEXT, binding_token TEXT, event_status TEXT NOT NULL DEFAULT 'NOT_REQUESTED', event_ref TEXT);"
    "CREATE TABLE IF NOT EXISTS call_settlements (call_id TEXT NOT NULL, body TEXT NOT NULL, reply TEXT NOT NULL, "
    "PRIMARY KEY (call_id, body));"
    "CREATE TABLE IF NOT EXISTS call_faults (member TEXT NOT NULL, fault TEXT NOT NULL, count INTEGER NOT NULL, "
    "PRIMARY KEY (member, fault));"
    "CREATE TABLE IF NOT EXISTS call_event_targets (seq INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT UNIQUE NOT "
    "NULL, event_name TEXT NOT NULL, client_label TEXT NOT NULL)";

// The one events connection the stand-in's targets belong to.
constexpr const char* kEventConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";

// One counter serves job ids, lease tokens, dispatch ids, outcome hashes and binding tokens. It is
// atomic because the HTTP server may run handlers on several threads.
std::atomic<std::uint64_t> g_counter{1};

// 64 lower-case hexadecimal digits (the salt is one of them), never the same twice in a process.
std::string fresh_hex(char salt) {
  // Sixteen digits of counter, the salt and 47 zeros make 64 characters. The first value with salt
  // 'a' is 0000000000000001a followed by the zeros.
  return fmt::format("{:016x}{:c}{:047x}", g_counter.fetch_add(1), salt, 0).substr(0, 64);
}

// Gives UTC in whole seconds, such as 2026-11-02T15:30:00Z; those 20 characters and the terminator
// fit the buffer. gmtime_r writes to the local struct, not to a buffer shared between threads.
std::string rfc3339_after(std::chrono::seconds from_now) {
  const std::time_t when = std::time(nullptr) + from_now.count();
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One row of calls in memory. load() fills it by position, so the order of the members must match
// the column order of its SELECT.
struct CallRow {
  std::string call_id, member, source_revision, availability, consent_version;
  bool authorized = false;
  // An array in working order. Its elements are the lease objects given to clients, and
  // next_unit() expects a "unit" with kind and index in them.
  Json leases;
  // Position in leases of the first unit without a RESULT; equal to the size of leases once the
  // units are done.
  std::int64_t next_index = 0;
  std::string phase;
  // dispatch_state is empty after a claim, then ADMITTED, then the settled outcome: SETTLED,
  // UNKNOWN or SAFE_FAILURE.
  std::optional<std::string> job_id, dispatch_state, lease_token, dispatch_id;
  // stage goes up by one with a RESULT, a commit or a resolution, and stage_hash() is made from
  // it. attempts counts the admissions since the last claim.
  std::int64_t stage = 0, attempts = 0, seq = 0;
  // The question put to the member ("CLIENT" or "EVENT"), the client an EVENT offer concerns.
  std::optional<std::string> offer, client, candidate_key, binding_token;
  std::string event_status = "NOT_REQUESTED";
  std::optional<std::string> event_ref;
};

// Makes sure of the schema first, so that asking an empty store gives nothing instead of an SQL
// error.
std::optional<CallRow> load(Store& store, const std::string& call_id) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) -> std::optional<CallRow> {
    auto q = db.prepare(
        "SELECT call_id, member, source_revision, availability, consent_version, authorized, leases, next_index, "
        "phase, job_id, dispatch_state, lease_token, dispatch_id, stage, attempts, seq, offer, client, candidate_key, "
        "binding_token, event_status, event_ref FROM calls WHERE call_id = ?1");
    q.bind(1, call_id);
    if (!q.step()) return std::nullopt;
    CallRow r{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5) != 0, Json::parse(q.text(6)),
              q.integer(7), q.text(8), q.optional_text(9), q.optional_text(10), q.optional_text(11),
              q.optional_text(12), q.integer(13), q.integer(14), q.integer(15), q.optional_text(16),
              q.optional_text(17), q.optional_text(18), q.optional_text(19), q.text(20), q.optional_text(21)};
    return r;
  });
}

// Writes back just the columns the routes change. The owner, revision, consent, leases, candidate
// key and binding token stay as seeded, so changing those in a CallRow has no effect on the store.
void save(Store& store, const CallRow& r) {
  store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(
        "UPDATE calls SET next_index = ?2, phase = ?3, job_id = ?4, dispatch_state = ?5, lease_token = ?6, "
        "dispatch_id = ?7, stage = ?8, attempts = ?9, offer = ?10, client = ?11, event_status = ?12, event_ref = ?13 "
        "WHERE call_id = ?1");
    q.bind(1, r.call_id).bind(2, r.next_index).bind(3, r.phase).bind_optional(4, r.job_id);
    q.bind_optional(5, r.dispatch_state).bind_optional(6, r.lease_token).bind_optional(7, r.dispatch_id);
    q.bind(8, r.stage).bind(9, r.attempts).bind_optional(10, r.offer).bind_optional(11, r.client);
    q.bind(12, r.event_status).bind_optional(13, r.event_ref);
    q.run();
  });
}

// Uses one armed fault of the member; true when one was armed.
bool take_fault(Store& store, const std::string& member, const std::string& fault) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    // Test and decrement are one statement, so two requests cannot both use the last armed fault.
    // A count of 2 fires twice, then the row stays at 0 and matches no more.
    auto q = db.prepare("UPDATE call_faults SET count = count - 1 WHERE member = ?1 AND fault = ?2 AND count > 0");
    q.bind(1, member).bind(2, fault);
    q.run();
    return db.changes() > 0;
  });
}

// The member a request speaks for: the subject of its bearer. Nothing answered: refused.
std::optional<std::string> member_of(const httplib::Request& req, httplib::Response& res) {
  const std::string authorization = req.get_header_value("Authorization");
  // The claims sit between the first two dots. In "Bearer aaa.bbb.ccc" the dots are at 10 and 14,
  // so three characters from 11 on are decoded: bbb.
  const auto first = authorization.find('.');
  // Without the check for npos, first + 1 would wrap to 0 and the search would begin again at the
  // start.
  const auto second = first == std::string::npos ? first : authorization.find('.', first + 1);
  if (!authorization.starts_with("Bearer ") || second == std::string::npos) {
    refuse(res, 401, "Authorization bearer token required");
    return std::nullopt;
  }
  auto payload = text::base64url_decode(authorization.substr(first + 1, second - first - 1), text::Base64Mode::lenient);
  // Stays empty when the base64 or the JSON cannot be read, so both cases meet the same 401 below.
  std::optional<Json> claims;
  if (payload)
    if (auto parsed = parse_json(*payload)) claims = std::move(*parsed);
  if (!claims || !claims->is_object() || !claims->contains("sub") || !(*claims)["sub"].is_string()) {
    refuse(res, 401, "invalid token");
    return std::nullopt;
  }
  const Json& sub = (*claims)["sub"];
  return sub.template get<std::string>();
}

// The call of the route, owned by the request's member; otherwise 404 is answered.
std::optional<CallRow> owned_call(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                  std::string& member) {
  auto who = member_of(req, res);
  if (!who) return std::nullopt;
  member = *who;
  auto row = load(ctx.store, ctx.params["call_id"]);
  // Another member's call gets the same answer as an unknown id, so the reply does not tell that
  // it exists.
  if (!row || row->member != member) {
    refuse(res, 404, "call not found");
    return std::nullopt;
  }
  return row;
}

std::optional<Json> body_of(const httplib::Request& req, httplib::Response& res) {
  return object_body_or_refuse(req, res, 422, "body must be a JSON object");
}

// A write to one call: the member's own call and the request's JSON body; nothing once refused.
struct CallWrite {
  std::string member;
  CallRow row;
  Json body;
};

// Ownership is settled before the body is read: a malformed body sent to someone else's call gets
// 404, not 422.
std::optional<CallWrite> call_write(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  std::string member;
  auto row = owned_call(req, res, ctx, member);
  if (!row) return std::nullopt;
  auto body = body_of(req, res);
  if (!body) return std::nullopt;
  return CallWrite{std::move(member), std::move(*row), std::move(*body)};
}

const Json* next_unit(const CallRow& r) {
  // Also true for a call seeded without leases. The pointer returned below leads into r.leases and
  // is good only as long as that row and its leases stay unchanged.
  if (r.next_index >= static_cast<std::int64_t>(r.leases.size())) return nullptr;
  return &r.leases[static_cast<std::size_t>(r.next_index)]["unit"];
}

// The phase the units leave the call in.
std::string working_phase(const CallRow& r) {
  const Json* unit = next_unit(r);
  // A call with no units therefore goes from its first claim, or from its client answer, straight
  // to READY.
  if (!unit) return "READY";
  const std::string kind = (*unit)["kind"];
  // A kind other than SCAN or EXTRACT counts as verifying.
  return kind == "SCAN" ? "SCANNING" : kind == "EXTRACT" ? "EXTRACTING" : "VERIFYING";
}

// Stage 0 gives 63 zeros and a 1. Commit and resolve want this value back, so a client that missed
// a step in between holds an outdated hash and gets 409.
std::string stage_hash(const CallRow& r) { return fmt::format("{:064x}", r.stage + 1); }

// An EVENT offer stands once the units are done; before, the call's event is not yet asked for.
bool event_offer_open(const CallRow& r) {
  return r.offer == "EVENT" && (r.phase == "READY" || r.phase == "COMPLETE");
}

// Describes the question now open, or null if there is none. resolve_route() checks answers
// against this same object, so what a client is shown and what it must echo cannot drift apart.
Json resolution_json(const CallRow& r) {
  // The fields are null because the client is exactly what is being asked for.
  if (r.offer == "CLIENT" && r.phase == "AWAITING_CLIENT")
    return Json{{"kind", "CLIENT"}, {"client", nullptr}, {"connection_id", nullptr}, {"candidate_key", nullptr},
                {"expected_binding_token", nullptr}};
  // An event question held back by unfinished units is reported as no question at all.
  if (!event_offer_open(r) || !r.client) return nullptr;
  return Json{{"kind", "EVENT"}, {"client", Json::parse(*r.client)}, {"connection_id", kEventConnection},
              {"candidate_key", r.candidate_key ? Json(*r.candidate_key) : Json(nullptr)},
              {"expected_binding_token", r.binding_token ? Json(*r.binding_token) : Json(nullptr)}};
}

Json status_json(const CallRow& r) {
  auto nullable = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  // Before the first claim, the job, the stage hash and the next unit are reported as null.
  const bool started = r.phase != "NOT_STARTED";
  Json next = nullptr;
  if (started && r.phase != "COMPLETE")
    if (const Json* unit = next_unit(r)) next = Json{{"kind", (*unit)["kind"]}, {"index", (*unit)["index"]}};
  // AWAITING_ASSOCIATION is worked out here and not stored: an open event offer hides the saved
  // event_status until resolve_route() clears the offer and stores APPLIED.
  return Json{{"job_id", started ? nullable(r.job_id) : Json(nullptr)},
              {"stage_hash", started ? Json(stage_hash(r)) : Json(nullptr)},
              {"phase", r.phase},
              {"next_unit", next},
              {"dispatch_state", nullable(r.dispatch_state)},
              {"history_status", r.phase == "COMPLETE" ? "SAVED" : "PENDING"},
              {"event_status", event_offer_open(r) ? "AWAITING_ASSOCIATION" : r.event_status},
              {"reason_code", nullptr},
              {"history_reason_code", nullptr},
              {"event_reason_code", nullptr},
              {"resolution", resolution_json(r)}};
}

// Sequences from AUTOINCREMENT begin at 1, so an after of 0 starts with the first row.
struct Page {
  std::int64_t limit = 50;
  std::int64_t after = 0;
};

// The list routes page by row sequence: "after-<seq>" cursors, at most 50 rows a page.
std::optional<Page> page_of(const httplib::Request& req, httplib::Response& res) {
  // Out-of-range limits are pulled into 1 to 50, not refused: 200 becomes 50, and 0 or text
  // without a leading number becomes 1.
  Page page;
  if (req.has_param("limit"))
    page.limit = std::clamp<std::int64_t>(std::atoll(req.get_param_value("limit").c_str()), 1, 50);
  if (req.has_param("cursor")) {
    const std::string cursor = req.get_param_value("cursor");
    if (!cursor.starts_with("after-")) {
      refuse(res, 422, "unknown cursor");
      return std::nullopt;
    }
    // Skips the six characters of "after-", so "after-12" continues with the rows whose seq is
    // above 12.
    page.after = std::atoll(cursor.c_str() + 6);
  }
  return page;
}

// Steps one row past the page: a row there means another page follows.
template <class Row>
bool read_page(Statement& q, std::int64_t limit, const Json& items, Row row) {
  while (q.step()) {
    // The query has to ask for limit + 1 rows. With a limit of 2 and three rows, the third step
    // finds two items and returns true before row() runs, so the extra row is neither listed nor
    // counted into the cursor.
    if (static_cast<std::int64_t>(items.size()) == limit) return true;
    row();
  }
  return false;
}

// last is the seq of the last row shown, which the next page's "seq > after" then leaves out.
Json next_cursor(bool more, std::int64_t last) { return more ? Json("after-" + std::to_string(last)) : Json(nullptr); }

// A list read: the member it speaks for and the page it asks for; nothing once refused.
struct ListRead {
  std::string member;
  Page page;
};

std::optional<ListRead> list_read(const httplib::Request& req, httplib::Response& res) {
  auto member = member_of(req, res);
  if (!member) return std::nullopt;
  auto page = page_of(req, res);
  if (!page) return std::nullopt;
  return ListRead{std::move(*member), *page};
}

void list_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const auto read = list_read(req, res);
  if (!read) return;
  const std::int64_t limit = read->page.limit, after = read->page.after;
  ctx.store.ensure_schema(kSchema);
  Json items = Json::array();
  std::int64_t last = after;
  bool more = false;
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare(
        "SELECT call_id, source_revision, availability, authorized, consent_version, seq FROM calls "
        "WHERE member = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
    // The one row above the limit is for read_page(), which takes it as the sign of a further
    // page.
    q.bind(1, read->member).bind(2, after).bind(3, limit + 1);
    more = read_page(q, limit, items, [&] {
      items.push_back(Json{{"call_id", q.text(0)},
                           {"source_revision", q.text(1)},
                           {"provider", "zoom"},
                           {"occurred_at", "2026-11-02T15:30:00Z"},
                           {"retention_expires_at", "2027-11-02T15:30:00Z"},
                           {"availability", q.text(2)},
                           {"automation_authorized", q.integer(3) != 0},
                           {"consent_version", q.text(4)}});
      last = q.integer(5);
    });
  });
  reply_json(res, 200,
             Json{{"items", items},
                  {"next_cursor", next_cursor(more, last)},
                  {"pass_end_reached", !more},
                  {"coverage", "new_format_sources_only"}});
}

void status_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  std::string member;
  auto row = owned_call(req, res, ctx, member);
  if (!row) return;
  // A request without the parameter compares as empty text, so it too gets 409 unless the call's
  // revision is empty.
  if (req.get_param_value("source_revision") != row->source_revision) return refuse(res, 409, "source revision changed");
  Json status = status_json(*row);
  // Changes this one reply and not the stored row; the next status shows the real phase. The fault
  // is taken after the checks, so a refused request does not use it up.
  if (take_fault(ctx.store, member, "bad_status")) status["phase"] = "PAUSED";
  reply_json(res, 200, status);
}

void claim_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto call = call_write(req, res, ctx);
  if (!call) return;
  auto& [member, row, body] = *call;
  if (body.value("source_revision", "") != row.source_revision) return refuse(res, 409, "source revision changed");
  // May be null or absent, as on a first claim when no job exists. If given, it must name the job
  // the call already has.
  const Json expected = body.value("expected_job_id", Json(nullptr));
  if (!expected.is_null() && (!row.job_id || expected != *row.job_id)) return refuse(res, 409, "job changed");
  // The first claim creates the job. It is saved at once because the call may have no units, in
  // which case the return below comes before the second save.
  if (row.phase == "NOT_STARTED") {
    row.job_id = fresh_hex('a');
    row.phase = working_phase(row);
    save(ctx.store, row);
  }
  const Json* unit = next_unit(row);
  // With nothing to hand out the answer is the status instead of a lease. An ADMITTED unit is
  // still being worked on: a new lease would replace the token its settlement must show.
  if (!unit || row.phase == "COMPLETE" || row.phase == "AWAITING_CLIENT" || row.dispatch_state == "ADMITTED")
    return reply_json(res, 200, status_json(row));
  // A copy, so the token, ids and deadline added below do not end up in the row's own leases.
  Json lease = row.leases[static_cast<std::size_t>(row.next_index)];
  // Fresh values cut off an earlier holder, whose dispatch or settlement then fails same_lease().
  // This is also how a unit left UNKNOWN is handed out again.
  row.lease_token = "lease-" + fresh_hex('f');
  row.dispatch_id = fresh_hex('d');
  row.attempts = 0;
  row.dispatch_state.reset();
  lease["job_id"] = *row.job_id;
  lease["lease_token"] = *row.lease_token;
  lease["next_dispatch_id"] = *row.dispatch_id;
  // Told to the client but not stored with the row.
  lease["deadline"] = rfc3339_after(std::chrono::minutes(10));
  save(ctx.store, row);
  reply_json(res, 200, lease);
}

// An unset value in the row fails the match by itself; otherwise a field missing from the body,
// read as "", would be compared with nothing.
bool same_lease(const CallRow& row, const Json& body) {
  return row.job_id && body.value("job_id", "") == *row.job_id && row.lease_token &&
         body.value("lease_token", "") == *row.lease_token && row.dispatch_id &&
         body.value("dispatch_id", "") == *row.dispatch_id;
}

void dispatch_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto call = call_write(req, res, ctx);
  if (!call) return;
  auto& [member, row, body] = *call;
  // After a RESULT the row has no lease token, so a dispatch is refused until the next claim.
  if (!same_lease(row, body) || row.dispatch_state == "ADMITTED") return refuse(res, 409, "dispatch not allowed");
  // Claim sets this to 0, so the first admission under a lease is attempt_no 1.
  row.attempts += 1;
  row.dispatch_state = "ADMITTED";
  save(ctx.store, row);
  const Json admission{{"state", "ADMITTED"}, {"invoke_once", true}, {"attempt_no", row.attempts},
                       {"deadline", rfc3339_after(std::chrono::minutes(10))}};
  // The fault swaps the status code alone; the admission is already saved and holds either way.
  reply_json(res, take_fault(ctx.store, member, "dispatch_200") ? 200 : 201, admission);
}

void settle_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto call = call_write(req, res, ctx);
  if (!call) return;
  auto& [member, row, body] = *call;
  // An identical resend answers what the first delivery answered.
  const std::string key = body.dump();
  // Has to come before the lease checks: a RESULT clears the token and moves to the next unit, so
  // a resend would fail them with 409. Coming before the faults, a resend does not use one up
  // either.
  auto earlier = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT reply FROM call_settlements WHERE call_id = ?1 AND body = ?2");
    q.bind(1, row.call_id).bind(2, key);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  });
  if (earlier) return reply_json(res, 200, Json::parse(*earlier));
  // Both faults answer before the row is changed or a reply is recorded, so the same body can be
  // sent again and settle normally.
  if (take_fault(ctx.store, member, "prompt_version_changed"))
    return reply_json(res, 409, Json{{"detail", {{"error", "LOCAL_PROMPT_VERSION_CHANGED"}}}});
  if (take_fault(ctx.store, member, "settle_500")) return refuse(res, 500, "settlement store unavailable");
  const Json* unit = next_unit(row);
  // Besides the lease, the route itself must name the current unit, so a result cannot be booked
  // on a different kind or index.
  if (!same_lease(row, body) || row.dispatch_state != "ADMITTED" || !unit ||
      ctx.params["kind"] != (*unit)["kind"].get<std::string>() ||
      ctx.params["index"] != std::to_string((*unit)["index"].get<std::int64_t>()))
    return refuse(res, 409, "settlement does not match the admitted dispatch");
  const std::string kind = body["outcome"].value("kind", "");
  Json reply{{"outcome_hash", fresh_hex('c')}, {"next_dispatch_id", nullptr}};
  if (kind == "RESULT") {
    reply["state"] = "SETTLED";
    row.dispatch_state = "SETTLED";
    // Index, stage and phase move together. With a SCAN and an EXTRACT unit, the first result
    // makes next_index 1 and the phase EXTRACTING, the second makes it 2 and READY.
    row.next_index += 1;
    row.stage += 1;
    row.phase = working_phase(row);
    // Ends the lease: the next unit needs a claim of its own.
    row.lease_token.reset();
  } else if (kind == "UNKNOWN") {
    reply["state"] = "UNKNOWN";
    // The unit, lease token and dispatch id stay as they were; next_index does not move without a
    // RESULT.
    row.dispatch_state = "UNKNOWN";
  } else if (kind == "SAFE_FAILURE") {
    reply["state"] = "SAFE_FAILURE";
    row.dispatch_state = "SAFE_FAILURE";
    // Failures of attempts 1 and 2 bring a new dispatch id, the third brings null. The lease token
    // is kept, so the client can go back to dispatch with the new id without claiming again.
    if (row.attempts < 3) {
      row.dispatch_id = fresh_hex('b');
      reply["next_dispatch_id"] = *row.dispatch_id;
    }
  } else {
    // Leaves before save(), so the stored call is untouched and still ADMITTED.
    return refuse(res, 422, "unknown outcome");
  }
  save(ctx.store, row);
  // Reached by accepted outcomes only; refusals are not recorded, so a refused body is judged
  // afresh when it comes again.
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("INSERT INTO call_settlements (call_id, body, reply) VALUES (?1, ?2, ?3)");
    q.bind(1, row.call_id).bind(2, key).bind(3, reply.dump());
    q.run();
  });
  reply_json(res, 200, reply);
}

void commit_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto call = call_write(req, res, ctx);
  if (!call) return;
  auto& [member, row, body] = *call;
  // READY means that no unit is left. An open event question does not hold up the commit, as it
  // can be answered after COMPLETE too.
  if (row.phase != "READY" || !row.job_id || body.value("job_id", "") != *row.job_id ||
      body.value("expected_stage_hash", "") != stage_hash(row))
    return refuse(res, 409, "stage changed");
  row.phase = "COMPLETE";
  // Two settled units from stage 0 give a hash ending in 3; after the commit it ends in 4, and an
  // event answer must quote the new one.
  row.stage += 1;
  row.dispatch_state.reset();
  save(ctx.store, row);
  reply_json(res, 200, status_json(row));
}

bool known_target(Store& store, const std::string& event_id) {
  return store.with_db([&](SqliteDb& db) {
    // Ignores the case of ASCII letters on both sides. The table exists by now because load() has
    // set up the schema for this request.
    auto q = db.prepare("SELECT 1 FROM call_event_targets WHERE lower(event_id) = lower(?1)");
    q.bind(1, event_id);
    return q.step();
  });
}

// The answer must name the stage the member saw and the offer still open; anything older is 409.
void resolve_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto call = call_write(req, res, ctx);
  if (!call) return;
  auto& [member, row, body] = *call;
  // Taken from the stored row, not the request; null when no question is open, which covers an
  // answer given twice.
  const Json offer = resolution_json(row);
  if (offer.is_null() || !row.job_id || body.value("job_id", "") != *row.job_id ||
      body.value("expected_stage_hash", "") != stage_hash(row))
    return refuse(res, 409, "resolution is stale");
  const Json client = body.value("client", Json(nullptr));
  const Json event_ref = body.value("event_ref", Json(nullptr));
  if (!client.is_object()) return refuse(res, 422, "client required");
  if (offer["kind"] == "CLIENT") {
    if (!event_ref.is_null()) return refuse(res, 422, "a client answer names no event");
    // Replaces a client seeded along with the event question, so that question will concern the
    // client just named.
    row.client = client.dump();
    // A call seeded with an event question asks it once its units are done.
    row.offer = row.binding_token ? std::optional<std::string>("EVENT") : std::nullopt;
    // Leaves AWAITING_CLIENT, which is what lets claim_route() hand out units.
    row.phase = working_phase(row);
  } else {
    // The client, candidate key and binding token must come back exactly as offered; a missing
    // field counts as null.
    if (client != offer["client"] || body.value("candidate_key", Json(nullptr)) != offer["candidate_key"] ||
        body.value("expected_binding_token", Json(nullptr)) != offer["expected_binding_token"])
      return refuse(res, 409, "resolution is stale");
    if (!event_ref.is_object() || event_ref.value("connection_id", "") != kEventConnection ||
        !known_target(ctx.store, event_ref.value("event_id", "")))
      return refuse(res, 422, "unknown event");
    row.event_ref = event_ref.dump();
    // Closes the question; the phase is left alone, so a call that is READY still has to be
    // committed.
    row.offer.reset();
    row.event_status = "APPLIED";
  }
  row.stage += 1;
  save(ctx.store, row);
  reply_json(res, 200, status_json(row));
}

void event_targets_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const auto read = list_read(req, res);
  if (!read) return;
  const std::int64_t limit = read->page.limit, after = read->page.after;
  ctx.store.ensure_schema(kSchema);
  Json items = Json::array();
  std::int64_t last = after, total = 0;
  bool more = false;
  ctx.store.with_db([&](SqliteDb& db) {
    // Counts the entire table and not the page. The number becomes the catalogue revision, so
    // three targets give a hash ending in 3 on whichever page is read.
    auto count = db.prepare("SELECT count(*) FROM call_event_targets");
    if (count.step()) total = count.integer(0);
    auto q = db.prepare(
        "SELECT event_id, event_name, client_label, seq FROM call_event_targets WHERE seq > ?1 ORDER BY seq LIMIT ?2");
    q.bind(1, after).bind(2, limit + 1);
    more = read_page(q, limit, items, [&] {
      items.push_back(Json{{"event_id", q.text(0)}, {"event_name", q.text(1)}, {"client_label", q.text(2)},
                           {"path", "/equipo/eventos/" + q.text(0)}});
      last = q.integer(3);
    });
  });
  reply_json(res, 200,
             Json{{"connection_id", kEventConnection},
                  {"items", items},
                  {"next_cursor", next_cursor(more, last)},
                  {"catalog_revision", fmt::format("{:064x}", total)}});
}

}  // namespace

void seed_call(Store& store, const SeededCall& call) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Seeding an existing id replaces its row: progress columns return to their defaults and the
    // call gets a new seq, which puts it last in the list.
    auto q = db.prepare(
        "INSERT OR REPLACE INTO calls (call_id, member, source_revision, availability, authorized, consent_version, "
        "leases, phase, job_id, offer, client, candidate_key, binding_token) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    q.bind(1, call.call_id).bind(2, call.member).bind(3, call.source_revision).bind(4, call.availability);
    q.bind(5, std::int64_t{call.automation_authorized}).bind(6, call.consent_version);
    q.bind(7, Json(call.leases).dump());
    // A call waiting for its client has a job already; the units run once the client is named.
    const bool waiting = call.awaiting_client;
    q.bind(8, std::string(waiting ? "AWAITING_CLIENT" : "NOT_STARTED"));
    // A job id in the seed matters only for a waiting call; otherwise the first claim makes one.
    q.bind_optional(9, waiting ? std::optional<std::string>(call.job_id.value_or(fresh_hex('a'))) : std::nullopt);
    std::optional<std::string> offer, client, key, token;
    // The client question comes first even if an event client is given; resolve_route() then turns
    // to the event question because the binding token below is set.
    if (waiting) offer = "CLIENT";
    else if (call.event_client) offer = "EVENT";
    if (call.event_client) {
      client = call.event_client->dump();
      // Uses the last eight characters of the id, or the whole id if it is shorter:
      // "call-12345678" gives "candidate-12345678".
      key = "candidate-" + call.call_id.substr(call.call_id.size() > 8 ? call.call_id.size() - 8 : 0);
      token = fresh_hex('e');
    }
    q.bind_optional(10, offer).bind_optional(11, client).bind_optional(12, key).bind_optional(13, token);
    q.run();
  });
}

void arm_call_fault(Store& store, const std::string& member, const std::string& fault, int count) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Sets the count and does not add to it: arming 2 and then 1 leaves one.
    auto q = db.prepare("INSERT OR REPLACE INTO call_faults (member, fault, count) VALUES (?1, ?2, ?3)");
    q.bind(1, member).bind(2, fault).bind(3, std::int64_t{count});
    q.run();
  });
}

std::string call_phase(Store& store, const std::string& call_id) {
  auto row = load(store, call_id);
  // Empty text stands for an unknown call.
  return row ? row->phase : std::string();
}

void add_call_routes(Routes& routes) {
  routes.add("GET", "/calls", &list_route);
  routes.add("GET", "/calls/{call_id}/processing", &status_route);
  routes.add("POST", "/calls/{call_id}/processing/claim", &claim_route);
  routes.add("POST", "/calls/{call_id}/processing/dispatch", &dispatch_route);
  routes.add("PUT", "/calls/{call_id}/processing/units/{kind}/{index}", &settle_route);
  routes.add("POST", "/calls/{call_id}/processing/commit", &commit_route);
  routes.add("POST", "/calls/{call_id}/processing/resolve", &resolve_route);
  routes.add("GET", "/calls/event-targets", &event_targets_route);
  add_sales_routes(routes);
}

void add_call_event_target(Store& store, const std::string& event_id, const std::string& name,
                           const std::string& client_label) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // A repeated event_id replaces the target and gives it a new seq, so it moves to the end of
    // the list.
    auto q = db.prepare(
        "INSERT OR REPLACE INTO call_event_targets (event_id, event_name, client_label) VALUES (?1, ?2, ?3)");
    q.bind(1, event_id).bind(2, name).bind(3, client_label);
    q.run();
  });
}

bool handle_calls_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res) {
  // True means the request has been answered, refusals included; false leaves the answer to the
  // caller.
  if (what == "calls/phase" && req.method == "GET") {
    reply_json(res, 200, Json{{"phase", call_phase(store, req.get_param_value("call_id"))}});
    return true;
  }
  if (what == "calls/seed" && req.method == "POST") {
    SeededCall call;
    call.member = body.value("member", "");
    call.call_id = body.value("call_id", "");
    // Fields absent from the body keep the defaults of SeededCall.
    call.source_revision = body.value("source_revision", call.source_revision);
    call.availability = body.value("availability", call.availability);
    call.automation_authorized = body.value("automation_authorized", true);
    call.consent_version = body.value("consent_version", call.consent_version);
    call.awaiting_client = body.value("awaiting_client", false);
    if (body.contains("job_id") && body["job_id"].is_string()) call.job_id = body["job_id"].get<std::string>();
    if (body.contains("event_client") && body["event_client"].is_object()) call.event_client = body["event_client"];
    if (body.contains("leases") && body["leases"].is_array())
      for (const auto& lease : body["leases"]) call.leases.push_back(lease);
    if (call.member.empty() || call.call_id.empty()) {
      refuse(res, 400, "member and call_id required");
      return true;
    }
    seed_call(store, call);
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  if (what == "calls/event_target" && req.method == "POST") {
    const std::string event_id = body.value("event_id", "");
    if (event_id.size() != 36) {
      refuse(res, 400, "a 36-character event_id required");
      return true;
    }
    add_call_event_target(store, event_id, body.value("event_name", ""), body.value("client_label", ""));
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  // The sales controls are asked before the fault control, so a path they accept does not get any
  // further.
  if (handle_sales_control(store, what, body, req, res)) return true;
  if (what == "calls/fault" && req.method == "POST") {
    // The names are stored as given. A fault does nothing until a route asks take_fault() for that
    // member and name.
    arm_call_fault(store, body.value("member", ""), body.value("fault", ""), body.value("count", 1));
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  return false;
}

}  // namespace velmoria::standin
