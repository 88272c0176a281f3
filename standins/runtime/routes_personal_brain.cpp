// The personal brain's routes as the stand-in plays them, each behind the scope's bearer and its
// personal credential (checked as the personal plane's own routes check it):
//   GET    /personal/todos            {ok, todos: [{id, text, priority, created_ts}]}, newest first
//   POST   /personal/todos            {text, priority?}: {ok, id}; 422 for text or priority it refuses,
//                                     409 once the scope holds kTodoCap to-dos
//   DELETE /personal/todos/{todo_id}  {ok}; an id it does not know is no error
//   POST   /personal/interview-seed   {answers: [{kind, text}]}: one memory per answer, verbatim, with its
//                                     capitalised words as entities, and a source hint per answer kind;
//                                     no answers is a skip (sealed false, skipped_all true)
//   POST   /personal/floor-profile    no body: the profile computed from the workspace's sealed journal
//                                     entries (the table the journal ingest fills), the same answer for
//                                     the same entries; no entries answers reason "no_readings"
#include "routes_personal_brain.h"
#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <set>

#include "core/text/time_text.h"
#include "core/text/uuid.h"
#include "core/text/utf8.h"
#include "core/text/unicode_text.h"
#include "journal_entries.h"
#include "routes_personal.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// The whole to-do is kept as JSON in `row`; the columns beside it serve lookup and order. `seq`
// grows with each insert, so sorting by it gives insertion order even if the wall clock steps
// back.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS personal_todos (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, id TEXT NOT NULL UNIQUE, row TEXT NOT NULL);
)sql";

constexpr std::int64_t kTodoCap = 50;
constexpr std::size_t kMaxTextChars = 2000;

// The bearer's scope when the request's personal credential opens its personal layer.
std::optional<Principal> personal_scope(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Creates the to-do table up front, so a handler can query it as soon as it holds a scope.
  ctx.store.ensure_schema(kSchema);
  auto principal = authenticate(req, res, ctx.store);
  // Callers return at once on an empty scope and write nothing more, so the refusal has to come
  // from the checks made in here.
  if (!principal) return std::nullopt;
  // A scope without a personal layer has nothing any credential could open.
  const std::string digest = personal_sealed_digest(ctx.store, principal->tenant_id).value_or("unset");
  if (!personal_credential_matches(req, res, digest)) return std::nullopt;
  return principal;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void todos_list(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto scope = personal_scope(req, res, ctx);
  if (!scope) return;
  Json todos = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT row FROM personal_todos WHERE tenant_id = ?1 ORDER BY seq DESC");
    q.bind(1, scope->tenant_id);
    while (q.step()) todos.push_back(parse_json(q.text(0)).value());
  });
  reply_json(res, 200, Json{{"ok", true}, {"todos", std::move(todos)}});
}

void todo_add(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto scope = personal_scope(req, res, ctx);
  if (!scope) return;
  auto body = parse_json(req.body);
  // Indexing a missing key of this mutable object yields null, so an absent text and one of the
  // wrong type take the same refusal.
  if (!body || !body->is_object() || !(*body)["text"].is_string()) return refuse(res, 422, "text is required");
  // Trimmed before the length check, so a text of blanks alone counts as empty and surrounding
  // blanks don't use up the limit. The trimmed text is what gets stored.
  const std::string text(text::trim_unicode_whitespace((*body)["text"].get<std::string>()));
  // The text is too long when its prefix of at most 2000 characters is shorter than the whole.
  // Comparing sizes this way lets 2000 two-byte characters, 4000 bytes, pass while 2001 are
  // refused.
  if (text.empty() || text::utf8_prefix_chars(text, kMaxTextChars).size() != text.size())
    return refuse(res, 422, "text must be 1 to 2000 characters");
  double priority = 0.5;
  // An explicit null counts as absent and keeps the default of 0.5. Both ends of the range, 0 and
  // 1, are accepted.
  if (auto it = body->find("priority"); it != body->end() && !it->is_null()) {
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1)
      return refuse(res, 422, "priority must be between 0 and 1");
    priority = it->get<double>();
  }
  const std::string id = text::uuid_v4();
  const Json row{{"id", id}, {"text", text}, {"priority", priority}, {"created_ts", now_seconds()}};
  // The lambda only reports whether the scope is full; the reply is written after with_db returns.
  // Counting and inserting share one with_db call, so keep them together.
  const bool full = ctx.store.with_db([&](SqliteDb& db) {
    auto count = db.prepare("SELECT count(*) FROM personal_todos WHERE tenant_id = ?1");
    count.bind(1, scope->tenant_id);
    count.step();
    if (count.integer(0) >= kTodoCap) return true;
    db.prepare("INSERT INTO personal_todos (tenant_id, id, row) VALUES (?1, ?2, ?3)")
        .bind(1, scope->tenant_id).bind(2, id).bind(3, row.dump()).run();
    return false;
  });
  if (full) return refuse(res, 409, "to-do cap reached");
  reply_json(res, 200, Json{{"ok", true}, {"id", id}});
}

// Matches on tenant as well as id, so an id belonging to another scope deletes nothing. The number
// of deleted rows isn't looked at, which is why an unknown id still answers ok.
void todo_delete(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto scope = personal_scope(req, res, ctx);
  if (!scope) return;
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("DELETE FROM personal_todos WHERE tenant_id = ?1 AND id = ?2")
        .bind(1, scope->tenant_id).bind(2, ctx.params["todo_id"]).run();
  });
  reply_json(res, 200, Json{{"ok", true}});
}

// Capitalised ASCII words, in order, each once: entities enough for a test to see.
Json entities_of(const std::string& text) {
  // Scans runs of letters and digits and keeps a run if its first character is upper case. "Met
  // Anna, then Anna" gives Met and Anna; "O'Brien" splits at the apostrophe into O and Brien.
  Json out = Json::array();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    if (end > pos && std::isupper(static_cast<unsigned char>(text[pos]))) {
      const std::string word = text.substr(pos, end - pos);
      if (std::find(out.begin(), out.end(), Json(word)) == out.end()) out.push_back(word);
    }
    // A separator moves the scan on by one and a run moves it past its end. Without the first case
    // the loop would stand still on a separator; the second keeps "iPhone" from yielding "Phone".
    pos = end == pos ? pos + 1 : end;
  }
  return out;
}

// The last return stands for "dropped": interview_seed refuses kinds other than the three before
// it asks for a hint. A new kind needs its own branch here, or it would get the notes folder.
Json hint_for(const std::string& kind) {
  if (kind == "time") return {{"source_id", "google_calendar"}, {"label", "Calendar"}, {"reason", "where your time goes"}};
  if (kind == "people") return {{"source_id", "gmail"}, {"label", "Mail"}, {"reason", "the people you named"}};
  return {{"source_id", "notes_folder"}, {"label", "Notes folder"}, {"reason", "what you let drop"}};
}

// Builds its answer from the request alone: memories and hints go into the reply and nothing is
// written to the store. One bad answer refuses the whole batch, since the reply is sent after the
// loop.
void interview_seed(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto scope = personal_scope(req, res, ctx);
  if (!scope) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body)["answers"].is_array() || (*body)["answers"].size() > 3)
    return refuse(res, 422, "answers must be a list of at most 3");
  Json memories = Json::array();
  Json hints = Json::array();
  for (const auto& answer : (*body)["answers"]) {
    if (!answer.is_object() || !answer["kind"].is_string() || !answer["text"].is_string())
      return refuse(res, 422, "each answer needs kind and text");
    const std::string kind = answer["kind"].get<std::string>();
    const std::string text = answer["text"].get<std::string>();
    if ((kind != "time" && kind != "people" && kind != "dropped") || text.empty() ||
        text::utf8_prefix_chars(text, 500).size() != text.size())
      return refuse(res, 422, "an answer is 1 to 500 characters of a known kind");
    memories.push_back(Json{{"kind", kind}, {"verbatim", text}, {"entities", entities_of(text)}});
    // Hints are compared as whole objects, so two "time" answers give two memories but one
    // calendar hint.
    const Json hint = hint_for(kind);
    if (std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(hint);
  }
  // Must be read before `memories` is moved into the reply, since a moved-from list no longer
  // tells whether there were answers.
  const bool skipped = memories.empty();
  reply_json(res, 200, Json{{"ok", true}, {"sealed", !skipped}, {"skipped_all", skipped},
                            {"memories", std::move(memories)}, {"hints", std::move(hints)}});
}

// ---- floor profile ---------------------------------------------------------------------------------

constexpr std::size_t kRecentDays = 62;
// The recent readings are collected newest first, so when more than 200 fall in the window it is
// the oldest that are left out.
constexpr std::size_t kRecentCap = 200;
// The shortest run of one floor that is reported as a loop.
constexpr std::size_t kLoopMin = 3;
// Applied after ranking, so the most frequent terms are the ones that stay.
constexpr std::size_t kTermCap = 10;

// Empty when journal_floor_level knows no level for the name. Such entries count as unmapped and
// stay out of the bands and the trend, but still count in the floor totals and the loops.
std::optional<std::size_t> floor_level(std::string_view floor) { return journal_floor_level(floor); }

// The upper bounds are exclusive: level 10 is low, 11 and 21 are middle, and 22 is high.
std::string_view band_of(std::size_t level) { return level < 11 ? "low" : level < 22 ? "middle" : "high"; }

// One journal entry as the profile needs it. The timestamp is held both as text and as an instant,
// because replies echo the text as stored while sorting and the window need a comparable time.
struct StoredEntry {
  std::string floor;
  std::string body;
  std::optional<std::string> ts;
  std::optional<std::chrono::system_clock::time_point> at;  // the ts when it is a real instant
};

// Reads the journal in `seq` order, which later decides ties between equal instants. The schema is
// ensured here because a profile may be asked for before anything was ingested.
std::vector<StoredEntry> journal_of(Store& store, const std::string& tenant_id) {
  store.ensure_schema(kJournalSchema);
  return store.with_db([&](SqliteDb& db) {
    std::vector<StoredEntry> out;
    auto q = db.prepare("SELECT floor, body, ts FROM journal_entries WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, tenant_id);
    while (q.step()) {
      StoredEntry e{q.text(0), q.text(1), q.optional_text(2), std::nullopt};
      // A missing or unparsable timestamp leaves `at` empty. The entry still counts in the totals
      // and terms but takes no part in loops, trend or recent readings.
      if (e.ts)
        if (auto at = text::parse_rfc3339(*e.ts)) e.at = *at;
      out.push_back(std::move(e));
    }
    return out;
  });
}

// Lower-case ASCII words of four letters or more, outside a few fillers, that occur twice or more
// over the whole journal: most frequent first, then alphabetical.
Json recurring_terms(const std::vector<StoredEntry>& entries) {
  static const std::set<std::string> kFillers = {"about", "been", "from", "have", "into", "just", "over", "that",
                                                 "than",  "them", "then", "there", "they", "this", "were", "what",
                                                 "when",  "with", "your"};
  // An ordered map, because its alphabetical order is what the stable sort below keeps among terms
  // of equal count.
  std::map<std::string, std::uint32_t> counts;
  for (const auto& e : entries) {
    std::string word;
    // Ends the current word: counts it if it qualifies, then clears it in either case. Calling it
    // on an empty word does nothing, so runs of separators are harmless.
    auto flush = [&] {
      if (word.size() >= 4 && !kFillers.contains(word)) ++counts[word];
      word.clear();
    };
    for (unsigned char c : e.body) {
      // Anything but a letter ends a word, so "don't" becomes "don" and "t", both too short to
      // count. The loop reads bytes as unsigned char because std::isalpha is undefined for
      // negative values.
      if (std::isalpha(c)) word.push_back(static_cast<char>(std::tolower(c)));
      else flush();
    }
    // A body that ends in a letter has no separator after its last word, so without this call that
    // word would be lost. It also keeps words of two entries from joining.
    flush();
  }
  std::vector<std::pair<std::string, std::uint32_t>> ranked;
  for (const auto& [term, count] : counts)
    if (count >= 2) ranked.emplace_back(term, count);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > kTermCap) ranked.resize(kTermCap);
  Json out = Json::array();
  for (const auto& [term, count] : ranked) out.push_back(Json{{"term", term}, {"count", count}});
  return out;
}

// Every figure from the entries alone: counts over the whole journal; loops and the trend over the
// dated entries in time order; the recent readings over the 62 days up to the newest entry (not up
// to the clock, so the same journal always answers the same profile).
Json floor_profile_of(const std::vector<StoredEntry>& entries) {
  if (entries.empty())
    return Json{{"ok", true}, {"total_readings", 0}, {"trend", "insufficient"}, {"reason", "no_readings"}};
  Json floors = Json::object();
  Json bands = Json::object();
  std::map<std::string, std::uint32_t> counts;
  std::uint32_t unmapped = 0;
  for (const auto& e : entries) {
    ++counts[e.floor];
    // The band count starts from 0 at its first entry, so a band without entries is absent from
    // the reply rather than zero.
    if (auto level = floor_level(e.floor)) {
      const std::string band(band_of(*level));
      bands[band] = bands.value(band, 0) + 1;
    } else {
      ++unmapped;
    }
  }
  std::string dominant;
  std::uint32_t best = 0;
  for (const auto& [floor, count] : counts) {  // ties go to the first name in byte order
    floors[floor] = count;
    if (count > best) best = count, dominant = floor;
  }

  // Points into `entries`, which outlives this vector, so sorting moves pointers and leaves the
  // journal in its own order.
  std::vector<const StoredEntry*> dated;
  for (const auto& e : entries)
    if (e.at) dated.push_back(&e);
  // Compares instants, not text: 10:00+02:00 sorts before 09:00Z because it is 08:00Z. Stability
  // keeps entries of the same instant in journal order.
  std::stable_sort(dated.begin(), dated.end(), [](const auto* a, const auto* b) { return *a->at < *b->at; });

  Json loops = Json::array();
  // Walks maximal runs of the same floor. For floors A, A, A, B the first run spans 0 to 3 and is
  // reported with length 3; the next starts at 3 and is too short.
  for (std::size_t start = 0; start < dated.size();) {
    std::size_t end = start + 1;
    while (end < dated.size() && dated[end]->floor == dated[start]->floor) ++end;
    if (end - start >= kLoopMin)
      loops.push_back(Json{{"floor", dated[start]->floor}, {"length", end - start}, {"start_ts", *dated[start]->ts},
                           {"end_ts", *dated[end - 1]->ts}});
    start = end;
  }

  // Levels in time order. Dropping unmapped floors here means the halves below are taken from
  // mapped entries alone.
  std::vector<std::size_t> levels;
  for (const auto* e : dated)
    if (auto level = floor_level(e->floor)) levels.push_back(*level);
  std::string trend = "insufficient";
  if (levels.size() >= 4) {
    // With an odd count the middle level belongs to neither half. Levels 5, 6, 9, 7, 8 give a half
    // of 2, sums of 11 and 15, and a change of (15 - 11) / 2 = 2, hence "improving".
    const std::size_t half = levels.size() / 2;
    double early = 0, late = 0;
    for (std::size_t i = 0; i < half; ++i) early += static_cast<double>(levels[i]);
    for (std::size_t i = levels.size() - half; i < levels.size(); ++i) late += static_cast<double>(levels[i]);
    const double change = (late - early) / static_cast<double>(half);
    // The change is the difference between the averages of the two halves, in levels. Exactly 1 or
    // -1 already counts as a trend; anything between is flat.
    trend = change >= 1.0 ? "improving" : change <= -1.0 ? "declining" : "flat";
  }

  Json recent = Json::array();
  Json latest = nullptr;
  if (!dated.empty()) {
    const auto newest = *dated.back()->at;
    latest = *dated.back()->ts;
    const auto from = newest - std::chrono::days(kRecentDays);
    // Runs backwards from the newest entry. Since `dated` is sorted, the first entry older than
    // the window ends the loop; one exactly 62 days old is still included.
    for (auto it = dated.rbegin(); it != dated.rend() && recent.size() < kRecentCap && *(*it)->at >= from; ++it)
      recent.push_back(Json{{"ts", *(*it)->ts}, {"floor", (*it)->floor}});
  }
  // latest_entry_ts stays null when no entry has a usable timestamp, although total_readings may
  // be above zero.
  return Json{{"ok", true},
              {"total_readings", entries.size()},
              {"floor_counts", std::move(floors)},
              {"band_counts", std::move(bands)},
              {"unmapped", unmapped},
              {"dominant_floor", dominant},
              {"loops", std::move(loops)},
              {"recurring_terms", recurring_terms(entries)},
              {"trend", trend},
              {"window_days", kRecentDays},
              {"latest_entry_ts", std::move(latest)},
              {"recent_readings", std::move(recent)},
              {"reason", nullptr}};
}

// The request body is ignored; the scope's tenant alone selects the journal.
void floor_profile(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto scope = personal_scope(req, res, ctx);
  if (!scope) return;
  reply_json(res, 200, floor_profile_of(journal_of(ctx.store, scope->tenant_id)));
}

}  // namespace

// Applies entries one after another, so if an entry_id occurs twice in the list the later one
// remains.
void seed_journal_entries(Store& store, const std::string& tenant_id, const std::vector<JournalEntrySeed>& entries) {
  store.ensure_schema(kJournalSchema);
  store.with_db([&](SqliteDb& db) {
    for (const auto& e : entries) {
      // A seeded entry replaces the one of the same reference.
      db.prepare("DELETE FROM journal_entries WHERE tenant_id = ?1 AND ref = ?2").bind(1, tenant_id).bind(2, e.entry_id).run();
      db.prepare("INSERT INTO journal_entries (tenant_id, ref, floor, ts, body) VALUES (?1, ?2, ?3, ?4, ?5)")
          .bind(1, tenant_id).bind(2, e.entry_id).bind(3, e.floor).bind_optional(4, e.ts).bind(5, e.body).run();
    }
  });
}

namespace {
// Returns true because the control handler's result means "answered", not "succeeded". That lets a
// check refuse and return in one statement.
bool refused(httplib::Response& res, std::string_view detail) {
  refuse(res, 400, detail);
  return true;
}
}  // namespace

// False leaves the request unanswered for the caller to try elsewhere; true means a reply has been
// written, including a refusal.
bool handle_personal_brain_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                   httplib::Response& res) {
  if ((what != "personal/seal" && what != "personal/journal") || req.method != "POST") return false;
  // Also yields none for a body that isn't an object. Once tenant_id has been read, the code below
  // can therefore treat the body as an object.
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
  };
  auto tenant = text_of("tenant_id");
  if (!tenant) return refused(res, "tenant_id required");
  if (what == "personal/seal") {
    auto credential = text_of("credential");
    if (!credential) return refused(res, "credential required");
    // Without a user_id the layer is sealed for the store's seed user.
    seal_personal_layer(store, *tenant, text_of("user_id").value_or(store.seed().user_id), *credential);
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  if (!body.contains("entries") || !body["entries"].is_array()) return refused(res, "entries required");
  // Entries are gathered first and stored after the loop, so a malformed entry refuses the request
  // before the journal is touched.
  std::vector<JournalEntrySeed> entries;
  for (const auto& e : body["entries"]) {
    // value() with a null default makes a missing member fail the string test just as a wrongly
    // typed one does.
    if (!e.is_object() || !e.value("entry_id", Json()).is_string() || !e.value("floor", Json()).is_string())
      return refused(res, "each entry needs entry_id and floor");
    JournalEntrySeed seed{e["entry_id"].get<std::string>(), e["floor"].get<std::string>(), e.value("body", ""),
                          std::nullopt};
    if (e.contains("ts") && e["ts"].is_string()) seed.ts = e["ts"].get<std::string>();
    entries.push_back(std::move(seed));
  }
  seed_journal_entries(store, *tenant, entries);
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

void add_personal_brain_routes(Routes& routes) {
  routes.add("GET", "/personal/todos", &todos_list);
  routes.add("POST", "/personal/todos", &todo_add);
  routes.add("DELETE", "/personal/todos/{todo_id}", &todo_delete);
  routes.add("POST", "/personal/interview-seed", &interview_seed);
  routes.add("POST", "/personal/floor-profile", &floor_profile);
}

}  // namespace velmoria::standin
