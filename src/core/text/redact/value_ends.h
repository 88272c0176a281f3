// Where an unquoted value after a secret's name ends, as the syntax it stands in ends it: a YAML
// line's words run to the line's end, a shell's continuation goes on on the next line, an ODBC
// value in braces holds its ";", a YAML block scalar is the lines indented under its key.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// The blanks before the first sign of the line that holds `at`.
std::size_t indentation_of_line(std::string_view text, std::size_t at);

// Where the words after a value that ends at `end` end with their line (blanks between them; a
// comment after " #" is no part of them), or `end` when a sign no plain scalar holds unquoted in
// a configuration line (",", ";", "}", a quote) comes first.
std::size_t words_to_line_end(std::string_view text, std::size_t end);

// Whether the rest of the line (or of the string that holds it) after `end` is two or more
// further plain words and nothing else:
// an environment file's value of words, not a command run with the assignment (which hands the
// program options, paths, operators or nothing).
bool only_words_follow(std::string_view text, std::size_t end);

// Where a value that ends with a shell's continuation ("straw\" and a line break) ends on the
// lines it goes on to; `end` when it does not end so.
std::size_t continued_value_end(std::string_view text, std::size_t end);

// Where a shell ends the word that starts at `at`: at an unquoted blank, line break or operator
// (";", "&", "|", "<", ">", "(", ")"); a quoted part, an escaped sign and a continued line go on
// with it, and a quote glued after its first signs that nothing closes ends it (one opened before
// the word closes there). npos when the word runs on past `longest` bytes (a substitution or a
// quote not closed in them): a word a value was judged in is read again from inside for the names it holds, so each
// reading stays short.
std::size_t shell_word_end(std::string_view text, std::size_t at, std::size_t longest);

// Where a value ends that follows a name opening a quoted word (-e "POSTGRES_PASSWORD=a b c",
// echo 'DB_PASSWORD=a b c', $'…'): the shell hands the program the word whole, so the value runs to
// the closing quote, or to a line break inside it (printf's, echo -e's and $'…''s \n). npos where
// the name does not open a quoted word, the word runs past `longest` bytes, or the word is a command
// line of its own (sh -c '…', eval "…"), whose words the shell ends again.
std::size_t quoted_word_value_end(std::string_view text, std::size_t name_begin, std::size_t value_begin,
                                  std::size_t longest);

// An ODBC value in braces at `at` ("{cran;berry}", "}}" standing for one "}"): its inside, when
// its closing brace ends the pair (";", the line's end).
std::optional<Span> braced_value(std::string_view text, std::size_t at);

// A placeholder at `at` ("<password>"): where it ends, or npos.
std::size_t placeholder_end(std::string_view text, std::size_t at);

// The lines of a YAML block scalar from `from` (the line after its indicator): those indented
// deeper than `key_indentation`, blank lines among them; empty when none is.
Span block_scalar(std::string_view text, std::size_t from, std::size_t key_indentation);

}  // namespace velmoria::text::redaction
