// validate_config and its label and target rules.
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home_kpis/kpi_config.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::home {

namespace {

// Counted in decoded characters after trimming, while the two limits below are in bytes.
constexpr std::size_t kMaxLabelChars = 80;
constexpr std::size_t kMaxIdBytes = 64;
// Checked before any parsing, so it bounds the digit strings built from a target.
constexpr std::size_t kMaxTargetBytes = 1040;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_token_char(char c) {
  return is_digit(c) || is_lower(c) || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// Lowercase ASCII letters, digits, '-' and '_', starting with a letter or digit: "revenue_2"
// passes, "Revenue" and "-revenue" do not.
bool valid_binding_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  if (!is_digit(id[0]) && !is_lower(id[0])) return false;
  for (char c : id)
    if (!is_digit(c) && !is_lower(c) && c != '-' && c != '_') return false;
  return true;
}

// Counts decoded units, not bytes, so an accented letter stored in two bytes counts once.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += text::decode_utf8_at(text, pos).length;
  return count;
}

// The text without any White_Space character.
std::string without_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = text::decode_utf8_at(text, pos);
    // Bytes that do not decode are kept, so only real whitespace disappears.
    if (!(unit.valid && text::is_unicode_whitespace(unit.code_point))) out.append(text.substr(pos, unit.length));
    pos += unit.length;
  }
  return out;
}

// The text split at runs of White_Space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto unit = text::decode_utf8_at(text, pos);
    if (unit.valid && text::is_unicode_whitespace(unit.code_point)) {
      // The test drops the empty words that leading or repeated whitespace would produce.
      if (pos > start) words.push_back(text.substr(start, pos - start));
      pos += unit.length;
      start = pos;
    } else {
      pos += unit.length;
    }
  }
  if (pos > start) words.push_back(text.substr(start, pos - start));
  return words;
}

// The search resumes after the inserted text, so a replacement is not itself replaced. `from` must
// not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

constexpr std::array<std::string_view, 8> kSuffixes = {".com", ".co", ".io", ".net", ".org", ".dev", ".app", ".ai"};

// Expects a lowercased word. "[.]" and "(.)" are turned back into dots and surrounding brackets,
// commas and semicolons removed, so "(example[.]com)," is tested as "example.com". A suffix counts
// only at the end or before a slash: "example.com/a" matches, "a.community" does not.
bool word_looks_remote(std::string_view raw) {
  std::string word(raw);
  replace_all(word, "[.]", ".");
  replace_all(word, "(.)", ".");
  auto strip = [](char c) { return c == '(' || c == ')' || c == ',' || c == ';' || c == '[' || c == ']'; };
  std::size_t begin = 0, end = word.size();
  while (begin < end && strip(word[begin])) ++begin;
  while (end > begin && strip(word[end - 1])) --end;
  const std::string_view w = std::string_view(word).substr(begin, end - begin);
  for (auto suffix : kSuffixes) {
    if (w.ends_with(suffix)) return true;
    if (w.find(std::string(suffix) + "/") != std::string_view::npos) return true;
  }
  return false;
}

// `min_run` is the number of token characters that must follow the prefix without a break. With
// "sk_test_", 16 are enough for a match and 15 are not.
struct TokenPrefix {
  std::string_view prefix;
  std::size_t min_run;
};

// In table order; matched against lowercased text.
constexpr std::array<TokenPrefix, 14> kTokenPrefixes = {{
    {"sk_live_", 16}, {"sk_test_", 16}, {"sk-proj-", 16}, {"sk-", 20}, {"ghp_", 20}, {"gho_", 20}, {"ghu_", 20},
    {"ghs_", 20},     {"ghr_", 20},     {"xoxb-", 20},    {"xoxa-", 20}, {"xoxp-", 20}, {"xoxr-", 20}, {"xoxs-", 20},
}};

constexpr std::string_view kAwsKeyPrefix = "AKIA";

// Needs lowercased text without whitespace: the prefixes are lowercase, and a space would end the
// run early.
bool has_token_prefix(std::string_view compact) {
  for (const auto& [prefix, min_run] : kTokenPrefixes) {
    const auto at = compact.find(prefix);
    if (at == std::string_view::npos) continue;
    std::size_t run = 0;
    for (std::size_t i = at + prefix.size(); i < compact.size() && is_token_char(compact[i]); ++i) ++run;
    if (run >= min_run) return true;
  }
  return false;
}

// A signed 64-bit decimal: an optional sign, then at least one digit and nothing else.
std::optional<std::int64_t> read_exponent(std::string_view text) {
  std::size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  const std::string_view digits = text.substr(start);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!is_digit(c)) return std::nullopt;
  // Read with the sign attached, so the most negative value still fits.
  std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  // from_chars accepts a leading '-' but no '+', so only the minus was put back. An exponent
  // outside 64 bits sets `ec` and is refused, not clamped.
  auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

bool starts_or_ends_with_whitespace(std::string_view text) {
  if (text.empty()) return false;
  return text::trim_unicode_whitespace(text).size() != text.size();
}

}  // namespace

IpcError kpi_settings_invalid(std::string_view sentence) {
  return IpcError::runtime(fmt::format("home_kpi_settings_invalid: {}", sentence));
}

bool has_aws_access_key_shape(std::string_view text) {
  const std::string compact = without_whitespace(text);
  if (compact.size() < 20) return false;
  // Tries each position that still has 20 characters, so a near miss early in the text does not
  // hide a later match.
  for (std::size_t start = 0; start + 20 <= compact.size(); ++start) {
    if (std::string_view(compact).substr(start, kAwsKeyPrefix.size()) != kAwsKeyPrefix) continue;
    bool shaped = true;
    // The 16 characters after the four-letter prefix must be capitals or digits. The loop bound
    // above keeps every index in range.
    for (std::size_t i = start + kAwsKeyPrefix.size(); i < start + 20 && shaped; ++i)
      shaped = (compact[i] >= 'A' && compact[i] <= 'Z') || is_digit(compact[i]);
    if (shaped) return true;
  }
  return false;
}

bool label_looks_sensitive_or_remote(std::string_view trimmed) {
  const std::string lower = text::ascii_lower(trimmed);
  if (contains_any(lower, {"http://", "https://", "ftp://", "://", "www."})) return true;
  // Words are tested before whitespace is removed, because the suffix test needs to know where a
  // word ends: "example.com visits" joined up would be "example.comvisits" and would not match.
  for (auto word : words_of(lower))
    if (word_looks_remote(word)) return true;
  // With the whitespace gone, "password = x" becomes "password=x" and is found by the list below.
  const std::string compact = without_whitespace(lower);
  if (contains_any(compact, {"api_key=", "apikey=", "access_token=", "refresh_token=", "password=", "secret=",
                             "credential=", "bearer=", "private_key=", "api_key:", "apikey:", "access_token:",
                             "refresh_token:", "password:", "secret:", "credential:", "bearer:", "private_key:"}))
    return true;
  // The shape of a JSON Web Token: it begins with "eyJ", lowercased here, and two dots separate
  // its three parts.
  if (compact.starts_with("eyj") && std::count(compact.begin(), compact.end(), '.') == 2) return true;
  if (has_token_prefix(compact)) return true;
  // Uses the original text, not `lower`, because the key shape is defined by capitals.
  return has_aws_access_key_shape(trimmed);
}

bool decimal_is_at_most_1e18(std::string_view digits, std::int64_t exponent) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  const auto n = static_cast<std::int64_t>(digits.size());
  // Nothing is left after the leading zeros, so the value is zero whatever the exponent.
  if (n == 0) return true;
  // n is small (a string length); the exponent may be anything, so compare without overflowing.
  if (exponent < 19 - n) return true;
  // 1e18 has 19 integer digits and this number has n + exponent, so fewer is below the limit and
  // more is above it. "25" with exponent 16 makes 18 digits and passes; with 18 it makes 20 and
  // fails.
  if (exponent > 19 - n) return false;
  constexpr std::string_view kLimit = "1000000000000000000";
  // Both have 19 digits now, so comparing them as text orders them as numbers. "25" with exponent
  // 17 becomes "25" and 17 zeros, which is above the limit.
  std::string head(digits.substr(0, 19));
  head.resize(19, '0');
  if (head < kLimit) return true;
  if (head > kLimit) return false;
  // The first 19 digits equal the limit, so any later non-zero digit pushes the value over it. The
  // min keeps substr from throwing when there are fewer than 19 digits.
  for (char c : digits.substr(std::min<std::size_t>(19, digits.size())))
    if (c != '0') return false;
  return true;
}

bool target_is_valid(std::string_view target) {
  if (target.empty() || target.size() > kMaxTargetBytes) return false;
  if (starts_or_ends_with_whitespace(target)) return false;
  std::string_view rest = target;
  if (rest.starts_with('+')) rest.remove_prefix(1);
  // Comes after the plus is removed, so "+-5" is refused as well.
  if (rest.starts_with('-')) return false;
  std::string_view mantissa = rest;
  std::int64_t exponent = 0;
  if (const auto e = rest.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = rest.substr(0, e);
    auto read = read_exponent(rest.substr(e + 1));
    // Covers "1e" and "1e+", where no digit follows, and exponents too large for 64 bits.
    if (!read) return false;
    exponent = *read;
  }
  const auto point = mantissa.find('.');
  std::string_view integer = mantissa;
  std::string_view fraction;
  if (point != std::string_view::npos) {
    integer = mantissa.substr(0, point);
    fraction = mantissa.substr(point + 1);
    if (fraction.find('.') != std::string_view::npos) return false;
  }
  // Refuses "." and "e5", while "5." and ".5" pass because one side has digits.
  if (integer.empty() && fraction.empty()) return false;
  for (char c : integer)
    if (!is_digit(c)) return false;
  for (char c : fraction)
    if (!is_digit(c)) return false;
  // The point is dropped and made up for in the scale: "12.50e3" gives the digits "1250" and scale
  // 3 - 2 = 1, which is 12500.
  std::string digits = integer.empty() ? std::string("0") : std::string(integer);
  digits.append(fraction);
  const auto fraction_digits = static_cast<std::int64_t>(fraction.size());
  // Guards the subtraction below against signed overflow when the exponent is close to the lowest
  // 64-bit value.
  if (exponent < std::numeric_limits<std::int64_t>::min() + fraction_digits) return false;
  const std::int64_t scale = exponent - fraction_digits;
  std::string_view significant = digits;
  while (!significant.empty() && significant.front() == '0') significant.remove_prefix(1);
  // Leading zeros do not count but trailing ones do: "0.001" has one significant digit, "1.000"
  // has four.
  if (significant.size() > 38) return false;
  // Applies to zero too, so "0e2000" is refused although its value is within the limit.
  if (scale < -1000 || scale > 1000) return false;
  return decimal_is_at_most_1e18(digits, scale);
}

Expected<void, IpcError> validate_config(const HomeKpiConfig& config) {
  if (!auth::valid_scope_id(config.tenant_id))
    return std::unexpected(kpi_settings_invalid("invalid workspace id in KPI configuration"));
  // Checked before the loop, so the id comparison below runs over five entries at most.
  if (config.metrics.size() > kMaxKpiMetrics)
    return std::unexpected(kpi_settings_invalid(fmt::format("choose no more than {} metrics", kMaxKpiMetrics)));
  for (std::size_t i = 0; i < config.metrics.size(); ++i) {
    const auto& binding = config.metrics[i];
    // Starts from the format check, so a badly formed id and a repeated one give the same error.
    // Each id is compared only with those before it, which covers every pair once.
    bool unique = valid_binding_id(binding.id);
    for (std::size_t j = 0; j < i && unique; ++j) unique = config.metrics[j].id != binding.id;
    if (!unique) return std::unexpected(kpi_settings_invalid("metric ids must be unique closed identifiers"));
    const std::string_view trimmed = text::trim_unicode_whitespace(binding.label);
    // Measures the trimmed label, but the stored one keeps its spaces: 80 letters with a space on
    // each side pass. A label of whitespace alone counts as missing.
    if (trimmed.empty() || scalar_count(trimmed) > kMaxLabelChars)
      return std::unexpected(kpi_settings_invalid("every metric needs a label of 80 characters or fewer"));
    if (label_looks_sensitive_or_remote(trimmed))
      return std::unexpected(kpi_settings_invalid("metric labels cannot contain URLs or secret material"));
    if (binding.target && !target_is_valid(*binding.target))
      return std::unexpected(kpi_settings_invalid("targets must be non-negative finite numbers no larger than 1e18"));
  }
  return {};
}

}  // namespace velmoria::commands::home
