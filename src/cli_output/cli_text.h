// Program output made safe to keep: any excerpt of the member's programs' output that reaches a
// log, an audit row or an error text goes through sanitize_cli_text and then clamp_to_bytes. Pure,
// and callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmoria::cli_output {

inline constexpr std::size_t kExcerptLimitBytes = 200;

// White space (and control characters) collapsed to single spaces and trimmed; characters that
// show nothing or reorder the text (direction controls, zero-width characters, the byte order
// mark, tags) dropped, a joiner kept only where an emoji or a script needs it; home folders
// become "~", e-mail addresses (also with an escaped "@") "<email>", token-shaped runs "<token>",
// and then every shape the shared redaction table knows "[redacted]". Bytes that are not UTF-8
// become U+FFFD first, so the result is always valid UTF-8.
std::string sanitize_cli_text(std::string_view text);

// At most 200 bytes of valid UTF-8: a longer text is cut at the last character boundary at or
// before byte 197 where a letter (and an escape) ends, and "…" is appended. Text that is not UTF-8
// is repaired (U+FFFD) first. Mask a text before it is clamped.
std::string clamp_to_bytes(std::string text);

}  // namespace velmoria::cli_output
