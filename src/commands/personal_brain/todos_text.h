// The to-do list read straight from the reply's text into its records, without the reply's tree
// in between.
#pragma once

#include <optional>
#include <string_view>

#include "commands/personal_brain/todos.h"

namespace velmoria::commands::personal_todos {

// The list the strict reader accepts in its usual form (an object, every row an object); nullopt
// for any other text, malformed or merely unusual (the reply or a row given as an array of its
// fields), which read_todos_document then reads for its exact answer.
std::optional<PersonalTodosResponse> read_todos_directly(std::string_view text);

}  // namespace velmoria::commands::personal_todos
