#include "core/text/given_name.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::text {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kCombiningKeycap = 0x20E3;
constexpr char32_t kBraillePatternBlank = 0x2800;
constexpr std::uint8_t kViramaClass = 9;

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property); }
UCharCategory category(char32_t c) { return static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c))); }

bool is_control_or_separator(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  const auto type = category(c);
  return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// What shows nothing, or nothing anyone can read the same everywhere: format characters,
// Unicode's default-ignorable code points (variation selectors, the combining grapheme joiner,
// Hangul fillers...), code points not yet assigned, private use and surrogates.
bool is_unseen(char32_t c) {
  if (c < 0x80) return false;
  const auto type = category(c);
  return type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE ||
         has(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool joins_forward(char32_t c) {
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
  return type == U_JT_DUAL_JOINING || type == U_JT_LEFT_JOINING || type == U_JT_JOIN_CAUSING;
}
bool joins_backward(char32_t c) {
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
  return type == U_JT_DUAL_JOINING || type == U_JT_RIGHT_JOINING || type == U_JT_JOIN_CAUSING;
}

bool same_script(char32_t a, char32_t b) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode first = uscript_getScript(static_cast<UChar32>(a), &error);
  const UScriptCode second = uscript_getScript(static_cast<UChar32>(b), &error);
  return U_SUCCESS(error) && first == second && first != USCRIPT_COMMON && first != USCRIPT_INHERITED;
}

// The pictograph an emoji ZWJ sequence element starts with, skipping its presentation selector
// and skin-tone modifier; 0 when the character before the joiner ends no emoji.
char32_t emoji_element_before(const std::vector<char32_t>& chars, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && (chars[i - 1] == kEmojiPresentation || has(chars[i - 1], UCHAR_EMOJI_MODIFIER))) --i;
  return i > 0 ? chars[i - 1] : 0;
}

// Where the emoji element that starts before the joiner at `at` begins, and where the one after it
// ends (its pictograph, then a presentation selector or skin-tone modifiers).
std::size_t emoji_element_start(const std::vector<char32_t>& chars, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && (chars[i - 1] == kEmojiPresentation || has(chars[i - 1], UCHAR_EMOJI_MODIFIER))) --i;
  return i > 0 ? i - 1 : 0;
}
std::size_t emoji_element_end(const std::vector<char32_t>& chars, std::size_t joiner) {
  std::size_t i = joiner + 2;
  while (i < chars.size() && (chars[i] == kEmojiPresentation || has(chars[i], UCHAR_EMOJI_MODIFIER))) ++i;
  return i;
}

// A joiner between two emoji: the sequence is one picture or two.
bool joins_emoji(const std::vector<char32_t>& chars, std::size_t at) {
  return at > 0 && at + 1 < chars.size() && chars[at] == kZeroWidthJoiner &&
         has(emoji_element_before(chars, at), UCHAR_EXTENDED_PICTOGRAPHIC) &&
         has(chars[at + 1], UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool is_rgi_zwj_sequence(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::u16string units;
  for (std::size_t i = from; i < to; ++i) {
    const auto c = static_cast<std::uint32_t>(chars[i]);
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return u_stringHasBinaryProperty(units.data(), static_cast<std::int32_t>(units.size()), UCHAR_RGI_EMOJI_ZWJ_SEQUENCE);
}

// The joiners between emoji that make no recommended sequence: two emoji set side by side read the
// same with or without one ("👍‍👍" is "👍👍"), so they are dropped. Each run of emoji joined
// this way keeps the joiners of its longest recommended sequences, taken from the left; those
// sequences' characters are marked in `sequence`.
std::vector<bool> stray_emoji_joiners(const std::vector<char32_t>& chars, std::vector<bool>& sequence) {
  std::vector<bool> stray(chars.size(), false);
  sequence.assign(chars.size(), false);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!joins_emoji(chars, i)) continue;
    // The run: element k spans [starts[k], ends[k]); joiner k stands between elements k and k + 1.
    std::vector<std::size_t> joiners, starts{emoji_element_start(chars, i)}, ends;
    for (std::size_t j = i;;) {
      joiners.push_back(j);
      ends.push_back(j);
      starts.push_back(j + 1);
      const std::size_t end = emoji_element_end(chars, j);
      if (end < chars.size() && joins_emoji(chars, end)) {
        j = end;
        continue;
      }
      ends.push_back(end);
      break;
    }
    for (std::size_t k = 0; k < joiners.size();) {
      std::size_t longest = k;
      for (std::size_t t = joiners.size(); t > k; --t)
        if (is_rgi_zwj_sequence(chars, starts[k], ends[t])) {
          longest = t;
          break;
        }
      if (longest == k) {
        stray[joiners[k]] = true;
        ++k;
      } else {
        for (std::size_t c = starts[k]; c < ends[longest]; ++c) sequence[c] = true;
        k = longest;
      }
    }
    i = ends.back() - 1;
  }
  return stray;
}

// Stands for a space: a blank pattern, or any White_Space character.
bool is_space_like(char32_t c) { return is_unicode_whitespace(c) || c == kBraillePatternBlank; }

// A joiner is kept only where a script or an emoji sequence needs it: inside an emoji ZWJ
// sequence, after a virama before a letter of its script (Indic conjuncts and half forms), and
// between two letters of a joining script that would otherwise join or not (Persian, Arabic...).
bool joiner_in_place(const std::vector<char32_t>& chars, std::size_t at) {
  if (at == 0 || at + 1 >= chars.size()) return false;
  const char32_t before = chars[at - 1];
  const char32_t after = chars[at + 1];
  if (chars[at] == kZeroWidthJoiner && has(emoji_element_before(chars, at), UCHAR_EXTENDED_PICTOGRAPHIC) &&
      has(after, UCHAR_EXTENDED_PICTOGRAPHIC))
    return true;
  if (u_getCombiningClass(static_cast<UChar32>(before)) == kViramaClass && u_isalpha(static_cast<UChar32>(after)) &&
      same_script(before, after))
    return true;
  return joins_forward(before) && joins_backward(after) && same_script(before, after);
}

// A variation selector is kept where it picks how the character before it is drawn: text or
// emoji presentation of an emoji (a keycap digit only with its keycap), a form of an ideograph,
// the form of a Mongolian letter.
bool selector_in_place(const std::vector<char32_t>& chars, std::size_t at) {
  if (at == 0) return false;
  const char32_t c = chars[at];
  const char32_t before = chars[at - 1];
  if (c == kTextPresentation || c == kEmojiPresentation) {
    if (before < 0x80)
      return has(before, UCHAR_EMOJI) && at + 1 < chars.size() && chars[at + 1] == kCombiningKeycap;
    return has(before, UCHAR_EMOJI);
  }
  const bool selector = (c >= 0xFE00 && c <= 0xFE0D) || (c >= 0xE0100 && c <= 0xE01EF);
  if (selector) return has(before, UCHAR_IDEOGRAPHIC);
  const bool mongolian_selector = (c >= 0x180B && c <= 0x180D) || c == 0x180F;
  UErrorCode error = U_ZERO_ERROR;
  return mongolian_selector && u_isalpha(static_cast<UChar32>(before)) &&
         uscript_getScript(static_cast<UChar32>(before), &error) == USCRIPT_MONGOLIAN && U_SUCCESS(error);
}

bool is_variation_selector(char32_t c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D) ||
         c == 0x180F;
}

// A selector that is part of the only spelling of its emoji: in a keycap ("1️⃣") or inside a
// recommended ZWJ sequence ("🏳️‍🌈"). Everywhere else the character reads the same without it
// (a heart, an ideograph, a Mongolian letter), so it is dropped and the two spellings are one name.
bool selector_needed(const std::vector<char32_t>& chars, std::size_t at, const std::vector<bool>& sequence) {
  if (sequence[at]) return true;
  return at + 1 < chars.size() && chars[at + 1] == kCombiningKeycap;
}

// A combining mark proper (not a selector or another default-ignorable that happens to combine).
bool is_combining_mark(char32_t c) {
  if (c < 0x80 || has(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  const auto type = category(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// A mark with nothing to sit on (at the start, or after a space), or the same mark twice on one
// character ("é" with a second acute): each reads as the name without it, a twin stored apart.
bool has_stray_mark(const std::vector<char32_t>& chars) {
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (is_combining_mark(chars[i]) && (i == 0 || is_space_like(chars[i - 1]))) return true;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return false;
  std::vector<char32_t> marks;  // the marks on the current character, decomposed
  for (char32_t c : chars) {
    UChar units[32];
    status = U_ZERO_ERROR;
    const std::int32_t length = unorm2_getDecomposition(nfd, static_cast<UChar32>(c), units, 32, &status);
    std::vector<char32_t> parts;
    if (length < 0 || U_FAILURE(status)) {
      parts.push_back(c);
    } else {
      for (std::int32_t i = 0; i < length;) {
        UChar32 part;
        U16_NEXT(units, i, length, part);
        parts.push_back(static_cast<char32_t>(part));
      }
    }
    for (char32_t part : parts) {
      if (!is_combining_mark(part)) {
        marks.clear();
        continue;
      }
      if (std::find(marks.begin(), marks.end(), part) != marks.end()) return true;
      marks.push_back(part);
    }
  }
  return false;
}

// Something a reader sees: not a space, a mark standing alone or a blank pattern.
bool shows_something(char32_t c) {
  if (is_unicode_whitespace(c) || c == kBraillePatternBlank) return false;
  const auto type = category(c);
  return type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_FORMAT_CHAR;
}

// The text with every wide or narrow form written as its plain one ("＿" as "_", "ｇ" as "g", a
// half-width katakana as the full one), composed again: the two read as one character.
std::string fold_widths(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return text;
  std::string out;
  out.reserve(text.size());
  bool folded = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Unit unit = decode_utf8_at(text, pos);
    const auto type = u_getIntPropertyValue(static_cast<UChar32>(unit.code_point), UCHAR_DECOMPOSITION_TYPE);
    UChar units[8];
    std::int32_t length = -1;
    if (unit.valid && (type == U_DT_WIDE || type == U_DT_NARROW)) {
      status = U_ZERO_ERROR;
      length = unorm2_getDecomposition(nfkc, static_cast<UChar32>(unit.code_point), units, 8, &status);
      if (U_FAILURE(status)) length = -1;
    }
    if (length <= 0) {
      out.append(text, pos, unit.length == 0 ? 1 : unit.length);
    } else {
      for (std::int32_t i = 0; i < length;) {
        UChar32 part;
        U16_NEXT(units, i, length, part);
        append_utf8(out, static_cast<char32_t>(part));
      }
      folded = true;
    }
    pos += unit.length == 0 ? 1 : unit.length;
  }
  return folded ? nfc(out) : out;
}

}  // namespace

Expected<std::string, GivenNameFault> normalise_given_name(std::string_view given, std::size_t max_characters,
                                                           SpaceRuns runs) {
  // Ill-formed UTF-8 comes out of the normalisation as U+FFFD, a visible character.
  const std::string normal = fold_widths(nfc(trim_unicode_whitespace(given)));
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < normal.size();) {
    const Utf8Unit unit = decode_utf8_at(normal, pos);
    chars.push_back(unit.code_point);
    pos += unit.length;
    // The length is judged first, before a long text is looked at any further.
    if (chars.size() > max_characters) return std::unexpected(GivenNameFault::TooLong);
  }
  for (char32_t c : chars)
    if (is_control_or_separator(c)) return std::unexpected(GivenNameFault::Control);
  bool seen = chars.empty();
  std::vector<bool> sequence;
  std::vector<bool> stray = stray_emoji_joiners(chars, sequence);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    seen = seen || shows_something(c);
    if (!is_unseen(c) || stray[i]) continue;
    const bool joiner = c == kZeroWidthJoiner || c == kZeroWidthNonJoiner;
    if (joiner ? !joiner_in_place(chars, i) : !selector_in_place(chars, i))
      return std::unexpected(GivenNameFault::Invisible);
  }
  if (!seen || has_stray_mark(chars)) return std::unexpected(GivenNameFault::Invisible);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (is_variation_selector(chars[i]) && !selector_needed(chars, i, sequence)) stray[i] = true;
  // Every space is a plain space: a no-break or ideographic space or a blank pattern makes no other
  // name, and one at either end is trimmed as a space is. A run reads as one space unless the
  // caller keeps runs as they were typed.
  std::string name;
  name.reserve(normal.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (stray[i]) continue;
    if (!is_space_like(chars[i])) {
      append_utf8(name, chars[i]);
    } else if (!name.empty() && (runs == SpaceRuns::Kept || name.back() != ' ')) {
      name += ' ';
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

namespace {

struct CloseChecker {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// Made once and only read after, from any thread: it gives the look-alike forms.
const USpoofChecker& spoof_checker() {
  static const std::unique_ptr<USpoofChecker, CloseChecker> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, CloseChecker> made(uspoof_open(&status));
    if (U_FAILURE(status)) fatal(fmt::format("ICU confusable data unavailable: {}", u_errorName(status)));
    return made;
  }();
  return *checker;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Unit unit = decode_utf8_at(text, pos);
    chars.push_back(unit.valid ? unit.code_point : 0xFFFD);
    pos += unit.length == 0 ? 1 : unit.length;
  }
  return chars;
}

// The script a letter is written in; none (Common) for digits, punctuation, symbols and marks.
UScriptCode script_of(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  if (U_FAILURE(status) || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN) return USCRIPT_COMMON;
  return script;
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A letter of a script other than Latin whose look-alike form is Latin letters or digits, marks
// at most on them: the Cyrillic "а", "р", "у", the Greek "ο", "α", the Armenian "օ", the Arabic
// alef ("l"). The Greek "μ", "λ", "π", "Δ" read as themselves and "Σ" as a letter no Latin
// keyboard types: they pass for nothing.
bool passes_for_latin(char32_t c) {
  const UScriptCode script = script_of(c);
  if (script == USCRIPT_COMMON || script == USCRIPT_LATIN) return false;
  std::string one;
  append_utf8(one, c);
  bool letter = false;
  for (char32_t part : code_points(look_alike_form(one))) {
    if (is_ascii_alphanumeric(part)) letter = true;
    else if (!is_combining_mark(part)) return false;
  }
  return letter;
}

bool word_mixes_look_alikes(const std::vector<char32_t>& word) {
  bool latin = false;
  std::vector<UScriptCode> passing;  // the scripts with a letter here that passes for Latin
  for (char32_t c : word) {
    const UScriptCode script = script_of(c);
    if (script == USCRIPT_LATIN) latin = true;
    else if (passes_for_latin(c) && std::find(passing.begin(), passing.end(), script) == passing.end())
      passing.push_back(script);
  }
  return !passing.empty() && (latin || passing.size() > 1);
}

// A word is a run of letters and digits, with the marks on them: a space, a hyphen, a dot or any
// other punctuation or symbol ends it.
bool is_word_character(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) || is_combining_mark(c); }

}  // namespace

bool mixes_look_alike_scripts(std::string_view name) {
  std::vector<char32_t> word;
  for (char32_t c : code_points(name)) {
    if (is_word_character(c)) {
      word.push_back(c);
      continue;
    }
    if (word_mixes_look_alikes(word)) return true;
    word.clear();
  }
  return word_mixes_look_alikes(word);
}

bool reads_alike(std::string_view name, std::string_view other) {
  if (look_alike_form(name) != look_alike_form(other)) return false;
  // Where the two differ: what is left once their common start and end are set aside.
  const std::vector<char32_t> one = code_points(name), two = code_points(other);
  std::size_t start = 0;
  while (start < one.size() && start < two.size() && one[start] == two[start]) ++start;
  std::size_t end_one = one.size(), end_two = two.size();
  while (end_one > start && end_two > start && one[end_one - 1] == two[end_two - 1]) {
    --end_one;
    --end_two;
  }
  if (start == end_one && start == end_two) return true;  // the same name
  const auto outside_ascii = [](char32_t c) { return c >= 0x80; };
  return std::any_of(one.begin() + static_cast<std::ptrdiff_t>(start), one.begin() + static_cast<std::ptrdiff_t>(end_one),
                     outside_ascii) ||
         std::any_of(two.begin() + static_cast<std::ptrdiff_t>(start), two.begin() + static_cast<std::ptrdiff_t>(end_two),
                     outside_ascii);
}

std::string look_alike_form(std::string_view name) {
  const USpoofChecker* checker = &spoof_checker();
  const std::string text(name);
  std::string skeleton(text.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<std::int32_t>(text.size()),
                                               skeleton.data(), static_cast<std::int32_t>(skeleton.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    skeleton.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    length = uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<std::int32_t>(text.size()),
                                    skeleton.data(), static_cast<std::int32_t>(skeleton.size()), &status);
  }
  // Ill-formed UTF-8 has no skeleton: it is compared as it is.
  if (U_FAILURE(status)) return text;
  skeleton.resize(static_cast<std::size_t>(length));
  return skeleton;
}

std::string shown_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Unit unit = decode_utf8_at(text, pos);
    const char32_t c = unit.code_point;
    if (!unit.valid) out += "\uFFFD";
    else if (is_control_or_separator(c) || is_unseen(c) || c == '\\')
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else out.append(text, pos, unit.length);
    pos += unit.length;
  }
  return out;
}

}  // namespace velmoria::text
