// The personal brain's routes as the stand-in plays them, each behind the scope's bearer and its
// personal credential (checked as the personal plane's own routes check it):
//   GET    /personal/todos            {ok, todos: [{id, text, priority, created_ts}]}, newest first
//   POST   /personal/todos            {text, priority?}: {ok, id}; 422 for text or priority it refuses,
//                                     409 once the scope holds kTodoCap to-dos
//   DELETE /personal/todos/{todo_id}  {ok}; an id it does not know is no error
//   POST   /personal/interview-seed   {answers: [{kind, text}]}: one memory per answer, verbatim, with its
//                                     capitalised words as entities, and a source hint per answer kind;
//                                     no answers is a skip (sealed false, skipped_all true)
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/text/uuid.h"
#include "core/text/utf8.h"
#include "core/text/unicode_text.h"
#include "routes_personal.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS personal_todos (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, id TEXT NOT NULL UNIQUE, row TEXT NOT NULL);
)sql";

constexpr std::int64_t kTodoCap = 50;
constexpr std::size_t kMaxTextChars = 2000;

// The bearer's scope when the request's personal credential opens its personal layer.
std::optional<Principal> personal_scope(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  ctx.store.ensure_schema(kSchema);
  auto principal = authenticate(req, res, ctx.store);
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
  if (!body || !body->is_object() || !(*body)["text"].is_string()) return refuse(res, 422, "text is required");
  const std::string text(text::trim_unicode_whitespace((*body)["text"].get<std::string>()));
  if (text.empty() || text::utf8_prefix_chars(text, kMaxTextChars).size() != text.size())
    return refuse(res, 422, "text must be 1 to 2000 characters");
  double priority = 0.5;
  if (auto it = body->find("priority"); it != body->end() && !it->is_null()) {
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1)
      return refuse(res, 422, "priority must be between 0 and 1");
    priority = it->get<double>();
  }
  const std::string id = text::uuid_v4();
  const Json row{{"id", id}, {"text", text}, {"priority", priority}, {"created_ts", now_seconds()}};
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
  Json out = Json::array();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    if (end > pos && std::isupper(static_cast<unsigned char>(text[pos]))) {
      const std::string word = text.substr(pos, end - pos);
      if (std::find(out.begin(), out.end(), Json(word)) == out.end()) out.push_back(word);
    }
    pos = end == pos ? pos + 1 : end;
  }
  return out;
}

Json hint_for(const std::string& kind) {
  if (kind == "time") return {{"source_id", "google_calendar"}, {"label", "Calendar"}, {"reason", "where your time goes"}};
  if (kind == "people") return {{"source_id", "gmail"}, {"label", "Mail"}, {"reason", "the people you named"}};
  return {{"source_id", "notes_folder"}, {"label", "Notes folder"}, {"reason", "what you let drop"}};
}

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
    const Json hint = hint_for(kind);
    if (std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(hint);
  }
  const bool skipped = memories.empty();
  reply_json(res, 200, Json{{"ok", true}, {"sealed", !skipped}, {"skipped_all", skipped},
                            {"memories", std::move(memories)}, {"hints", std::move(hints)}});
}

}  // namespace

void add_personal_brain_routes(Routes& routes) {
  routes.add("GET", "/personal/todos", &todos_list);
  routes.add("POST", "/personal/todos", &todo_add);
  routes.add("DELETE", "/personal/todos/{todo_id}", &todo_delete);
  routes.add("POST", "/personal/interview-seed", &interview_seed);
}

}  // namespace velmoria::standin
