/*
 * Tells from its characters alone whether a piece of text has a known harmless-looking form, such
 * as a file position, a version, a cache key or a printf conversion. The functions keep no state
 * and allocate nothing: they narrow string views and test what is left, so they can be called in
 * any order. Most look only at the value or name handed to them, while the last two take the whole
 * text with offsets and read backwards from there. The small helpers at the top carry the
 * character tests, and is_format_conversion rests on conversion_end.
 */
#include "core/text/redact/kept_shapes.h"

#include <algorithm>

#include "core/text/redact/char_kinds.h"

namespace velmoria::text::redaction {

namespace {

bool is_digit(char c) { return class_of(c) == CharClass::digit; }
bool is_letter(char c) { return class_of(c) == CharClass::lower || class_of(c) == CharClass::upper; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Unlike std::all_of this is false for empty text, so a missing number or digit run fails its test
// in the callers.
bool all_of(std::string_view text, bool (*test)(char)) { return !text.empty() && std::all_of(text.begin(), text.end(), test); }

// Whether `text` holds `word` (lower-case) in either case.
bool holds_in_any_case(std::string_view text, std::string_view word) {
  // Setting bit 0x20 folds ASCII capitals to lower case, which is why the word itself must be
  // lower-case. Adding on the left of the comparison keeps a text shorter than the word from
  // wrapping the unsigned size.
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < word.size() && (text[at + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// "12", "12.3.4": digits with dots between them.
bool is_dotted_number(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || c == '.'; });
}

}  // namespace

bool is_source_location(std::string_view value) {
  while (value.ends_with(':')) value.remove_suffix(1);
  // Up to two numbers after the file: the line and the column.
  std::size_t numbers = 0;
  // "src/a.cpp:12:5" loses "5", then "12", and leaves "src/a.cpp" with numbers at 2.
  while (numbers < 2) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos || !all_of(value.substr(colon + 1), is_digit)) break;
    value = value.substr(0, colon);
    ++numbers;
  }
  if (numbers == 0 || value.empty()) return false;
  if (!std::all_of(value.begin(), value.end(), [](char c) {
        return class_of(c) != CharClass::other || std::string_view("_-./+@~").find(c) != std::string_view::npos;
      }))
    return false;
  // The last dot must come after the last slash, so a dot in a directory name is no extension. One
  // to eight characters must follow it, the first a letter.
  const std::size_t dot = value.rfind('.');
  const std::size_t slash = value.rfind('/');
  const bool extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) &&
                         dot + 1 < value.size() && value.size() - dot - 1 <= 8 && is_letter(value[dot + 1]) &&
                         std::all_of(value.begin() + static_cast<std::ptrdiff_t>(dot + 1), value.end(),
                                     [](char c) { return class_of(c) != CharClass::other; });
  return extension;
}

bool is_version(std::string_view value) {
  while (!value.empty() && std::string_view("^~<>=! v").find(value.front()) != std::string_view::npos) value.remove_prefix(1);
  const std::size_t tail = value.find_first_of("-+");
  const std::string_view core = value.substr(0, tail);
  // A lone number such as "20240101" has no dot and is refused; "^1.2.3-rc.1" passes with core
  // "1.2.3" and rest "rc.1".
  if (!is_dotted_number(core) || core.find('.') == std::string_view::npos) return false;
  if (tail == std::string_view::npos) return true;
  const std::string_view rest = value.substr(tail + 1);
  return !rest.empty() && rest.size() <= 32 && std::all_of(rest.begin(), rest.end(), [](char c) {
    return class_of(c) != CharClass::other || c == '.' || c == '-';
  });
}

bool is_package_name(std::string_view name) {
  if (name.starts_with('@') || name.find('/') != std::string_view::npos) return true;
  return name.find('-') != std::string_view::npos &&
         std::all_of(name.begin(), name.end(), [](char c) { return class_of(c) == CharClass::lower || is_digit(c) || c == '-' || c == '.'; });
}

bool is_cache_key(std::string_view value) {
  std::size_t words = 0;
  bool digest = false;
  // Each round moves past one separator, so the position ends beyond the size and even an empty
  // value stops after one round.
  for (std::size_t at = 0; at <= value.size();) {
    std::size_t end = value.find_first_of("-_.", at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view piece = value.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    // The order of the tests matters: a piece taken as a word or as plain digits never counts as a
    // digest, even where its characters are all hex.
    if (piece.size() >= 2 && all_of(piece, is_letter) && reads_as_plain_word(piece)) {
      ++words;
    } else if (all_of(piece, is_digit)) {
      // a version's or a count's digits
    } else if (piece.size() >= 7 && std::all_of(piece.begin(), piece.end(), [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); })) {
      digest = true;
    } else if (piece.size() > 4 || !std::all_of(piece.begin(), piece.end(), [](char c) { return class_of(c) != CharClass::other; })) {
      return false;  // only a short tag (x64, v1, py3) stands beside the words
    }
  }
  // Two words need a digest beside them; three words do without.
  return words >= 2 && (digest || words >= 3);
}

bool is_byte_count(std::string_view value) {
  const std::size_t blank = value.find(' ');
  return blank != std::string_view::npos && all_of(value.substr(0, blank), is_digit) && value.substr(blank + 1) == "bytes";
}

bool names_a_signing_key(std::string_view name) {
  // The window is as long as the word, so this is an equality test on the ending:
  // "releaseSigningKey" passes, "signing_key" does not.
  return name.size() >= 10 && holds_in_any_case(name.substr(name.size() - 10), "signingkey");
}

bool is_key_id(std::string_view value) {
  if (value.ends_with('!')) value.remove_suffix(1);
  if (value.starts_with("0x") || value.starts_with("0X")) value.remove_prefix(2);
  // The length is counted after the "0x" and the trailing "!" are gone.
  return (value.size() == 8 || value.size() == 16 || value.size() == 40) && all_of(value, is_hex);
}

// Returns the index just past the conversion that starts at the given position, or npos. For
// "%-10.3f" it steps over the flag, width and precision and answers 7. The percent sign itself is
// checked only at the end, and "%%" gives npos.
std::size_t conversion_end(std::string_view format, std::size_t at) {
  std::size_t k = at + 1;
  auto one_of = [&](std::string_view set) { return k < format.size() && set.find(format[k]) != std::string_view::npos; };
  while (one_of("-+ #0'")) ++k;
  while (one_of("0123456789*")) ++k;
  if (one_of(".")) {
    ++k;
    while (one_of("0123456789*")) ++k;
  }
  while (one_of("hlLqjzt")) ++k;
  return at < format.size() && format[at] == '%' && one_of("diouxXeEfFgGaAcsbq") ? k + 1 : std::string_view::npos;
}

bool is_format_conversion(std::string_view value) {
  std::size_t k = conversion_end(value, 0);
  if (k == std::string_view::npos) return false;
  // What follows the conversion in its format: escapes, another conversion, or nothing.
  for (; k < value.size(); k += 2) {
    if (value[k] == '%') return is_format_conversion(value.substr(k));
    if (value[k] != '\\' || k + 1 >= value.size() || std::string_view("ntr\\").find(value[k + 1]) == std::string_view::npos)
      return false;
  }
  return true;
}

bool is_option_type(std::string_view value) {
  static constexpr std::string_view kTypes[] = {"string", "strings", "stringArray", "stringSlice", "stringToString",
                                                "int", "int32", "int64", "uint", "uint32", "uint64", "float",
                                                "float64", "bool", "duration", "bytesBase64", "file", "path"};
  return std::find(std::begin(kTypes), std::end(kTypes), value) != std::end(kTypes);
}

bool inside_an_arn(std::string_view text, std::size_t at) {
  if (at == 0 || text[at - 1] != ':') return false;
  constexpr std::size_t kLongest = 256;
  std::size_t begin = at;
  // Walks back to the start of the unbroken token, at most 256 characters, which bounds the work
  // per call. A prefix further back than that is not found.
  while (begin > 0 && at - begin < kLongest && std::string_view(" \t\r\n\"'=,[({").find(text[begin - 1]) == std::string_view::npos)
    --begin;
  return text.substr(begin).starts_with("arn:");
}

bool names_a_public_key(std::string_view text, std::size_t begin, std::size_t end) {
  if (holds_in_any_case(text.substr(begin, end - begin), "public")) return true;
  std::size_t before = begin;
  if (before == 0 || (text[before - 1] != ' ' && text[before - 1] != '\t')) return false;
  while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
  std::size_t word = before;
  while (word > 0 && is_letter(text[word - 1])) --word;
  // The whole run of letters must be six long, so "public key" passes and "republic key" does not.
  return before - word == 6 && holds_in_any_case(text.substr(word, 6), "public");
}

}  // namespace velmoria::text::redaction
