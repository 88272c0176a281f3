#include "commands/personal_brain/todos_text.h"

#include "commands/desk_scan.h"

namespace velmoria::commands::personal_todos {

using namespace desk_scan;

namespace {

bool read_number(Scanner& scan, double& out) {
  scan.skip_space();
  json_scan::Number n;
  if (!scan.read_number(n)) return false;
  switch (n.kind) {
    case json_scan::Number::Kind::Unsigned: out = static_cast<double>(n.unsigned_value); break;
    case json_scan::Number::Kind::Integer: out = static_cast<double>(n.integer_value); break;
    case json_scan::Number::Kind::Float: out = n.float_value; break;
  }
  return true;
}

bool read_item(Scanner& scan, std::string& name, TodoItem& item) {
  Seen seen;
  const bool read = read_object(scan, name, [&](std::string_view key) {
    if (key == "id") return seen.first(0) && read_text(scan, item.id);
    if (key == "text") return seen.first(1) && read_text(scan, item.text);
    if (key == "priority") return seen.first(2) && read_number(scan, item.priority);
    if (key == "created_ts") return seen.first(3) && read_number(scan, item.created_ts);
    return skip_value(scan);
  });
  return read && seen.has_all(0b1111);
}

}  // namespace

std::optional<PersonalTodosResponse> read_todos_directly(std::string_view text) {
  // A NUL byte or a byte-order mark is refused before the strict parser sees the text; leave
  // both to it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Scanner scan(text);
  PersonalTodosResponse response;
  Seen seen;
  std::string name;
  scan.skip_space();
  // The reply's and the items' array forms are left to the strict reader.
  const bool read = scan.peek() == '{' && read_object(scan, name, [&](std::string_view key) {
    if (key == "ok") return seen.first(0) && read_bool(scan, response.ok);
    if (key == "todos")
      return seen.first(1) && read_array(scan, [&] {
               scan.skip_space();
               return scan.peek() == '{' && read_item(scan, name, response.todos.emplace_back());
             });
    return skip_value(scan);
  });
  scan.skip_space();
  // `todos` left out is an empty list.
  if (!read || !scan.at_end() || !seen.has_all(0b01)) return std::nullopt;
  return response;
}

}  // namespace velmoria::commands::personal_todos
