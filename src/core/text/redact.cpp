#include "core/text/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/text/unicode_text.h"

namespace velmoria::text {

namespace {

// Unicode White_Space, for use inside a character class: RE2's \s is ASCII only.
#define WS R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define S "[" WS "]"
// A secret-looking name: letters, digits, _ . - ending in one of the five words.
#define NAME R"([A-Za-z0-9_.-]*(?:key|token|secret|password|passwd))"
// What may stand before a token: the start, a non-alphanumeric character, or a percent-encoded byte.
#define LEAD R"((^|[^A-Za-z0-9]|%[0-9A-Fa-f]{2}))"

struct RuleText {
  const char* pattern;
  const char* rewrite;  // RE2 rewrite: \1 is group 1, \\ a backslash
  // Every match contains at least one of these texts, so a line without any of them skips the
  // rule. Case-insensitive rules list them in lower case and are checked against the line folded
  // as the rule's matching folds it (see folded_lower: U+212A counts as k, U+017F as s).
  bool case_insensitive;
  std::array<std::string_view, 20> needles;  // unused places stay empty
};

constexpr RuleText kRules[] = {
    // 1. Private-key blocks, to their end boundary or to the end of the text.
    {R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?(?:-----END [A-Z ]*PRIVATE KEY-----|$))", "[redacted]", false,
     {"-----BEGIN "}},
    // 2. Credential headers: the rest of the line.
    {R"((?i)\b((?:proxy-)?authorization|x-api-key|api-key|set-cookie|cookie)("?)" S "*[:=]" S R"(*)[^\r\n]+)",
     R"(\1\2[redacted])", true, {"authorization", "api-key", "cookie"}},
    // 3. Bearer values with a digit, or at least 16 characters long.
    {"(?i)" LEAD "(bearer(?:%20|" S "*:" S "*|" S R"(+))(?:[A-Za-z0-9._~+/-]*[0-9][A-Za-z0-9._~+/-]*|[A-Za-z0-9._~+/-]{16,})=*)",
     R"(\1\2[redacted])", true, {"bearer"}},
    // 4. Passwords in URLs.
    {"(://[^/" WS ":@]+:)[^/" WS "@]+@", R"(\1[redacted]@)", false, {"://"}},
    // 5. Token shapes their issuers publish.
    {LEAD "(?:"
          R"(eyJ[A-Za-z0-9_-]{8,}(?:\.[A-Za-z0-9_-]*)*)"
          // A known prefix is a credential at any length: a provider that echoes a key cut short
          // or a short test key still hands out its start. "sk-" alone needs six more characters,
          // so that "sk-short" and a locale such as "sk-SK" stay.
          R"(|sk-ant-[A-Za-z0-9_-]+)"
          R"(|sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]+)"
          R"(|sk-[A-Za-z0-9_-]{6,})"
          R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9_]{8,})"
          R"(|gh[pousr]_[A-Za-z0-9]{4,})"
          R"(|github_pat_[A-Za-z0-9_]+)"
          R"(|(?:AKIA|ASIA)[A-Z0-9]{16}\b)"
          R"(|nvapi-[A-Za-z0-9_-]+)"
          R"(|AIza[0-9A-Za-z_-]+)"
          R"(|ya29\.[0-9A-Za-z_.-]+)"
          R"(|xox[aboprse]-[0-9A-Za-z-]+)"
          R"(|glpat-[0-9A-Za-z_-]+)"
          R"(|lin_api_[A-Za-z0-9]{20,})"
          R"(|hf_[A-Za-z0-9]{30,}))",
     R"(\1[redacted])", false,
     {"eyJ", "sk-", "sk_", "rk_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_", "AKIA", "ASIA", "nvapi-",
      "AIza", "ya29.", "xox", "glpat-", "lin_api_", "hf_"}},
    // 6. Quoted secret assignments, also as a constructor argument.
    {R"((?i)\b()" NAME R"("?)" S "*[:=]" S R"(*(?:[A-Za-z_][A-Za-z0-9_]*\()?")(?:[^"\\]|\\.)*")", R"(\1[redacted]")",
     true, {"key", "token", "secret", "passw"}},
    // 7. The same inside a string, where quotes arrive escaped.
    {"(?i)(" NAME R"(\\")" S "*:" S R"(*\\")(?:[^"\\]|\\[^"])*\\")", R"(\1[redacted]\\")", true,
     {"key", "token", "secret", "passw"}},
    // 8. Plain assignments: query strings, environment lines.
    {R"((?i)\b()" NAME ")(" S "*=" S R"(*)(["']?)[^)" WS R"(&;,"']+)", R"(\1\2\3[redacted])", true,
     {"key", "token", "secret", "passw"}},
};

#undef WS
#undef S
#undef NAME
#undef LEAD

// A rule with no needle would never run, and a case-insensitive needle with a capital could never
// be found in the folded line: either would let a secret through without a word.
constexpr bool needles_can_match(const RuleText& rule) {
  if (rule.needles[0].empty()) return false;
  for (std::size_t n = 0; n < rule.needles.size(); ++n)
    for (std::size_t i = 0; i < rule.needles[n].size(); ++i)
      if (rule.case_insensitive && rule.needles[n][i] >= 'A' && rule.needles[n][i] <= 'Z') return false;
  return true;
}
static_assert(std::ranges::all_of(kRules, needles_can_match), "every redaction rule needs a needle it can find");

}  // namespace

namespace {

// The byte values a text holds. A needle with a byte the text lacks cannot be in it, so most rules
// are passed over without a search of the text for each of their needles.
class ByteSet {
 public:
  static ByteSet of(std::string_view text) {
    ByteSet set;
    for (char c : text) set.add(static_cast<unsigned char>(c));
    return set;
  }
  void add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  bool contains(const ByteSet& other) const {
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if ((other.bits_[i] & ~bits_[i]) != 0) return false;
    return true;
  }
  // The set of the same text lower-cased in ASCII.
  ByteSet ascii_lowered() const {
    ByteSet out = *this;
    // 'A'..'Z' are bits 1..26 of the second word; 'a'..'z' bits 33..58 of the same word.
    constexpr std::uint64_t kUpper = ((std::uint64_t{1} << 26) - 1) << 1;
    const std::uint64_t upper = out.bits_[1] & kUpper;
    out.bits_[1] = (out.bits_[1] & ~kUpper) | (upper << 32);
    return out;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

}  // namespace

struct Redactor::Rules {
  struct Needle {
    std::string_view text;
    ByteSet bytes;
  };
  // A rule is compiled by the first text that holds one of its needles: most lines hold none of
  // most rules' needles, and all of them compiled at once were most of a short script's own work.
  struct Rule {
    const RuleText* text = nullptr;
    std::string rewrite;
    std::vector<Needle> needles;
    mutable std::once_flag once;
    mutable std::unique_ptr<RE2> re;  // null until compiled, and when it failed to compile

    const RE2* compiled() const {
      std::call_once(once, [this] {
        RE2::Options options;
        options.set_log_errors(false);
        options.set_max_mem(64 << 20);
        auto made = std::make_unique<RE2>(text->pattern, options);
        if (made->ok()) re = std::move(made);
      });
      return re.get();
    }
  };
  std::array<Rule, std::size(kRules)> rules;
};

Redactor::Redactor(std::unique_ptr<Rules> rules) : rules_(std::move(rules)) {}
Redactor::~Redactor() = default;

const Redactor* Redactor::shared() {
  static const Redactor* table = [] {
    auto rules = std::make_unique<Rules>();
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
      auto& rule = rules->rules[i];
      rule.text = &kRules[i];
      rule.rewrite = kRules[i].rewrite;
      for (std::string_view needle : kRules[i].needles)
        if (!needle.empty()) rule.needles.push_back({needle, ByteSet::of(needle)});
    }
    return new Redactor(std::move(rules));
  }();
  return table;
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text as a case-insensitive rule's needles are checked against: lower-cased in ASCII, and the
// letters beyond ASCII that the rules' matching folds onto an ASCII letter (Unicode's simple case
// folding: KELVIN SIGN to k, LONG S to s; the Turkic dotted and dotless I to i besides, which it
// does not fold, for safety) written as that letter. A needle absent from it cannot be matched.
std::string folded_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\u212A")) {
      out += 'k';
      i += 3;
    } else if (rest.starts_with("\u017F")) {
      out += 's';
      i += 2;
    } else if (rest.starts_with("\u0130") || rest.starts_with("\u0131")) {
      out += 'i';
      i += 2;
    } else {
      const char c = text[i++];
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

// The text as the rules' needles are checked against: its bytes, and for the case-insensitive
// rules its folded lower-case copy, made only once such a rule has a needle whose bytes are all
// there (beyond ASCII, at once: folding adds letters the bytes lack).
class NeedleView {
 public:
  explicit NeedleView(const std::string& text) : text_(text) { changed(); }

  // The text changed under the view (a rule replaced something).
  void changed() {
    bytes_ = ByteSet::of(text_);
    lower_.reset();
    if (is_ascii(text_)) {
      lower_bytes_ = bytes_.ascii_lowered();
    } else {
      lower_ = folded_lower(text_);
      lower_bytes_ = ByteSet::of(*lower_);
    }
  }

  bool contains_any(const std::vector<Redactor::Rules::Needle>& needles, bool case_insensitive) {
    const ByteSet& present = case_insensitive ? lower_bytes_ : bytes_;
    for (const auto& needle : needles) {
      if (!present.contains(needle.bytes)) continue;
      if (case_insensitive && !lower_) lower_ = folded_lower(text_);
      std::string_view haystack = case_insensitive ? std::string_view(*lower_) : std::string_view(text_);
      if (haystack.find(needle.text) != haystack.npos) return true;
    }
    return false;
  }

 private:
  const std::string& text_;
  ByteSet bytes_;
  ByteSet lower_bytes_;
  std::optional<std::string> lower_;
};

}  // namespace

namespace {

enum class CharClass { lower, upper, digit, other };

CharClass class_of(char c) {
  if (c >= 'a' && c <= 'z') return CharClass::lower;
  if (c >= 'A' && c <= 'Z') return CharClass::upper;
  if (c >= '0' && c <= '9') return CharClass::digit;
  return CharClass::other;
}

bool is_base64_char(char c) { return class_of(c) != CharClass::other || c == '+' || c == '/'; }

struct PieceReading {
  std::size_t pairs = 0;    // steps from one letter or digit to the next
  std::size_t changes = 0;  // steps where the kind of character changes, a word's own capital aside
  bool lower = false, upper = false, digit = false;
};

// One piece of a run (between "/" and "+"). The step from a capital to the small letter after it
// ("P" to "r" in "MyProjects") opens a word and is not counted as a change.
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
    const bool capital_opening = before == CharClass::upper && here == CharClass::lower &&
                                 (i == 1 || class_of(piece[i - 2]) != CharClass::upper);
    if (before != here && !capital_opening) ++reading.changes;
  }
  return reading;
}

// Whether a run of base64 characters reads as a secret's encoding rather than a path or words.
// It must hold "/" or "+"; each piece between them is read on its own, and a piece reads as
// random when the kind of character (lower, upper, digit) changes at least once in four steps:
// a random base64 text changes about every other step, a word or a CamelCase name about once a
// word. The run is a secret when its random pieces hold at least 16 characters, both cases and
// a digit between them. Pieces are judged apart so that the words of a path beside one short
// random name (a temporary folder's "F9sZ0k") keep it, and so that a secret's own low-entropy
// stretch or capitals glued before it cannot dilute the rest.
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
    if (reading.changes * 4 < reading.pairs) continue;
    random_chars += piece.size();
    lower = lower || reading.lower;
    upper = upper || reading.upper;
    digit = digit || reading.digit;
  }
  return lower && upper && digit && random_chars >= kRandomShortest;
}

// Runs of at least 20 base64 characters (with their padding) that read as an encoded secret
// become "[redacted]": an AWS secret key, a signature, a key pair's private half.
std::string mask_encoded_secrets(std::string text) {
  constexpr std::size_t kShortest = 20;
  if (text.find_first_of("/+") == std::string::npos) return text;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_base64_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_base64_char(text[end])) ++end;
    std::size_t padded = end;
    while (padded < text.size() && padded - end < 2 && text[padded] == '=') ++padded;
    if (end - i >= kShortest && reads_as_encoded_secret(std::string_view(text).substr(i, end - i))) {
      out.append(text, copied, i - copied);
      out += kUnredactable;
      copied = padded;
    }
    i = padded > i ? padded : i + 1;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace

std::string Redactor::redact(std::string_view text) const {
  std::string out(text);
  NeedleView view(out);
  for (const auto& rule : rules_->rules) {
    if (!view.contains_any(rule.needles, rule.text->case_insensitive)) continue;
    const RE2* re = rule.compiled();
    // A rule that cannot run keeps nothing of the text rather than all of it.
    if (!re) return std::string(kUnredactable);
    if (RE2::GlobalReplace(&out, *re, rule.rewrite) > 0) view.changed();
  }
  return mask_encoded_secrets(std::move(out));
}

}  // namespace velmoria::text
