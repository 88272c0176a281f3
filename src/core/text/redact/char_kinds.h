// How the characters of a run read: random like a key's, or as words and numbers.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmoria::text::redaction {

enum class CharClass { lower, upper, digit, other };

CharClass class_of(char c);

struct PieceReading {
  std::size_t pairs = 0;    // steps from one letter or digit to the next
  std::size_t changes = 0;  // steps where the kind of character changes, a word's own capital aside
  bool lower = false, upper = false, digit = false;
};

// One piece of a run. The step from a capital to the small letter after it ("P" to "r" in
// "MyProjects") opens a word and is not counted as a change.
PieceReading read_piece(std::string_view piece);

// Whether a piece's kind of character changes at least once in four steps, as a random text's
// does about every other step (a word or a CamelCase name changes about once a word).
bool reads_as_random(const PieceReading& reading);

// Every piece between hyphens and underscores small letters, a capitalised word, or digits:
// "learn-cheatsheet", "notes-2024". A key's random characters mix kinds within a piece.
bool reads_as_words(std::string_view body);

// Letters only (with "_", "-" and "." between them), each piece reading as a word rather than at
// random: "created_at", "lambda", "CAEQAA", "YourKeyHere". What a name, a type or a placeholder is.
bool reads_as_plain_word(std::string_view value);

// Whether a file's extension follows a run that ends at `end` (".md", ".png"): the run is a
// file's name, not a key.
bool extension_follows(std::string_view text, std::size_t end);

// A run of base64 characters from `begin`: where its characters end and where the up to two "="
// after them end; both are `begin` where no base64 character stands there. `url_safe` counts
// base64url's "-" and "_" too.
struct Base64Run {
  std::size_t end = 0;
  std::size_t padded = 0;
};
Base64Run base64_run_at(std::string_view text, std::size_t begin, bool url_safe);

}  // namespace velmoria::text::redaction
