/*
 * Handles the list, add and clear commands for hand-added to-dos by turning each into one
 * HTTP-style call to the runtime and its JSON reply into a typed record. Arguments and scope are
 * checked first, and a refusal comes back as an already finished Async, so no blocking work starts
 * for it. What passes is moved into a run_blocking task that makes the call. The list and add
 * replies are then read strictly, and a reply that does not fit becomes a "malformed" error rather
 * than a partial result.
 */
#include "commands/personal_brain/todos.h"

#include <cmath>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/personal_brain/plane_call.h"
#include "commands/personal_brain/todos_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands {
namespace pbc = personal_brain;
using runtime::WireField;
using runtime::wire_member;

namespace personal_todos {

namespace {

// The row schema for the tree reader. All four members are required, so one row lacking any of
// them fails the whole list. The table is a function-local static, built on first use and returned
// by reference.
const std::vector<WireField<TodoItem>>& item_fields() {
  using P = WireField<TodoItem>::Presence;
  static const std::vector<WireField<TodoItem>> fields = {
      {"id", P::Required, wire_member(&TodoItem::id, runtime::read_wire_string)},
      {"text", P::Required, wire_member(&TodoItem::text, runtime::read_wire_string)},
      {"priority", P::Required, wire_member(&TodoItem::priority, pbc::read_wire_f64)},
      {"created_ts", P::Required, wire_member(&TodoItem::created_ts, pbc::read_wire_f64)},
  };
  return fields;
}

// Gives back the text as it will be sent, without surrounding whitespace, or an error. The
// emptiness test comes after trimming, so a text of spaces alone is refused too.
Expected<std::string, IpcError> trimmed_text(std::string_view text) {
  std::string trimmed(text::trim_unicode_whitespace(text));
  if (trimmed.empty()) return std::unexpected(IpcError::runtime("a to-do needs some text"));
  // The limit counts characters, not bytes: when the prefix of kMaxTextChars characters is shorter
  // than the whole, something was left over. 2,000 two-byte letters pass although they take 4,000
  // bytes.
  if (text::utf8_prefix_chars(trimmed, kMaxTextChars).size() != trimmed.size())
    return std::unexpected(IpcError::runtime(fmt::format("a to-do is at most {} characters", kMaxTextChars)));
  return trimmed;
}

// The id is appended to the request path in personal_todo_clear, so it must be a single path
// segment. The colon test turns away the prefixed candidate form: "manual:abc" is refused, "abc"
// is what the caller must pass.
bool valid_todo_id(std::string_view id) {
  return id.size() <= kMaxIdBytes && id.find(':') == std::string_view::npos &&
         auth::runtime_path_segment("todo id", id).has_value();
}

// Wraps an early error in a completed Async, so callers get the same return type whether or not a
// task was started. T appears only in the return type and must be named at each call.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError e) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(e)));
}

}  // namespace

runtime::WireResult<PersonalTodosResponse> read_todos_response(std::string_view body) {
  // An empty result here is not yet a failure: it only means the direct reader declined the text.
  // The tree reader then starts again from the same body, and its value or error is the answer.
  if (auto direct = read_todos_directly(body)) return std::move(*direct);
  return read_todos_document(body);
}

runtime::WireResult<PersonalTodosResponse> read_todos_document(std::string_view body) {
  using P = WireField<PersonalTodosResponse>::Presence;
  static const std::vector<WireField<PersonalTodosResponse>> fields = {
      {"ok", P::Required, wire_member(&PersonalTodosResponse::ok, runtime::read_wire_bool)},
      {"todos", P::Optional,
       wire_member(&PersonalTodosResponse::todos, runtime::wire_records(item_fields(), "TodoItem"))},
  };
  auto value = TRY(runtime::parse_wire_json(body));
  return runtime::read_wire_record(value, "PersonalTodosResponse", fields);
}

// Here `id` is required, so a reply with `ok` alone is an error and the caller never gets a result
// with an empty default id.
runtime::WireResult<TodoAddResult> read_todo_add_response(std::string_view body) {
  using P = WireField<TodoAddResult>::Presence;
  static const std::vector<WireField<TodoAddResult>> fields = {
      {"ok", P::Required, wire_member(&TodoAddResult::ok, runtime::read_wire_bool)},
      {"id", P::Required, wire_member(&TodoAddResult::id, runtime::read_wire_string)},
  };
  auto value = TRY(runtime::parse_wire_json(body));
  return runtime::read_wire_record(value, "TodoAddResult", fields);
}

}  // namespace personal_todos

Async<Expected<PersonalTodosResponse, IpcError>> personal_todos_fetch(std::string scope_id,
                                                                      State<auth::ActiveTenant>) {
  using R = Expected<PersonalTodosResponse, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return personal_todos::refused<PersonalTodosResponse>(scope.error());
  // The task owns its copy of the scope, since this function may have returned before the task
  // runs.
  return run_blocking("personal todos fetch", [scope = std::move(*scope)]() -> R {
    auto body = TRY(pbc::run_personal_plane_call({scope, "GET", "/personal/todos", std::nullopt,
                                                  {{500, "to-do list failed: {}"}}}));
    auto read = personal_todos::read_todos_response(body);
    if (!read) return std::unexpected(IpcError::runtime("malformed todos list response: " + read.error().message));
    return std::move(*read);
  });
}

Async<Expected<TodoAddResult, IpcError>> personal_todo_add(std::string scope_id, std::string text,
                                                           std::optional<double> priority, State<auth::ActiveTenant>) {
  using R = Expected<TodoAddResult, IpcError>;
  // Text, priority and scope are checked in this order, and the first failure is the one reported.
  auto trimmed = personal_todos::trimmed_text(text);
  if (!trimmed) return personal_todos::refused<TodoAddResult>(trimmed.error());
  // The isfinite test is needed for NaN, which compares false against both bounds and would
  // otherwise pass. Both ends, 0 and 1, are accepted.
  if (priority && (!std::isfinite(*priority) || *priority < 0 || *priority > 1))
    return personal_todos::refused<TodoAddResult>(IpcError::runtime("priority must be a number between 0 and 1"));
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return personal_todos::refused<TodoAddResult>(scope.error());
  // Inside the task `text` is the trimmed string, not the parameter of the same name.
  return run_blocking("personal todo add", [scope = std::move(*scope), text = std::move(*trimmed), priority]() -> R {
    Json body{{"text", text}};
    // A null priority lets the runtime apply its own default.
    body["priority"] = priority ? Json(*priority) : Json(nullptr);
    auto reply = TRY(pbc::run_personal_plane_call(
        {scope, "POST", "/personal/todos", std::move(body),
         {{409, "to-do limit reached: {}"}, {422, "invalid to-do: {}"}, {500, "to-do add failed: {}"}}}));
    auto read = personal_todos::read_todo_add_response(reply);
    if (!read) return std::unexpected(IpcError::runtime("malformed todo add response: " + read.error().message));
    return std::move(*read);
  });
}

Async<Expected<std::monostate, IpcError>> personal_todo_clear(std::string scope_id, std::string todo_id,
                                                              State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  // Must run before the id is joined to the path in the task below.
  if (!personal_todos::valid_todo_id(todo_id))
    return personal_todos::refused<std::monostate>(IpcError::runtime(fmt::format(
        "todo_id must be 1-{} chars of [A-Za-z0-9._-], not all dots", personal_todos::kMaxIdBytes)));
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return personal_todos::refused<std::monostate>(scope.error());
  // Nothing is read from the reply's body: the call coming back without an error is the whole
  // result.
  return run_blocking("personal todo clear", [scope = std::move(*scope), todo_id = std::move(todo_id)]() -> R {
    (void)TRY(pbc::run_personal_plane_call({scope, "DELETE", "/personal/todos/" + todo_id, std::nullopt,
                                      {{422, "invalid to-do id: {}"}, {500, "to-do delete failed: {}"}}}));
    return std::monostate{};
  });
}

// Each name list follows its function's parameters in order, leaving out the State argument; a
// change to a signature needs the same change here.
void declare_personal_todo_commands(CommandTable& table) {
  table.add("personal_todos_fetch", &personal_todos_fetch, {"scope_id"})
      .owner(19)
      .doc(" Lists the hand-added to-dos of the viewed personal brain, newest first, as the runtime keeps them.");
  table.add("personal_todo_clear", &personal_todo_clear, {"scope_id", "todo_id"})
      .owner(19)
      .doc(" Removes one hand-added to-do by its bare id; an id the runtime does not know is no error.");
  table.add("personal_todo_add", &personal_todo_add, {"scope_id", "text", "priority"})
      .owner(19)
      .doc(" Adds one to-do (1 to 2,000 characters once trimmed, an optional priority from 0 to 1); the runtime\n"
           " seals it and ranks it among the member's personal priorities.");
}

}  // namespace velmoria::commands
