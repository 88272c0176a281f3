#include "cli_output/cli_text.h"

#include <re2/re2.h>

#include "core/error.h"
#include "core/text/redact.h"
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

// Runs of white space and control characters become one space; none at either end.
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    text::Utf8Unit unit = text::decode_utf8_at(text, pos);
    if (is_separator(unit.code_point)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      if (unit.valid)
        out.append(text.substr(pos, unit.length));
      else
        text::append_utf8(out, U'\uFFFD');
    }
    pos += unit.length;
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
  std::string collapsed = collapse_whitespace(text);
  collapsed = replace_all(m.home, std::move(collapsed), "~");
  collapsed = replace_all(m.email, std::move(collapsed), "<email>");
  // Then the table the log and the audit rows use, read as what a program sent back: whatever
  // credential shape it knows is gone from an excerpt, also a key cut short or base64-encoded.
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return std::string(text::kUnredactable);
  return redactor->redact_returned(mask_tokens(m.token, collapsed));
}

std::string clamp_to_bytes(std::string text) {
  if (!text::is_valid_utf8(text)) text = text::repair_utf8(text);
  if (text.size() <= kExcerptLimitBytes) return text;
  constexpr std::string_view kEllipsis = "\u2026";
  std::string out(text::truncate_utf8_bytes(text, kExcerptLimitBytes - kEllipsis.size()));
  out += kEllipsis;
  return out;
}

}  // namespace velmoria::cli_output
