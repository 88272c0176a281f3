#include "core/text/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::text {

namespace {

// Unicode White_Space, for use inside a character class: RE2's \s is ASCII only.
#define WS R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define S "[" WS "]"
// A secret-looking name: letters, digits, _ . - ending in one of the five words.
#define NAME R"([A-Za-z0-9_.-]*(?:key|token|secret|password|passwd))"
// What may stand before a token: the start, a non-alphanumeric character, or a percent-encoded byte.
#define LEAD R"((^|[^A-Za-z0-9]|%[0-9A-Fa-f]{2}))"

// Which texts a rule reads: every text, the member's data and our own words only, or only what a
// provider or a program sent back.
enum class Reach { every, kept, returned };

struct RuleText {
  const char* pattern;
  // The groups that hold the secret, the first that took part in a match standing for it (0 is
  // the whole match); the text around it (a header's name, a string's quotes) stays.
  std::array<int, 2> secret;
  // Every match contains at least one of these texts, so a line without any of them skips the
  // rule. Case-insensitive rules list them in lower case and are checked against the line folded
  // as the rule's matching folds it (see folded_lower: U+212A counts as k, U+017F as s).
  bool case_insensitive;
  std::array<std::string_view, 28> needles;  // unused places stay empty
  Reach reach = Reach::every;
  // A generic secret-key shape whose characters read as words is a name, not a key.
  bool words_stay = false;
  // A secret shorter than this stays (a version such as "v2" after "api_key:").
  std::size_t shortest = 0;
};

constexpr RuleText kRules[] = {
    // 1. Private-key blocks, to their end boundary or to the end of the text.
    {R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?(?:-----END [A-Z ]*PRIVATE KEY-----|$))", {0, 0}, false,
     {"-----BEGIN "}},
    // 2. Credential headers: the rest of the line. The name may stand in either quote.
    {R"((?i)\b((?:proxy-)?authorization|x-api-key|api-key|set-cookie|cookie)(["']?)" S "*[:=]" S R"(*)([^\r\n]+))",
     {3, 3}, true, {"authorization", "api-key", "cookie"}},
    // 3. Bearer values with a digit, or at least 16 characters long.
    {"(?i)" LEAD "(bearer(?:%20|" S "*:" S "*|" S R"(+))((?:[A-Za-z0-9._~+/-]*[0-9][A-Za-z0-9._~+/-]*|[A-Za-z0-9._~+/-]{16,})=*))",
     {3, 3}, true, {"bearer"}},
    // 4. Passwords in URLs.
    {"(://[^/" WS ":@]+:)([^/" WS "@]+)@", {2, 2}, false, {"://"}},
    // 5. Token shapes their issuers publish.
    {LEAD "("
          R"(eyJ[A-Za-z0-9_-]{8,}(?:\.[A-Za-z0-9_-]*)*)"
          // A prefix no word or name begins with is a credential at any length: a provider that
          // echoes a key cut short or a short test key still hands out its start.
          R"(|sk-ant-[A-Za-z0-9_-]+)"
          R"(|sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]+)"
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
          R"(|hf_[A-Za-z0-9]{30,})"
          // The connectors' own: a documents workspace's integration tokens (both generations),
          // a CRM's private-app token, a Google OAuth client secret, a package registry's token,
          // a webhook signing secret.
          R"(|ntn_[A-Za-z0-9]{8,})"
          R"(|secret_[A-Za-z0-9]{32,})"
          R"(|pat-[a-z]{2}[0-9]-[0-9A-Fa-f]{8}-[0-9A-Fa-f-]+)"
          R"(|GOCSPX-[A-Za-z0-9_-]{8,})"
          R"(|npm_[A-Za-z0-9]{30,})"
          R"(|whsec_[A-Za-z0-9+/]{16,}=*))",
     {2, 2}, false,
     {"eyJ", "sk-ant-", "sk-proj-", "sk-svcacct-", "sk-admin-", "sk_", "rk_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_",
      "github_pat_", "AKIA", "ASIA", "nvapi-", "AIza", "ya29.", "xox", "glpat-", "lin_api_", "hf_", "ntn_", "secret_", "pat-", "GOCSPX-", "npm_", "whsec_"}},
    // The generic secret-key prefix: in the member's data from sixteen characters, and a file
    // name such as "sk-learn-cheatsheet" stays; in what was sent back from six ("sk-short" and a
    // locale such as "sk-SK" stay).
    {LEAD R"((sk-[A-Za-z0-9_-]{16,}))", {2, 2}, false, {"sk-"}, Reach::kept, true},
    {LEAD R"((sk-[A-Za-z0-9_-]{6,}))", {2, 2}, false, {"sk-"}, Reach::returned},
    // 6. Quoted secret assignments, also as a constructor argument, in either quote.
    {R"((?i)\b()" NAME R"(["']?)" S "*[:=]" S R"re(*(?:[A-Za-z_][A-Za-z0-9_]*\()?)(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'))re",
     {2, 3}, true, {"key", "token", "secret", "passw"}},
    // 7. The same inside a string, where quotes arrive escaped.
    {"(?i)(" NAME R"(\\")" S "*:" S R"(*\\")((?:[^"\\]|\\[^"])*)\\")", {2, 2}, true,
     {"key", "token", "secret", "passw"}},
    // 8. Plain assignments: query strings, environment lines.
    {R"((?i)\b()" NAME ")(" S "*=" S R"(*)(["']?)([^)" WS R"(&;,"']+))", {4, 4}, true,
     {"key", "token", "secret", "passw"}},
    // What was sent back may name a secret with a colon and no quotes ("api_key: Zq9v…"): a value
    // of letters and digits both.
    {R"((?i)\b)" NAME R"(["']?)" S "*:" S R"(*((?:[A-Za-z0-9_./+-]*[0-9][A-Za-z0-9_./+-]*[A-Za-z][A-Za-z0-9_./+-]*|[A-Za-z0-9_./+-]*[A-Za-z][A-Za-z0-9_./+-]*[0-9][A-Za-z0-9_./+-]*)=*))",
     {1, 1}, true, {"key", "token", "secret", "passw"}, Reach::returned, false, 8},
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

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A text under the rules, and, when it is a decoded copy, where each of its bytes came from in
// the text the member sees (begin and end of the spelling it was decoded from).
struct Tracked {
  std::string text;
  std::vector<Span> origin;  // empty: the text is its own origin
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `at`, or none.
std::optional<char32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<char32_t>(digit);
  }
  return value;
}

// "\u" after any run of backslashes (an escape escaped again in a body inside a body), its four
// hex digits, and a low surrogate's escape after a high one: the code point and the end.
std::optional<std::pair<char32_t, std::size_t>> json_escape_at(std::string_view text, std::size_t at) {
  std::size_t u = at;
  while (u < text.size() && text[u] == '\\') ++u;
  if (u == at || u >= text.size() || text[u] != 'u') return std::nullopt;
  auto unit = hex4(text, u + 1);
  if (!unit) return std::nullopt;
  std::size_t end = u + 5;
  if (*unit >= 0xDC00 && *unit <= 0xDFFF) return std::nullopt;
  if (*unit >= 0xD800 && *unit <= 0xDBFF) {
    auto low = json_escape_at(text, end);
    if (!low || low->first < 0xDC00 || low->first > 0xDFFF) return std::nullopt;
    return std::pair{0x10000 + ((*unit - 0xD800) << 10) + (low->first - 0xDC00), low->second};
  }
  return std::pair{*unit, end};
}

// The named entities a page spells punctuation and quotes with, and the code point each stands for.
constexpr std::pair<std::string_view, char32_t> kEntities[] = {
    {"amp", '&'},     {"lt", '<'},      {"gt", '>'},      {"quot", '"'},   {"apos", '\''},  {"nbsp", 0xA0},
    {"colon", ':'},   {"equals", '='},  {"sol", '/'},     {"lowbar", '_'}, {"hyphen", '-'}, {"dash", 0x2010},
    {"period", '.'},  {"plus", '+'},    {"percnt", '%'},  {"semi", ';'},   {"comma", ','},  {"num", '#'},
    {"lbrace", '{'},  {"rbrace", '}'},  {"bsol", '\\'},   {"grave", '`'},  {"excl", '!'},   {"quest", '?'},
};

// "&name;", "&#NNN;" or "&#xHH;" at `at`: the code point and the end.
std::optional<std::pair<char32_t, std::size_t>> entity_at(std::string_view text, std::size_t at) {
  constexpr std::size_t kLongest = 10;
  const std::size_t semi = text.find(';', at + 1);
  if (semi == std::string_view::npos || semi - at > kLongest || semi == at + 1) return std::nullopt;
  const std::string_view name = text.substr(at + 1, semi - at - 1);
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t value = 0;
    for (char c : digits) {
      const int digit = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (digit < 0) return std::nullopt;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      if (value > 0x10FFFF) return std::nullopt;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair{value, semi + 1};
  }
  for (const auto& [entity, code_point] : kEntities)
    if (entity == name) return std::pair{code_point, semi + 1};
  return std::nullopt;
}

// The compatibility form of one character (a full-width colon is a colon, a full-width letter
// the letter), or none when it has none.
std::optional<std::string> compatibility_form(char32_t code_point) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc->isInert(static_cast<UChar32>(code_point))) return std::nullopt;
  const icu::UnicodeString one(static_cast<UChar32>(code_point));
  const icu::UnicodeString normal = nfkc->normalize(one, status);
  if (U_FAILURE(status) || normal == one) return std::nullopt;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

// One level of every spelling undone, each decoded byte knowing the bytes it came from; none when
// nothing was spelt otherwise. Percent-encoded bytes beyond ASCII are decoded only as whole
// UTF-8 characters.
std::optional<Tracked> decode_once(std::string_view text) {
  Tracked out;
  out.text.reserve(text.size());
  out.origin.reserve(text.size());
  bool changed = false;
  auto emit = [&out](std::string_view bytes, Span from) {
    out.text += bytes;
    out.origin.insert(out.origin.end(), bytes.size(), from);
  };
  auto emit_code_point = [&](char32_t code_point, Span from) {
    std::string bytes;
    append_utf8(bytes, code_point);
    emit(bytes, from);
    changed = true;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      if (auto escape = json_escape_at(text, i)) {
        emit_code_point(escape->first, {i, escape->second});
        i = escape->second;
        continue;
      }
      if (i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '"' || text[i + 1] == '\'')) {
        emit(text.substr(i + 1, 1), {i, i + 2});
        changed = true;
        i += 2;
        continue;
      }
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // A run of encoded bytes, read as UTF-8.
      std::string bytes;
      std::vector<std::size_t> starts;
      for (std::size_t at = i; at + 2 < text.size() && text[at] == '%' && hex_value(text[at + 1]) >= 0 &&
                               hex_value(text[at + 2]) >= 0;
           at += 3) {
        bytes += static_cast<char>(hex_value(text[at + 1]) << 4 | hex_value(text[at + 2]));
        starts.push_back(at);
      }
      for (std::size_t b = 0; b < bytes.size();) {
        const Utf8Unit unit = decode_utf8_at(bytes, b);
        const std::size_t from = starts[b];
        const std::size_t to = starts[b + unit.length - 1] + 3;
        if (unit.valid) {
          emit(std::string_view(bytes).substr(b, unit.length), {from, to});
          changed = true;
        } else {
          for (std::size_t at = from; at < to; ++at) emit(text.substr(at, 1), {at, at + 1});
        }
        b += unit.length;
      }
      i = starts.back() + 3;
      continue;
    } else if (c == '&') {
      if (auto entity = entity_at(text, i)) {
        emit_code_point(entity->first, {i, entity->second});
        i = entity->second;
        continue;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const Utf8Unit unit = decode_utf8_at(text, i);
      std::optional<std::string> form = unit.valid ? compatibility_form(unit.code_point) : std::nullopt;
      if (form) {
        emit(*form, {i, i + unit.length});
        changed = true;
      } else {
        for (std::size_t at = i; at < i + unit.length; ++at) emit(text.substr(at, 1), {at, at + 1});
      }
      i += unit.length;
      continue;
    }
    emit(text.substr(i, 1), {i, i + 1});
    ++i;
  }
  if (!changed) return std::nullopt;
  return out;
}

// Every spelling undone, a few levels deep ("%253A", "&amp;quot;"), each byte of the plain text
// knowing the span of the given text it came from; none when nothing was spelt otherwise.
std::optional<Tracked> decode_spellings(std::string_view text) {
  constexpr int kLevels = 3;
  const bool may_be_spelt = std::any_of(text.begin(), text.end(), [](char c) {
    return c == '\\' || c == '%' || c == '&' || static_cast<unsigned char>(c) >= 0x80;
  });
  if (!may_be_spelt) return std::nullopt;
  std::optional<Tracked> plain;
  for (int level = 0; level < kLevels; ++level) {
    auto next = decode_once(plain ? std::string_view(plain->text) : text);
    if (!next) break;
    if (plain)
      for (Span& from : next->origin) from = {plain->origin[from.begin].begin, plain->origin[from.end - 1].end};
    plain = std::move(next);
  }
  return plain;
}

// Runs of at least 20 base64 characters (with their padding) that read as an encoded secret: an
// AWS secret key, a signature, a key pair's private half. Appends their spans.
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
    if (end - i >= kShortest && reads_as_encoded_secret(text.substr(i, end - i))) spans.push_back({i, padded});
    i = padded > i ? padded : i + 1;
  }
}

// Whether the characters after a generic secret-key prefix read as words ("learn-cheatsheet",
// "notes-2024"): every piece between hyphens and underscores small letters, a capitalised word,
// or digits. A key's random characters mix kinds within a piece.
bool reads_as_words(std::string_view body) {
  for (std::size_t at = 0; at <= body.size();) {
    std::size_t end = body.find_first_of("-_", at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    const bool digits = std::all_of(piece.begin(), piece.end(), [](char c) { return class_of(c) == CharClass::digit; });
    const bool word = std::all_of(piece.begin() + 1, piece.end(), [](char c) { return class_of(c) == CharClass::lower; }) &&
                      class_of(piece[0]) != CharClass::digit && class_of(piece[0]) != CharClass::other;
    if (!digits && !word) return false;
  }
  return true;
}

// Replaces the spans (in order, apart) with the mask; in a decoded copy, each mask's origin is
// the whole of what its span came from, and that is added to `found`.
void replace_spans(Tracked& in, const std::vector<Span>& spans, bool tracking, std::vector<Span>& found) {
  std::string text;
  std::vector<Span> origin;
  text.reserve(in.text.size());
  if (tracking) origin.reserve(in.origin.size());
  std::size_t copied = 0;
  for (const Span& span : spans) {
    text.append(in.text, copied, span.begin - copied);
    if (tracking) {
      origin.insert(origin.end(), in.origin.begin() + static_cast<std::ptrdiff_t>(copied),
                    in.origin.begin() + static_cast<std::ptrdiff_t>(span.begin));
      const Span from{in.origin[span.begin].begin, in.origin[span.end - 1].end};
      origin.insert(origin.end(), kUnredactable.size(), from);
      found.push_back(from);
    }
    text += kUnredactable;
    copied = span.end;
  }
  text.append(in.text, copied, std::string::npos);
  if (tracking)
    origin.insert(origin.end(), in.origin.begin() + static_cast<std::ptrdiff_t>(copied), in.origin.end());
  in.text = std::move(text);
  in.origin = std::move(origin);
}

// The spans of a rule's secrets, as a replace-all finds its matches: apart, left to right.
std::vector<Span> secret_spans(const RE2& re, const RuleText& rule, std::string_view text) {
  std::vector<Span> spans;
  constexpr int kGroups = 8;
  re2::StringPiece groups[kGroups];
  const re2::StringPiece whole(text.data(), text.size());
  for (std::size_t pos = 0; pos <= text.size();) {
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, kGroups)) break;
    const std::size_t match_begin = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t match_end = match_begin + groups[0].size();
    re2::StringPiece secret(groups[0].data(), 0);
    for (int g : rule.secret)
      if (groups[g].data() != nullptr) {
        secret = groups[g];
        break;
      }
    const std::size_t begin = static_cast<std::size_t>(secret.data() - text.data());
    bool stays = secret.empty() || secret.size() < rule.shortest;
    if (!stays && rule.words_stay) {
      const std::string_view body(secret.data(), secret.size());
      stays = reads_as_words(body.substr(body.find('-') + 1));
    }
    if (stays) {
      // Passed over: the next match may start inside this one, after its first character.
      pos = std::max(begin, match_begin) + 1;
      continue;
    }
    spans.push_back({begin, begin + secret.size()});
    pos = match_end > pos ? match_end : pos + 1;
  }
  return spans;
}

bool reaches(Reach rule, Reach text) { return rule == Reach::every || rule == text; }

// Every rule that reads texts of this reach, in order, each over the previous one's output.
// False when a rule the text needs failed to compile.
bool run_rules(const Redactor::Rules& rules, Tracked& text, Reach reach, std::vector<Span>& found) {
  const bool tracking = !text.origin.empty();
  NeedleView view(text.text);
  for (const auto& rule : rules.rules) {
    if (!reaches(rule.text->reach, reach)) continue;
    if (!view.contains_any(rule.needles, rule.text->case_insensitive)) continue;
    const RE2* re = rule.compiled();
    // A rule that cannot run keeps nothing of the text rather than all of it.
    if (!re) return false;
    const std::vector<Span> spans = secret_spans(*re, *rule.text, text.text);
    if (spans.empty()) continue;
    replace_spans(text, spans, tracking, found);
    view.changed();
  }
  if (reach == Reach::returned) {
    std::vector<Span> spans;
    find_encoded_secrets(text.text, spans);
    if (!spans.empty()) replace_spans(text, spans, tracking, found);
  }
  return true;
}

std::string redact_as(const Redactor::Rules& rules, std::string_view input, Reach reach) {
  Tracked text{std::string(input), {}};
  std::vector<Span> found;
  if (!run_rules(rules, text, reach, found)) return std::string(kUnredactable);
  // A secret in another spelling (JSON escapes, percent-encoding, HTML entities, compatibility
  // forms) is judged in its plain form, and what the member sees of it is masked.
  std::optional<Tracked> plain = decode_spellings(text.text);
  if (!plain) return std::move(text.text);
  if (!run_rules(rules, *plain, reach, found)) return std::string(kUnredactable);
  if (found.empty()) return std::move(text.text);
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const Span& span : found) {
    if (!merged.empty() && span.begin < merged.back().end) merged.back().end = std::max(merged.back().end, span.end);
    else merged.push_back(span);
  }
  std::vector<Span> unused;
  replace_spans(text, merged, false, unused);
  return std::move(text.text);
}

}  // namespace

std::string Redactor::redact(std::string_view text) const { return redact_as(*rules_, text, Reach::kept); }

std::string Redactor::redact_returned(std::string_view text) const {
  return redact_as(*rules_, text, Reach::returned);
}

}  // namespace velmoria::text
