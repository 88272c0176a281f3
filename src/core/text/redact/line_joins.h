// A text with the breaks inside its runs of key characters taken out: a line break (with the
// next line's indentation), a shell's continuation, a line break escaped in a JSON string, and
// two strings joined with "+". A key broken by one before its shortest length is whole here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// Where a line break at `at` ends: a line feed (after a carriage return or not), its escape in a
// JSON string (after any run of backslashes: a string inside a string), or a shell's backslash
// before the line's end. npos when none stands there.
std::size_t after_line_break(std::string_view text, std::size_t at);

// Whether the run that ends at `end` is a name given a value (an environment dump's next line,
// AWS_DEFAULT_REGION=eu-west-1; a YAML key): "=" before a value, not a key's padding, or ":".
bool names_a_value_at(std::string_view text, std::size_t end);

// None when no break stands between two key characters after a run that opens with one of
// `prefixes` (a known key's start): a break after any other run (a word) stays, and so does one
// before a run that opens a known key of its own or names a value (NAME=, key:), so the next
// line's key or name keeps the boundary it starts at. Each byte keeps where it came from in
// the text the member sees (by `origin`; empty: the text is its own), so a mask found here covers
// the break too.
std::optional<Tracked> join_broken_runs(std::string_view text, const std::vector<Span>& origin,
                                        std::span<const std::string_view> prefixes);

}  // namespace velmoria::text::redaction
