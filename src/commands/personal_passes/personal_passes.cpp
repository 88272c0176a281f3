/*
 * Sends a personal pass or a batch of journal entries to the runtime as one POST and turns the
 * reply into a record or an error. Each command checks its arguments and then its scope on the
 * caller's side, and a failure there comes back as an already finished answer without any request.
 * What passes goes to run_blocking, where a constant call table is copied, filled with scope, path
 * and body, and sent. The reply then goes through a parse function that chooses by status between
 * the strict record reader and the table's error sentence. The two tables are the only objects
 * kept between calls, and they stay unchanged.
 */
#include "commands/personal_passes/personal_passes.h"

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/personal_brain/plane_call.h"
#include "core/text/unicode_text.h"
#include "runtime/sse.h"
#include "runtime/wire_record.h"

namespace velmoria::commands::personal_passes {

namespace {

// Wraps an error in an Async that is already complete, so a refused command never reaches
// run_blocking. `T` has to be named at each call, because the error argument says nothing about
// the record type.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError e) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(e)));
}

// Both tables judge every status themselves, a 403 included: no personal-access mapping.
personal_brain::PlaneCall plane_call(std::string scope, std::string path, std::optional<Json> body,
                                     std::vector<std::pair<std::uint16_t, std::string>> statuses) {
  personal_brain::PlaneCall call{std::move(scope), "POST", std::move(path), std::move(body), std::move(statuses)};
  call.personal_access_reader = false;
  return call;
}

// Built once, on first use, and shared by const reference. Scope, path and body are left empty:
// personal_pass_run fills them in a copy, while parse_personal_pass uses the table as it stands
// for its status sentences.
const personal_brain::PlaneCall& pass_table() {
  static const auto call = plane_call({}, {}, std::nullopt, {{404, "unknown pass kind: {}"}, {422, "invalid request: {}"}});
  return call;
}

// Kept apart from the pass table because the same status means something else on this route: a 404
// is a missing tenant here and an unknown kind there.
const personal_brain::PlaneCall& ingest_table() {
  static const auto call = plane_call({}, {}, std::nullopt,
                                      {{404, "tenant not found"},
                                       {422, "invalid journal entry: {}"},
                                       {500, "journal ingest failed: {}"}});
  return call;
}

}  // namespace

// The match is exact, so "Rise" or "rise " is refused. personal_pass_run appends the accepted kind
// to the path without escaping, so an entry added to PASS_KINDS must be usable as a path segment
// as it is.
Expected<std::string, IpcError> checked_pass_kind(std::string kind) {
  for (auto known : PASS_KINDS)
    if (kind == known) return kind;
  return std::unexpected(IpcError::runtime(fmt::format("unknown pass kind {}; expected one of {}",
                                                       runtime::debug_quoted(kind), fmt::join(PASS_KINDS, ", "))));
}

Json pass_request_body(std::string_view brief) { return Json{{"brief", std::string(brief)}}; }

// Keeps the order of the entries and sends each floor as given: check_journal_entries trims only
// to test for text, so " calm " passes and travels with its spaces.
Json journal_ingest_body(const std::vector<JournalEntryInput>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) {
    Json item = Json::object();
    item["floor"] = entry.floor;
    // Undated entries carry no `ts` at all: the runtime reads a null stamp as a bad one.
    if (entry.ts) item["ts"] = *entry.ts;
    item["body"] = entry.body;
    list.push_back(std::move(item));
  }
  return Json{{"entries", std::move(list)}};
}

// One blank floor refuses the whole batch, so no part of it is sent. The check stops at the first
// failure.
Expected<void, IpcError> check_journal_entries(const std::vector<JournalEntryInput>& entries) {
  if (entries.empty()) return std::unexpected(IpcError::runtime("at least one journal entry is required"));
  for (const auto& entry : entries)
    if (text::trim_unicode_whitespace(entry.floor).empty())
      return std::unexpected(IpcError::runtime("each journal entry needs a non-empty floor"));
  return {};
}

runtime::WireResult<PersonalPass> read_personal_pass(std::string_view body) {
  return runtime::read_wire_body_as<PersonalPass>(body);
}

runtime::WireResult<JournalIngestResult> read_journal_ingest(std::string_view body) {
  return runtime::read_wire_body_as<JournalIngestResult>(body);
}

// Only exactly 200 is read as a record; another success code such as 204 also becomes an error
// sentence. A 200 whose body does not fit the record is an error too, with the reader's message
// attached.
Expected<PersonalPass, IpcError> parse_personal_pass(std::uint16_t status, std::string_view body) {
  if (status != 200) return std::unexpected(IpcError::runtime(personal_brain::plane_status_sentence(pass_table(), status, body)));
  auto read = read_personal_pass(body);
  if (!read) return std::unexpected(IpcError::runtime("malformed pass response: " + read.error().message));
  return std::move(*read);
}

Expected<JournalIngestResult, IpcError> parse_journal_ingest(std::uint16_t status, std::string_view body) {
  if (status != 200)
    return std::unexpected(IpcError::runtime(personal_brain::plane_status_sentence(ingest_table(), status, body)));
  auto read = read_journal_ingest(body);
  if (!read) return std::unexpected(IpcError::runtime("malformed journal ingest response: " + read.error().message));
  return std::move(*read);
}

Async<Expected<PersonalPass, IpcError>> personal_pass_run(std::string scope_id, std::string kind,
                                                          std::optional<std::string> brief, State<auth::ActiveTenant>) {
  using R = Expected<PersonalPass, IpcError>;
  // The kind is judged before the scope, so when both are bad the caller hears about the kind.
  auto checked = checked_pass_kind(std::move(kind));
  if (!checked) return refused<PersonalPass>(checked.error());
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<PersonalPass>(scope.error());
  // The captures own their values because the work can outlive this function's parameters. A
  // missing brief becomes an empty string, so the request still carries {"brief":""}.
  return run_blocking("personal pass run", [scope = std::move(*scope), kind = std::move(*checked),
                                            brief = std::move(brief).value_or(std::string{})]() -> R {
    // `auto` makes a copy here. Binding a reference instead would leave only the shared constant
    // table, which cannot take this request's scope, path and body.
    auto call = pass_table();
    call.scope_id = scope;
    call.path = "/personal/pass/" + kind;
    call.body = pass_request_body(brief);
    auto reply = TRY(personal_brain::send_personal_plane_call(call));
    return parse_personal_pass(reply.status, reply.body);
  });
}

Async<Expected<JournalIngestResult, IpcError>> personal_journal_ingest(std::string scope_id,
                                                                       std::vector<JournalEntryInput> entries,
                                                                       State<auth::ActiveTenant>) {
  using R = Expected<JournalIngestResult, IpcError>;
  // The entries are judged before the scope, and an empty batch is reported even when the scope is
  // bad too.
  if (auto checked = check_journal_entries(entries); !checked) return refused<JournalIngestResult>(checked.error());
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<JournalIngestResult>(scope.error());
  // The JSON body is built before the work is handed over, so the lambda holds the finished
  // request and not the entries.
  return run_blocking("personal journal ingest", [scope = std::move(*scope), body = journal_ingest_body(entries)]() -> R {
    auto call = ingest_table();
    call.scope_id = scope;
    call.path = "/personal/journal/ingest";
    call.body = body;
    auto reply = TRY(personal_brain::send_personal_plane_call(call));
    return parse_journal_ingest(reply.status, reply.body);
  });
}

// The names in braces follow the order of each function's parameters; the trailing State parameter
// is not listed. Reordering the parameters means reordering the names.
void declare_personal_pass_commands(CommandTable& table) {
  table.add("personal_pass_run", &personal_pass_run, {"scope_id", "kind", "brief"})
      .owner(20)
      .doc(" Runs one personal pass (rise, coaching, insights or plan) over the member's sealed journal; `brief`\n"
           " steers it. An empty corpus answers an empty text with the reason \"no_readings\".");
  table.add("personal_journal_ingest", &personal_journal_ingest, {"scope_id", "entries"})
      .owner(20)
      .doc(" Seals a batch of floor-tagged journal entries into the member's personal corpus; floors off the scale\n"
           " are stored and listed back in `unmapped_floors`.");
}

}  // namespace velmoria::commands::personal_passes
