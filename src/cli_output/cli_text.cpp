#include "cli_output/cli_text.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <vector>

#include "core/error.h"
#include "core/text/redact.h"
#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::cli_output {
namespace {

// RE2's \w is ASCII only; people's names and addresses are not.
#define VELMORIA_WORD R"(\p{L}\p{N}_)"

constexpr std::string_view kHomePattern = R"((?:/Users/|/home/|[A-Za-z]:\\Users\\)[^/\\\s]+)";
// The "@" also as a JSON or percent escape or an HTML entity: a provider's body quoted raw keeps
// an address as "ada\u0040example.com".
constexpr std::string_view kEmailPattern =
    "[" VELMORIA_WORD ".+-]+(?:@|\\\\{1,2}[uU]0040|%40|&#0*64;|&#[xX]0*40;)[" VELMORIA_WORD
    "-]+(?:\\.[" VELMORIA_WORD "-]+)+";
// Anthropic API keys, then the start of a JSON Web Token, then any long run; the branches are
// tried in this order (RE2 is leftmost-first).
constexpr std::string_view kAnthropicKeyPrefix = "sk-ant-";
constexpr std::string_view kTokenPattern =
    "sk-ant-[" VELMORIA_WORD "-]+|eyJ[" VELMORIA_WORD ".-]*|[" VELMORIA_WORD "+=-]{32,}";

#undef VELMORIA_WORD

struct Masks {
  RE2 home, email, token;
  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    // The token pattern repeats a large Unicode class 32 times; on the default budget its DFA
    // runs out of memory on long output and every search falls back to scanning the rest of the
    // text, so a few MiB of program output took a minute to mask.
    o.set_max_mem(int64_t{32} << 20);
    return o;
  }
  Masks()
      : home(re2::StringPiece(kHomePattern.data(), kHomePattern.size()), options()),
        email(re2::StringPiece(kEmailPattern.data(), kEmailPattern.size()), options()),
        token(re2::StringPiece(kTokenPattern.data(), kTokenPattern.size()), options()) {
    if (!home.ok() || !email.ok() || !token.ok()) fatal("cli output masks do not compile");
  }
};

// Compiled on first use, once per process (a function-local static is thread-safe).
const Masks& masks() {
  static const Masks compiled;
  return compiled;
}

bool is_separator(char32_t c) {
  return text::is_unicode_whitespace(c) || c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// What shows nothing or reorders what is read around it: the soft hyphen, the Arabic letter mark,
// the Mongolian vowel separator, zero-width spaces and joiners, direction marks, embeddings,
// overrides and isolates, word joiners and invisible operators, the byte order mark, interlinear
// annotation marks and tag characters. An excerpt of a program's or provider's words may quote a
// file name built to read backwards ("file \u202egpj.exe"): nobody sees these, so none is kept.
bool is_hidden(char32_t c) {
  return c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property); }

UScriptCode script_of(char32_t c) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
  return U_SUCCESS(error) ? script : USCRIPT_INVALID_CODE;
}

bool letters_of_one_script(char32_t a, char32_t b) {
  const UScriptCode script = script_of(a);
  return script == script_of(b) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED &&
         script != USCRIPT_INVALID_CODE;
}

int joining(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE); }

constexpr char32_t kNonJoiner = 0x200C, kJoiner = 0x200D, kEmojiStyle = 0xFE0F, kBlackFlag = 0x1F3F4,
                   kCancelTag = 0xE007F;

// A joiner or non-joiner is part of what is written where a script or an emoji needs it: a
// joiner between two pictographs (a family, a profession), either after a virama before a
// letter of its script, or between two letters of a joining script (Persian, Arabic...).
bool joiner_needed(const std::vector<char32_t>& chars, std::size_t at) {
  if (at == 0 || at + 1 >= chars.size()) return false;
  std::size_t before = at - 1;
  while (before > 0 && (chars[before] == kEmojiStyle || has(chars[before], UCHAR_EMOJI_MODIFIER))) --before;
  const char32_t left = chars[before], right = chars[at + 1];
  if (chars[at] == kJoiner && has(left, UCHAR_EXTENDED_PICTOGRAPHIC) && has(right, UCHAR_EXTENDED_PICTOGRAPHIC))
    return true;
  const char32_t previous = chars[at - 1];
  if (u_getCombiningClass(static_cast<UChar32>(previous)) == 9 && u_isalpha(static_cast<UChar32>(right)) &&
      letters_of_one_script(previous, right))
    return true;
  const int ahead = joining(previous), behind = joining(right);
  return (ahead == U_JT_DUAL_JOINING || ahead == U_JT_LEFT_JOINING || ahead == U_JT_JOIN_CAUSING) &&
         (behind == U_JT_DUAL_JOINING || behind == U_JT_RIGHT_JOINING || behind == U_JT_JOIN_CAUSING) &&
         letters_of_one_script(previous, right);
}

// The end of the tags that make a subdivision's flag (the black flag, two to six lower-case
// letters or digits as tags, the cancel tag) starting at `at`, or `at` when there is none: any
// other run of tags is text hidden from the reader.
std::size_t flag_tags_end(const std::vector<char32_t>& chars, std::size_t at) {
  if (at == 0 || chars[at - 1] != kBlackFlag) return at;
  std::size_t end = at;
  while (end < chars.size() && end - at < 7 &&
         ((chars[end] >= 0xE0061 && chars[end] <= 0xE007A) || (chars[end] >= 0xE0030 && chars[end] <= 0xE0039)))
    ++end;
  const std::size_t letters = end - at;
  if (letters < 2 || letters > 6 || end == chars.size() || chars[end] != kCancelTag) return at;
  return end + 1;
}

// Runs of white space and control characters become one space, none at either end, and hidden
// characters are dropped (a joiner stays where what is written needs it).
std::string collapse_whitespace(std::string_view text) {
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Unit unit = text::decode_utf8_at(text, pos);
    chars.push_back(unit.valid ? unit.code_point : U'\uFFFD');
    pos += unit.length;
  }
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (is_separator(c)) {
      pending_space = !out.empty();
      continue;
    }
    std::size_t kept_until = i + 1;
    if (c >= 0xE0000 && c <= 0xE007F) {
      kept_until = flag_tags_end(chars, i);
      if (kept_until == i) continue;
    } else if (is_hidden(c) && !((c == kJoiner || c == kNonJoiner) && joiner_needed(chars, i))) {
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    for (; i < kept_until; ++i) text::append_utf8(out, chars[i]);
    --i;
  }
  return out;
}

std::string replace_all(const RE2& re, std::string text, std::string_view with) {
  RE2::GlobalReplace(&text, re, re2::StringPiece(with.data(), with.size()));
  return text;
}

bool has_ascii_digit(std::string_view text) {
  return text.find_first_of("0123456789") != std::string_view::npos;
}

// Token-shaped runs become "<token>" when they look like a credential: a key prefix, a token
// start, or a digit somewhere; long plain words stay.
std::string mask_tokens(const RE2& re, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece match;
  std::size_t copied = 0;
  while (!rest.empty() &&
         re.Match(re2::StringPiece(text.data(), text.size()), static_cast<std::size_t>(rest.data() - text.data()),
                  text.size(), RE2::UNANCHORED, &match, 1)) {
    std::size_t start = static_cast<std::size_t>(match.data() - text.data());
    std::string_view found(match.data(), match.size());
    out.append(text.substr(copied, start - copied));
    if (found.starts_with(kAnthropicKeyPrefix) || found.starts_with("eyJ") || has_ascii_digit(found))
      out += "<token>";
    else
      out.append(found);
    copied = start + found.size();
    // Every branch needs at least one character, so a match is never empty and this advances.
    rest = re2::StringPiece(text.data() + copied, text.size() - copied);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string sanitize_cli_text(std::string_view text) {
  const Masks& m = masks();
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return std::string(text::kUnredactable);
  // Read first with its lines as they came: a value's syntax (a continued line, a block under its
  // name, a line of words) ends with its line, and collapsed the line's end is gone.
  std::string collapsed = collapse_whitespace(redactor->redact_returned(text));
  collapsed = replace_all(m.home, std::move(collapsed), "~");
  collapsed = replace_all(m.email, std::move(collapsed), "<email>");
  // Then the table the log and the audit rows use, read as what a program sent back: whatever
  // credential shape it knows is gone from an excerpt, also a key cut short or base64-encoded.
  std::string masked = redactor->redact_returned(mask_tokens(m.token, collapsed));
  // A mask may have taken what a joiner stood beside: it is judged again where it now stands.
  constexpr std::string_view kNonJoinerBytes = "\u200c", kJoinerBytes = "\u200d";
  if (masked.find(kNonJoinerBytes) != std::string::npos || masked.find(kJoinerBytes) != std::string::npos)
    masked = collapse_whitespace(masked);
  return masked;
}

std::string clamp_to_bytes(std::string text) {
  if (!text::is_valid_utf8(text)) text = text::repair_utf8(text);
  // Program output is often JSON: an escape in it is one character, never cut in two.
  return text::cut_bytes_marked(text, kExcerptLimitBytes, "\u2026", {.backslash = true});
}

}  // namespace velmoria::cli_output
