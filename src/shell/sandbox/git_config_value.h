// A value in git's config syntax, read as git reads it: blanks folded and trimmed outside quotes,
// quotes dropped, the escapes git knows, a comment ending it, a backslash at a line's end
// continuing it onto the next.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::shell {

// The value starting at `at` in `text` (just past the "="); `at` is left on the newline that ends it
// (or at the end). None where git refuses it: a quote left open, an unknown escape, or a backslash
// with nothing after it.
std::optional<std::string> read_git_config_value(std::string_view text, std::size_t& at);

}  // namespace velmoria::shell
