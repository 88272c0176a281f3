// The member's hand-added to-dos of a personal brain, kept sealed by the runtime: listed newest
// first, added one at a time (the runtime ranks each among the personal priorities) and cleared.
// Nothing is kept here; every failure is an error, never a made-up list or id.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auth/active_tenant.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

struct TodoItem {
  std::string id;
  std::string text;
  double priority = 0;
  double created_ts = 0;

  VELMORIA_RECORD(TodoItem, " One hand-added to-do, as the runtime keeps it.")
  static constexpr auto fields() {
    return std::tuple{field("id", &TodoItem::id, " The runtime's id; also the priority candidate `manual:{id}`."),
                      field("text", &TodoItem::text, " The member's own text."),
                      field("priority", &TodoItem::priority, " The urgency the member set, 0 to 1."),
                      field("created_ts", &TodoItem::created_ts, " POSIX seconds when the to-do was sealed.")};
  }
  bool operator==(const TodoItem&) const = default;
};

struct PersonalTodosResponse {
  bool ok = false;
  std::vector<TodoItem> todos;

  VELMORIA_RECORD(PersonalTodosResponse, " The to-dos of a personal brain, newest first.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &PersonalTodosResponse::ok),
                      defaulted_field("todos", &PersonalTodosResponse::todos, " In the runtime's order, newest first.")};
  }
  bool operator==(const PersonalTodosResponse&) const = default;
};

struct TodoAddResult {
  bool ok = false;
  std::string id;

  VELMORIA_RECORD(TodoAddResult, " The answer of adding a to-do.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &TodoAddResult::ok),
                      field("id", &TodoAddResult::id)};
  }
  bool operator==(const TodoAddResult&) const = default;
};

namespace personal_todos {

inline constexpr std::size_t kMaxTextChars = 2000;
inline constexpr std::size_t kMaxIdBytes = 64;

// The runtime's bodies: one JSON value, `ok` and `todos` (every row whole) or `ok` and `id`;
// unknown members skipped, a repeated one refused.
runtime::WireResult<PersonalTodosResponse> read_todos_response(std::string_view body);
// read_todos_response through the reply's tree, for the texts the direct reader leaves to it.
runtime::WireResult<PersonalTodosResponse> read_todos_document(std::string_view body);
runtime::WireResult<TodoAddResult> read_todo_add_response(std::string_view body);

}  // namespace personal_todos

Async<Expected<PersonalTodosResponse, IpcError>> personal_todos_fetch(std::string scope_id,
                                                                      State<auth::ActiveTenant> active);
Async<Expected<TodoAddResult, IpcError>> personal_todo_add(std::string scope_id, std::string text,
                                                           std::optional<double> priority,
                                                           State<auth::ActiveTenant> active);
Async<Expected<std::monostate, IpcError>> personal_todo_clear(std::string scope_id, std::string todo_id,
                                                              State<auth::ActiveTenant> active);

void declare_personal_todo_commands(CommandTable& table);

}  // namespace velmoria::commands
