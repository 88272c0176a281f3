#include "core/text/redact/encoded_secret.h"

#include "core/text/redact/char_kinds.h"

namespace velmoria::text::redaction {

namespace {

bool is_base64_char(char c) { return class_of(c) != CharClass::other || c == '+' || c == '/'; }

// It must hold "/" or "+"; each piece between them is read on its own, and a piece reads as
// random when the kind of character (lower, upper, digit) changes at least once in four steps.
// The run is a secret when its random pieces hold at least 16 characters, both cases and a digit
// between them. Pieces are judged apart so that the words of a path beside one short random name
// (a temporary folder's "F9sZ0k") keep it, and so that a secret's own low-entropy stretch or
// capitals glued before it cannot dilute the rest.
bool reads_as_encoded_secret(std::string_view run) {
  constexpr std::size_t kRandomShortest = 16;
  constexpr std::size_t kPieceShortest = 4;
  if (run.find_first_of("/+") == std::string_view::npos) return false;
  bool lower = false, upper = false, digit = false;
  std::size_t random_chars = 0;
  for (std::size_t at = 0; at <= run.size();) {
    std::size_t end = run.find_first_of("/+", at);
    if (end == std::string_view::npos) end = run.size();
    const std::string_view piece = run.substr(at, end - at);
    at = end + 1;
    if (piece.size() < kPieceShortest) continue;
    const PieceReading reading = read_piece(piece);
    if (!reads_as_random(reading)) continue;
    random_chars += piece.size();
    lower = lower || reading.lower;
    upper = upper || reading.upper;
    digit = digit || reading.digit;
  }
  return lower && upper && digit && random_chars >= kRandomShortest;
}

}  // namespace

void find_encoded_secrets(std::string_view text, std::vector<Span>& spans) {
  constexpr std::size_t kShortest = 20;
  if (text.find_first_of("/+") == std::string_view::npos) return;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_base64_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_base64_char(text[end])) ++end;
    std::size_t padded = end;
    while (padded < text.size() && padded - end < 2 && text[padded] == '=') ++padded;
    if (end - i >= kShortest && !extension_follows(text, end) && reads_as_encoded_secret(text.substr(i, end - i)))
      spans.push_back({i, padded});
    i = padded > i ? padded : i + 1;
  }
}

}  // namespace velmoria::text::redaction
