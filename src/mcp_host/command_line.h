// A command line typed whole into a tool server's Command field, split into the program and its
// arguments by shell-word rules. Nothing is expanded (no variables, "~" or patterns) and no shell
// ever runs it: the words go to the process launcher as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::mcp_host {

// The words of `line`: white space separates them; single quotes keep everything inside as it is;
// double quotes keep it too, except that a backslash there escapes ", \, $ and `; outside quotes a
// backslash keeps the next character as it is, and a backslash before a line break joins the lines.
// A quote left open or a line ending in a lone backslash is refused with a sentence.
Expected<std::vector<std::string>, std::string> split_command_line(std::string_view line);

// The sentence for a program word a shell would have begun with the home folder ("~", "~/…",
// "~name/…", "$HOME", "${HOME}" and what follows them after a "/"), which no shell expands here;
// none for any other word. With `home` known, it names the full path "~" or $HOME stands for. The
// caller asks only about a word that names no file as it is.
std::optional<std::string> unexpanded_home(std::string_view program, std::optional<std::string_view> home);

}  // namespace velmoria::mcp_host
