// The marketing routes of the runtime stand-in: content ideas (an identical angle replays with
// `created` false, a change whose expected angle and status are stale is refused with 409),
// proposals drawn from a seeded corpus with the ungrounded candidates dropped, the brand voice
// (replaced whole) and the marketing configuration (merged; a seat key from the workspace is 422),
// the analytics brief with a baseline per run, the calendar (503 until set up), the team view, and
// the YouTube connection (a consent page on loopback) and packaging that cites seeded exemplars
// (409 youtube_data_missing before a brief has run).
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/sha.h>

#include "core/text/hex.h"
#include "core/text/time_text.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// One table holds every document of these routes, told apart by kind and name: ideas are kind
// "idea" named by sha8, the brand voice and marketing settings are kind "config", the brief is
// "brief"/"latest" and the YouTube connection is "youtube"/"state". The primary key is what the
// upsert in save() conflicts on, so it must keep these three columns.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS marketing_docs (tenant_id TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL, "
    "body TEXT NOT NULL, seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (tenant_id, kind, name))";

// Held by handlers that read a document and write it back, since load() and save() are separate
// database calls and another request could slip in between. It is one lock for all workspaces and
// is not recursive, so helpers such as write_idea() must leave the locking to their callers.
std::mutex g_marketing_mutex;

// The views point at string literals, which live as long as the program, so the entries can be
// constexpr and need no copies.
struct SeededIdea {
  std::string_view angle, format, why;
  bool grounded;
};
// The corpus the persona draws from; an ungrounded candidate is dropped, never written.
constexpr std::array kCorpus{
    SeededIdea{"How we cut onboarding to five minutes", "thread", "Onboarding posts drew the most saves", true},
    SeededIdea{"A founder's note on pricing", "post", "Pricing questions lead the inbox", true},
    SeededIdea{"Ten secret growth hacks", "carousel", "", false},
    SeededIdea{"Behind the release: the search rewrite", "video", "Release notes were read to the end", true},
};

// Numbers the brief reports as measured and packaging cites as its source; `percent` is answered
// as average_view_percentage and `seconds` as average_view_duration_s.
struct Exemplar {
  std::string_view id, title;
  double views, percent, seconds;
};
// packaging() picks an entry with `i % 2` and the brief reports a youtube point_count of 2, so
// adding or removing an exemplar means changing both.
constexpr std::array kExemplars{Exemplar{"yt-0001", "Onboarding in five minutes", 12400, 61.5, 212},
                                Exemplar{"yt-0002", "Pricing, explained", 8300, 48.0, 175}};

// Current time as RFC 3339 text in UTC, the form in which these documents store and answer their
// times.
std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// Answers nullopt both when there is no row and when the stored text does not parse, so callers
// treat an unreadable document as one that was never written.
std::optional<Json> load(Store& store, const std::string& tenant, std::string_view kind, std::string_view name) {
  return store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto q = db.prepare("SELECT body FROM marketing_docs WHERE tenant_id = ?1 AND kind = ?2 AND name = ?3");
    q.bind(1, tenant).bind(2, kind).bind(3, name);
    if (!q.step()) return std::nullopt;
    auto parsed = parse_json(q.text(0));
    return parsed ? std::optional<Json>(*parsed) : std::nullopt;
  });
}

// Upserts the whole document under its key. Nothing is merged here: a caller that wants to keep
// old fields has to load them first and pass them back in `body`.
void save(Store& store, const std::string& tenant, std::string_view kind, std::string_view name, const Json& body) {
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO marketing_docs (tenant_id, kind, name, body) VALUES (?1, ?2, ?3, ?4) "
               "ON CONFLICT (tenant_id, kind, name) DO UPDATE SET body = excluded.body")
        .bind(1, tenant).bind(2, kind).bind(3, name).bind(4, body.dump()).run();
  });
}

// Reads all documents of one kind in name order, leaving out those that do not parse. For ideas
// the name is the sha8, so the order is that of the hashes: stable between calls, but unrelated to
// when an idea was added.
std::vector<Json> all_of(Store& store, const std::string& tenant, std::string_view kind) {
  return store.with_db([&](SqliteDb& db) {
    std::vector<Json> out;
    auto q = db.prepare("SELECT body FROM marketing_docs WHERE tenant_id = ?1 AND kind = ?2 ORDER BY name");
    q.bind(1, tenant).bind(2, kind);
    while (q.step())
      if (auto parsed = parse_json(q.text(0))) out.push_back(*parsed);
    return out;
  });
}

// The bearer's workspace, with the desk's table in place.
std::optional<Principal> caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Handlers return without writing anything when this yields nullopt, so they count on
  // authenticate() having filled in the refusal. The table is created after that check and before
  // a handler's first query, which would otherwise fail on a fresh database.
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  ctx.store.ensure_schema(kSchema);
  return principal;
}

// A path that names a workspace must name the bearer's.
std::optional<Principal> path_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = caller(req, res, ctx);
  // The refusal is written here, so a handler needs only one check for both a missing bearer and a
  // foreign workspace. Use this only on routes whose pattern has a {tenant} part, because the
  // comparison reads that parameter.
  if (principal && principal->tenant_id != ctx.params["tenant"]) {
    refuse(res, 403, "this bearer speaks for another workspace");
    return std::nullopt;
  }
  return principal;
}

// Wraps the shared body check with this desk's status and message; on nullopt the answer is
// already written and the handler just returns.
std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  return object_body_or_refuse(req, res, 422, "a JSON object is required");
}

// The first eight hex digits of the angle's SHA-256: an identical angle is the same idea.
std::string sha8_of(std::string_view angle) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(angle.data()), angle.size(), digest);
  // Each byte becomes two hex digits, so the first 4 of the digest's 32 bytes give the 8
  // characters used as the document name and in the paths.
  return text::hex_encode(std::string_view(reinterpret_cast<const char*>(digest), 4));
}

// Shapes a stored idea for an answer, with the descriptive fields nested under `frontmatter`. The
// sha8, angle, content_format and idea_status are read without a default, so a stored idea has to
// carry all four; `body` falls back to empty text. A change adds `ok` and `changed`, which a plain
// read leaves out.
Json idea_record(const std::string& tenant, const Json& idea, bool change) {
  Json out{{"type", "content-idea"}, {"tenant_id", tenant}, {"sha8", idea["sha8"]},
           {"frontmatter", {{"type", "content-idea"}, {"angle", idea["angle"]}, {"content_format", idea["content_format"]},
                            {"idea_status", idea["idea_status"]}}},
           {"body", idea.value("body", "")}};
  if (change) {
    out["ok"] = true;
    out["changed"] = true;
  }
  return out;
}

// Writes an idea unless one with its angle exists; answers the stored idea and whether it is new.
std::pair<Json, bool> write_idea(Store& store, const std::string& tenant, Json idea) {
  // The caller must hold g_marketing_mutex and pass an idea whose angle is a string. When the name
  // is taken, the stored idea is answered untouched and the other fields of the new one are
  // ignored.
  const std::string sha8 = sha8_of(idea["angle"].get<std::string>());
  if (auto existing = load(store, tenant, "idea", sha8)) return {*existing, false};
  // The hash goes into the document as well as its key, because the answers and the calendar read
  // it from the loaded idea.
  idea["sha8"] = sha8;
  save(store, tenant, "idea", sha8, idea);
  return {idea, true};
}

// Adds one idea from the body's `content`. A new one answers 201; an angle already stored answers
// 200 with the same sha8, so a client can repeat the request without making a second idea.
void idea_add(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = object_body(req, res);
  if (!body) return;
  const Json content = body->value("content", Json());
  // The defaults turn a missing field into null, which fails the type check just as a number
  // would, so both cases get the same 422 and the reads below can rely on strings.
  if (!content.is_object() || !content.value("angle", Json()).is_string() || !content.value("content_format", Json()).is_string())
    return refuse(res, 422, "content.angle and content.content_format are required");
  // Taken after the body checks, so refused requests do not hold up others, and before
  // write_idea(), whose lookup and save must not be split by a second add of the same angle.
  std::lock_guard lock(g_marketing_mutex);
  Json idea{{"angle", content["angle"]}, {"content_format", content["content_format"]},
            {"idea_status", content.value("idea_status", "accepted")}, {"platforms", content.value("platforms", Json::array())},
            {"body", ""}};
  // Stored only when sent; ideas_propose() reads it with a null default for ideas that lack it.
  if (content.contains("why_good")) idea["why_good"] = content["why_good"];
  auto [stored, created] = write_idea(ctx.store, who->tenant_id, idea);
  reply_json(res, created ? 201 : 200, Json{{"sha8", stored["sha8"]}, {"created", created}});
}

void idea_get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto idea = load(ctx.store, who->tenant_id, "idea", ctx.params["sha8"]);
  if (!idea) return refuse(res, 404, "no such content idea");
  reply_json(res, 200, idea_record(who->tenant_id, *idea, false));
}

// Accepts, discards or rewords an idea, provided the caller still sees its current state. The
// order of answers is 404 for an unknown idea, 409 for a stale view, then 422 for an unknown
// action, so a stale caller hears about the conflict first.
void idea_change(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = object_body(req, res);
  if (!body) return;
  std::lock_guard lock(g_marketing_mutex);
  auto idea = load(ctx.store, who->tenant_id, "idea", ctx.params["sha8"]);
  if (!idea) return refuse(res, 404, "no such content idea");
  // Both expectations must match. Leaving one out compares null with the stored text and counts as
  // stale, so a client cannot skip the check by omission. For instance, a discard that expects
  // "proposed" gets 409 once someone else has accepted the idea.
  if (body->value("expected_angle", Json()) != (*idea)["angle"] || body->value("expected_status", Json()) != (*idea)["idea_status"])
    return refuse(res, 409, "the idea changed since it was read");
  const std::string action = body->value("action", "");
  if (action == "accept") {
    (*idea)["idea_status"] = "accepted";
  } else if (action == "discard") {
    (*idea)["idea_status"] = "discarded";
    // The note is optional and is stored as sent, next to the new status.
    if (body->contains("reason_note")) (*idea)["reason_note"] = (*body)["reason_note"];
  } else if (action == "reword" && body->value("angle", Json()).is_string()) {
    (*idea)["angle"] = (*body)["angle"];
  } else {
    // Also reached by a reword whose angle is missing or not a string. The changes above touched
    // only the loaded copy, and nothing is saved on this path.
    return refuse(res, 422, "unknown change");
  }
  // Saved under the sha8 from the path. A reword does not compute a new one, so the idea keeps its
  // address and its `sha8` field.
  save(ctx.store, who->tenant_id, "idea", ctx.params["sha8"], *idea);
  reply_json(res, 200, idea_record(who->tenant_id, *idea, true));
}

// Walks the corpus in order, writes the grounded candidates as proposed ideas and counts the rest
// as dropped. Running it again yields the same list with `created` false, as write_idea() then
// finds each angle already stored.
void ideas_propose(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = object_body(req, res);
  if (!body) return;
  // The limit is on candidates looked at, not on ideas written. A count of 3 considers the first
  // three entries, writes two and drops one; the default of 5 exceeds the corpus, so all four are
  // considered, three written and one dropped.
  const auto count = body->value("count", 5u);
  const Json platforms = body->value("platforms", Json::array());
  std::lock_guard lock(g_marketing_mutex);
  Json written = Json::array();
  std::uint32_t dropped = 0, considered = 0;
  for (const auto& seeded : kCorpus) {
    if (considered == count) break;
    // Counted before the grounding check, so `considered` is the sum of the written and the
    // dropped.
    ++considered;
    if (!seeded.grounded) {
      ++dropped;
      continue;
    }
    Json idea{{"angle", seeded.angle}, {"content_format", seeded.format}, {"idea_status", "proposed"},
              {"platforms", platforms}, {"why_good", seeded.why}, {"body", fmt::format("Draft: {}", seeded.angle)}};
    auto [stored, created] = write_idea(ctx.store, who->tenant_id, idea);
    // Reports the stored idea, not the candidate: if a member had already accepted or added this
    // angle, its own platforms and reason are shown.
    written.push_back(Json{{"sha8", stored["sha8"]}, {"angle", stored["angle"]}, {"content_format", stored["content_format"]},
                           {"platforms", stored["platforms"]}, {"why_good", stored.value("why_good", Json())}, {"created", created}});
  }
  reply_json(res, 200, Json{{"ok", true}, {"written", written}, {"dropped_ungrounded", dropped}, {"considered", considered}});
}

// Answers `brand_voice` as null until a profile has been saved, so a client can tell "never set"
// from an empty profile.
void brand_get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = path_caller(req, res, ctx);
  if (!who) return;
  auto stored = load(ctx.store, who->tenant_id, "config", "brand");
  reply_json(res, 200, Json{{"ok", true}, {"brand_voice", stored ? *stored : Json()}});
}

void brand_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = path_caller(req, res, ctx);
  if (!who) return;
  auto body = object_body(req, res);
  if (!body) return;
  const auto words = body->value("max_words", Json());
  // The unsigned test comes first because the reads after it need a number; it also turns away a
  // missing value, text, negatives and fractions. Both ends are allowed: 50 and 5000 pass, 49 and
  // 5001 are refused.
  if (!words.is_number_unsigned() || words.get<std::uint64_t>() < 50 || words.get<std::uint64_t>() > 5000)
    return refuse(res, 422, "max_words must be between 50 and 5000");
  // This single upsert depends on no earlier read, so it takes no lock.
  save(ctx.store, who->tenant_id, "config", "brand", *body);  // a save replaces the profile whole
  reply_json(res, 200, Json{{"ok", true}, {"brand_voice", *body}});
}

// Answers null before the first save; the defaults listed in marketing_put() appear only once
// something has been stored.
void marketing_get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = path_caller(req, res, ctx);
  if (!who) return;
  auto stored = load(ctx.store, who->tenant_id, "config", "marketing");
  reply_json(res, 200, Json{{"ok", true}, {"marketing", stored ? *stored : Json()}});
}

void marketing_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = path_caller(req, res, ctx);
  if (!who) return;
  auto body = object_body(req, res);
  if (!body) return;
  // Presence alone is refused, even with a null value. Otherwise the merge below would let a
  // workspace overwrite or clear what the operator set.
  if (body->contains("seat_requested_at") || body->contains("metricool_brand_id"))
    return refuse(res, 422, "the seat fields are set by an operator");
  std::lock_guard lock(g_marketing_mutex);
  // The first save starts from these defaults, later ones from the stored document. `enabled`
  // starts false, so the calendar stays at 503 until a save turns it on.
  Json stored = load(ctx.store, who->tenant_id, "config", "marketing")
                    .value_or(Json{{"enabled", false}, {"channels", Json::array()}, {"cadence", "weekly"},
                                   {"default_platforms", Json::array()}, {"window_days", 14}, {"max_slots", 12},
                                   {"scheduler", ""}, {"seat_requested_at", nullptr}, {"metricool_brand_id", nullptr}});
  for (const auto& [key, value] : body->items()) stored[key] = value;  // a save merges
  // The limits are checked on the merged result, so a stored value is held to them as well. The
  // merge changed only the local copy, and a refusal leaves the stored configuration as it was.
  const auto window = stored.value("window_days", 0), slots = stored.value("max_slots", 0);
  if (window < 1 || window > 90) return refuse(res, 422, "window_days must be between 1 and 90");
  if (slots < 1 || slots > 60) return refuse(res, 422, "max_slots must be between 1 and 60");
  // Choosing the seat scheduler stamps the time of the request once. Later saves find the field
  // filled and keep the first time, and choosing another scheduler does not clear it.
  if (stored.value("scheduler", "") == "velmoria_seat" && stored["seat_requested_at"].is_null())
    stored["seat_requested_at"] = now_text();
  save(ctx.store, who->tenant_id, "config", "marketing", stored);
  reply_json(res, 200, Json{{"ok", true}, {"marketing", stored}});
}

// Hands out the last saved run under `brief`, or null before the first one. It measures nothing
// itself; only brief_run() moves the baseline.
void brief_latest(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto stored = load(ctx.store, who->tenant_id, "brief", "latest");
  reply_json(res, 200, Json{{"ok", true}, {"brief", stored ? *stored : Json()}});
}

// Each run measures against the previous one and becomes the next one's baseline.
void brief_run(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  // Covers the read of the last brief and the save of the new one, so two runs at once cannot both
  // take the same run number and baseline.
  std::lock_guard lock(g_marketing_mutex);
  auto previous = load(ctx.store, who->tenant_id, "brief", "latest");
  // The run number drives the figures, which makes them predictable in tests. Run 1 gives 1100
  // visits with no previous value or change and direction "flat"; run 2 gives 1200 against 1100, a
  // change of 100 * 100 / 1100, or about 9.09 percent.
  const std::int64_t run = previous ? previous->value("run", 0) + 1 : 1;
  const double visits = 1000.0 + 100.0 * static_cast<double>(run);
  Json metric{{"key", "visits"}, {"label", "Site visits"}, {"source", "posthog"}, {"current", visits},
              {"previous", previous ? Json(visits - 100.0) : Json()}, {"pct_change", previous ? Json(100.0 * 100.0 / (visits - 100.0)) : Json()},
              {"direction", previous ? "up" : "flat"}, {"flagged", previous.has_value()}, {"reason", nullptr}};
  Json videos = Json::array();
  for (const auto& e : kExemplars)
    videos.push_back(Json{{"video_id", e.id}, {"title", e.title}, {"views", e.views}, {"average_view_percentage", e.percent},
                          {"average_view_duration_s", e.seconds}, {"impressions_ctr", nullptr}});
  // With no earlier brief, previous_generated_at is null and the flagged list empty; from the
  // second run on, the list repeats the visits metric.
  Json brief{{"tenant_id", who->tenant_id}, {"generated_at", now_text()},
             {"previous_generated_at", previous ? (*previous)["generated_at"] : Json()}, {"lookback_days", 28},
             {"sources", Json::array({Json{{"source", "posthog"}, {"status", "ok"}, {"point_count", 28}},
                                      Json{{"source", "youtube"}, {"status", "ok"}, {"point_count", 2}}})},
             {"metrics", Json::array({metric})}, {"flagged", previous ? Json::array({metric}) : Json::array()},
             {"degraded", false}, {"flag_threshold_pct", 5.0}, {"proposed_channel_performance", Json::array()},
             {"youtube", {{"source", "youtube_analytics"}, {"window_days", 28}, {"impressions_ctr", "not_measured"}, {"videos", videos}}},
             {"run", run}};
  // Saved before `ok` is added, so the stored brief holds only the brief and brief_latest() can
  // wrap it in its own envelope. Here the fields are answered at the top level instead.
  save(ctx.store, who->tenant_id, "brief", "latest", brief);
  brief["ok"] = true;
  reply_json(res, 200, brief);
}

// Fills slots from the stored ideas under the saved configuration. It only reads, so calling it
// again on the same ideas and settings gives the same plan.
void calendar(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto config = load(ctx.store, who->tenant_id, "config", "marketing");
  // A missing configuration and one that is switched off get the same 503.
  if (!config || !config->value("enabled", false)) return refuse(res, 503, "marketing is not configured for this workspace");
  Json slots = Json::array();
  // Every slot goes to the first configured channel, or to linkedin when the list is empty.
  const std::string channel = (*config)["channels"].empty() ? "linkedin" : (*config)["channels"][0].get<std::string>();
  for (const auto& idea : all_of(ctx.store, who->tenant_id, "idea")) {
    // Skipping comes before the limit check, so a discarded idea uses up no slot: with max_slots
    // at 2 and one discarded idea ahead of two accepted ones, both accepted ones are placed.
    if (idea["idea_status"] != "accepted" && idea["idea_status"] != "proposed") continue;
    if (slots.size() >= config->value("max_slots", 12u)) break;
    slots.push_back(Json{{"date", fmt::format("2026-12-{:02}", 21 + slots.size())}, {"channel", channel}, {"idea_ref", idea["sha8"]},
                         {"angle", idea["angle"]}, {"content_format", idea["content_format"]},
                         {"rationale", "fits the cadence"}, {"idea_status", idea["idea_status"]}});
  }
  reply_json(res, 200, Json{{"ok", true}, {"tenant_id", who->tenant_id}, {"window_start", "2026-12-21"}, {"window_end", "2027-01-04"},
                            {"cadence", config->value("cadence", "weekly")}, {"slots", slots},
                            {"candidates_considered", slots.size()}, {"suppressed_by_taste", 0},
                            {"channels_ranked", (*config)["channels"]}, {"degraded", false},
                            {"taste_summary", {{"kept", slots.size()}}}});
}

// A fixed view apart from its time. The two roles cover the cases a client has to draw: a filled
// one with a measured KPI, and a vacant one whose KPI has no data and so carries no value, unit or
// source.
void team_kpis(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  reply_json(res, 200, Json{{"ok", true}, {"view", {{"team", "marketing"}, {"generated_at", now_text()},
      {"roles", Json::array({Json{{"role", "Head of growth"}, {"holder", "Ana"}, {"reports_to", nullptr},
                                  {"kpis", Json::array({Json{{"name", "Qualified leads"}, {"metric", "leads"}, {"status", "measured"}, {"value", 42}, {"unit", "leads"}, {"source", "posthog"}}})}},
                             Json{{"role", "Content writer"}, {"holder", nullptr}, {"reports_to", "Head of growth"},
                                  {"kpis", Json::array({Json{{"name", "Posts shipped"}, {"metric", "posts"}, {"status", "no_data"}}})}}})}}}});
}

// Starts the connection: the state becomes "pending" and stays so until the consent page is
// opened. Connecting again puts a connected channel back to "pending".
void youtube_connect(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = path_caller(req, res, ctx);
  if (!who) return;
  // The consent address is built from the host and port the client called, so it leads back to
  // this process on whatever port it listens.
  const std::string host = req.get_header_value("Host");
  save(ctx.store, who->tenant_id, "youtube", "state", Json{{"status", "pending"}});
  // On loopback the consent page is this stand-in's own; the client accepts it only when told to.
  reply_json(res, 200, Json{{"configured", true}, {"authorize_url", fmt::format("http://{}/google/consent?tenant={}", host, who->tenant_id)},
                            {"reason", nullptr}});
}

// The state goes from "none", with nothing stored, through "pending" to "connected", and a channel
// id is given only in the last.
void youtube_status(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = path_caller(req, res, ctx);
  if (!who) return;
  auto state = load(ctx.store, who->tenant_id, "youtube", "state").value_or(Json{{"status", "none"}});
  reply_json(res, 200, Json{{"configured", true}, {"status", state["status"]}, {"reason", nullptr},
                            {"channel_id", state["status"] == "connected" ? Json("UC-velmoria") : Json()}, {"brief_enabled", true}});
}

// Opened through the link from youtube_connect(), without a bearer. The workspace therefore comes
// from the query, and the table is created here because caller(), which does it for the other
// routes, is not used.
void google_consent(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  ctx.store.ensure_schema(kSchema);
  const std::string tenant = req.get_param_value("tenant");
  save(ctx.store, tenant, "youtube", "state", Json{{"status", "connected"}});
  res.set_content("<html><body>Your channel is connected. You can close this window.</body></html>", "text/html");
}

void packaging(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = object_body(req, res);
  if (!body) return;
  // The brief is the sign that video data exists, so without one the request is refused. The 409
  // carries a code in `detail.error` that a client can act on.
  if (!load(ctx.store, who->tenant_id, "brief", "latest"))
    return reply_json(res, 409, Json{{"detail", {{"error", "youtube_data_missing"}, {"message", "run the brief first"}}}});
  const std::string title = body->value("working_title", "");
  // Gives titles, thumbnail briefs and the description one shape, each naming the exemplar it was
  // learned from.
  auto option = [&](std::string text, std::string_view cite) {
    return Json{{"text", std::move(text)}, {"learned_from", Json::array({cite})}, {"why", "close to a measured winner"}, {"voice_warnings", Json::array()}};
  };
  Json titles = Json::array(), briefs = Json::array(), exemplars = Json::array();
  // Three takes share two exemplars in turn: the first and third cite yt-0001, the second yt-0002.
  // A working title "Pricing" becomes "Pricing (1)" to "Pricing (3)".
  for (int i = 0; i < 3; ++i) {
    titles.push_back(option(fmt::format("{} ({})", title, i + 1), kExemplars[i % 2].id));
    Json brief = option(fmt::format("Face and one word, take {}", i + 1), kExemplars[i % 2].id);
    brief["on_image_text"] = "FIVE MINUTES";
    briefs.push_back(brief);
  }
  for (const auto& e : kExemplars)
    exemplars.push_back(Json{{"video_id", e.id}, {"title", e.title}, {"views", e.views}, {"average_view_percentage", e.percent},
                             {"average_view_duration_s", e.seconds}});
  Json chapters = Json::array();
  // Only the presence of a transcript counts, not its text. Without one the chapter list is empty
  // and chapters_note says why.
  if (body->contains("transcript")) chapters.push_back(Json{{"time", "0:00"}, {"title", "Intro"}});
  reply_json(res, 200, Json{{"working_title", title}, {"titles", titles}, {"thumbnail_briefs", briefs},
                            {"description", option(body->value("summary", ""), kExemplars[0].id)}, {"chapters", chapters},
                            {"chapters_note", chapters.empty() ? Json("no transcript, no chapters") : Json()},
                            {"exemplars", exemplars}, {"grounding_measured_at", now_text()}, {"grounding_window", "28 days"},
                            {"ctr_basis", "not measured"}, {"content_ref", body->value("content_ref", Json())}, {"notes", Json::array()}});
}

}  // namespace

// The names in braces are the keys the handlers read from ctx.params, so a rename here has to be
// made there too. The routes with {tenant} use path_caller(); the consent page is the one that
// asks for no bearer.
void add_marketing_routes(Routes& routes) {
  routes.add("POST", "/memory/typed/content-idea", &idea_add);
  routes.add("GET", "/memory/typed/content-idea/{sha8}", &idea_get);
  routes.add("PATCH", "/marketing/content-ideas/{sha8}", &idea_change);
  routes.add("POST", "/marketing/ideas", &ideas_propose);
  routes.add("GET", "/admin/brand/config/{tenant}", &brand_get);
  routes.add("PUT", "/admin/brand/config/{tenant}", &brand_put);
  routes.add("GET", "/admin/marketing/config/{tenant}", &marketing_get);
  routes.add("PUT", "/admin/marketing/config/{tenant}", &marketing_put);
  routes.add("GET", "/marketing/analytics-brief", &brief_latest);
  routes.add("POST", "/marketing/analytics-brief", &brief_run);
  routes.add("POST", "/marketing/editorial-calendar", &calendar);
  routes.add("GET", "/marketing/team-kpis", &team_kpis);
  routes.add("GET", "/admin/marketing/youtube/{tenant}/connect", &youtube_connect);
  routes.add("GET", "/admin/marketing/youtube/{tenant}/status", &youtube_status);
  routes.add("GET", "/google/consent", &google_consent);
  routes.add("POST", "/brand/youtube-packaging", &packaging);
}

}  // namespace velmoria::standin
