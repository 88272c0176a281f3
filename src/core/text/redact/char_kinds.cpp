/*
 * Sorts characters into four kinds and judges, from how the kinds follow each other, whether a run
 * looks like a key or like words. Some functions take a run already cut out, split it at its
 * separators and judge each piece apart; others scan a text from an offset to find where a run or
 * an extension ends. Nothing is kept between calls.
 */
#include "core/text/redact/char_kinds.h"

#include <algorithm>

namespace velmoria::text::redaction {

CharClass class_of(char c) {
  if (c >= 'a' && c <= 'z') return CharClass::lower;
  if (c >= 'A' && c <= 'Z') return CharClass::upper;
  if (c >= '0' && c <= '9') return CharClass::digit;
  return CharClass::other;
}

PieceReading read_piece(std::string_view piece) {
  PieceReading reading;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const CharClass here = class_of(piece[i]);
    reading.lower = reading.lower || here == CharClass::lower;
    reading.upper = reading.upper || here == CharClass::upper;
    reading.digit = reading.digit || here == CharClass::digit;
    if (i == 0) continue;
    const CharClass before = class_of(piece[i - 1]);
    ++reading.pairs;
    // Only a lone capital opens a word: in "MyProjects" just the step from "y" to "P" counts, 1
    // change in 9 pairs, while in "HTTPServer" the step from "S" to "e" counts, since another
    // capital stands before the "S".
    const bool capital_opening = before == CharClass::upper && here == CharClass::lower &&
                                 (i == 1 || class_of(piece[i - 2]) != CharClass::upper);
    if (before != here && !capital_opening) ++reading.changes;
  }
  return reading;
}

// A piece of fewer than two characters has no pairs, so 0 >= 0 makes it random: check the length
// before asking.
bool reads_as_random(const PieceReading& reading) { return reading.changes * 4 >= reading.pairs; }

bool reads_as_words(std::string_view body) {
  for (std::size_t at = 0; at <= body.size();) {
    std::size_t end = body.find_first_of("-_", at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(at, end - at);
    at = end + 1;
    // Empty pieces pass, so a doubled separator or an empty body still reads as words; skipping
    // them also keeps piece[0] and begin() + 1 below in range.
    if (piece.empty()) continue;
    const bool digits = std::all_of(piece.begin(), piece.end(), [](char c) { return class_of(c) == CharClass::digit; });
    const bool word = std::all_of(piece.begin() + 1, piece.end(), [](char c) { return class_of(c) == CharClass::lower; }) &&
                      class_of(piece[0]) != CharClass::digit && class_of(piece[0]) != CharClass::other;
    if (!digits && !word) return false;
  }
  return true;
}

bool reads_as_plain_word(std::string_view value) {
  bool letter = false;
  for (char c : value) {
    const CharClass kind = class_of(c);
    if (kind == CharClass::digit) return false;
    if (kind == CharClass::other && c != '_' && c != '-' && c != '.') return false;
    letter = letter || kind != CharClass::other;
  }
  if (!letter) return false;
  for (std::size_t at = 0; at <= value.size();) {
    std::size_t end = value.find_first_of("_-.", at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view piece = value.substr(at, end - at);
    at = end + 1;
    // Three letters are too few to tell a word from chance ("dXN" might be either).
    if (piece.size() > 3 && reads_as_random(read_piece(piece))) return false;
  }
  return true;
}

bool extension_follows(std::string_view text, std::size_t end) {
  if (end >= text.size() || text[end] != '.') return false;
  std::size_t k = end + 1;
  if (k >= text.size() || class_of(text[k]) == CharClass::digit || class_of(text[k]) == CharClass::other) return false;
  while (k < text.size() && k - end <= 9 && class_of(text[k]) != CharClass::other) ++k;
  // The loop may take a ninth character just so that a longer run fails here: ".markdown" has
  // eight and passes.
  return k - end - 1 <= 8 && (k >= text.size() || !(class_of(text[k]) != CharClass::other || text[k] == '_' || text[k] == '-'));
}

Base64Run base64_run_at(std::string_view text, std::size_t begin, bool url_safe) {
  const auto in_run = [url_safe](char c) {
    return class_of(c) != CharClass::other || c == '+' || c == '/' || (url_safe && (c == '-' || c == '_'));
  };
  std::size_t end = begin;
  while (end < text.size() && in_run(text[end])) ++end;
  // An empty run has end == begin, which tells a scanning caller to step on by itself.
  if (end == begin) return {begin, begin};
  std::size_t padded = end;
  while (padded < text.size() && padded - end < 2 && text[padded] == '=') ++padded;
  return {end, padded};
}

}  // namespace velmoria::text::redaction
