#include "core/text/redact/random_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/text/redact/char_kinds.h"
#include "core/text/redact/key_material.h"
#include "core/text/redact/names.h"

namespace velmoria::text::redaction {

namespace {

// The thresholds detect-secrets publishes for its high-entropy string plugins
// (Base64HighEntropyString limit 4.5, HexHighEntropyString limit 3.0), over values at least as
// long as the shortest key the issuers' catalogue holds.
constexpr double kBase64Bits = 4.5;
constexpr double kHexBits = 3.0;
constexpr std::size_t kShortest = 20;
// The longest name or option read back before a value.
constexpr std::size_t kLongestName = 64;

bool in_value(char c) { return class_of(c) != CharClass::other || c == '+' || c == '/' || c == '_' || c == '-'; }
bool is_hex(char c) { return class_of(c) == CharClass::digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool in_name(char c) { return class_of(c) != CharClass::other || c == '_' || c == '-' || c == '.'; }

// The words of a name, lower-cased, split at signs and where a small letter meets a capital.
std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words(1);
  bool lower_before = false;
  for (char c : name) {
    if (class_of(c) == CharClass::other) {
      if (!words.back().empty()) words.emplace_back();
      lower_before = false;
      continue;
    }
    const bool upper = class_of(c) == CharClass::upper;
    if (upper && lower_before && !words.back().empty()) words.emplace_back();
    lower_before = !upper;
    words.back() += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// A name that says its value is public: an id, a digest, a commit, a version, an address, a key
// set's certificate chain or thumbprint (x5c, x5t).
bool names_a_public_value(std::string_view name) {
  static constexpr std::string_view kPublic[] = {
      "id",        "ids",      "uid",     "uuid",     "guid",      "kid",        "sha",     "sha1",    "sha256",
      "sha384",    "sha512",   "md5",     "hash",     "hashes",    "digest",     "checksum", "sum",    "integrity",
      "commit",    "rev",      "revision", "ref",     "etag",      "fingerprint", "thumbprint", "version", "tag",
      "image",     "trace",    "span",    "request",  "correlation", "build",    "run",     "job",     "arn",
      "url",       "uri",      "href",    "path",     "file",      "name",       "public",  "pub",     "cert",
      "certificate", "node",   "container", "pod",    "serial",    "resolved",   "parent",  "tree",    "head",
      "base",      "before",   "after",   "object",   "cursor",    "page",       "next",    "h1",      "x5t",     "x5c"};
  if (name.size() <= 1) return true;  // a JSON Web Key's public members (n, e, x, y) and the like
  for (const std::string& word : words_of(name))
    for (std::string_view own : kPublic)
      if (word == own) return true;
  return false;
}

// A UUID: 8-4-4-4-12 hex digits.
bool is_uuid(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? v[i] != '-' : !is_hex(v[i])) return false;
  }
  return true;
}

// The name bound to a value that starts at `begin` (after its quote, if any): NAME=, --name=,
// name: (a blank after the colon), "name": , or an option (--name, -n) and a blank. Empty when none.
std::string_view bound_name(std::string_view text, std::size_t begin) {
  std::size_t at = begin;
  if (at > 0 && (text[at - 1] == '"' || text[at - 1] == '\'')) --at;
  const std::size_t floor = at > kLongestName ? at - kLongestName : 0;
  auto name_before = [&](std::size_t end) {
    std::size_t start = end;
    while (start > floor && in_name(text[start - 1])) --start;
    return text.substr(start, end - start);
  };
  if (at == 0) return {};
  if (text[at - 1] == '=') {
    const std::size_t end = at - 1 > 0 && text[at - 2] == '=' ? 0 : at - 1;  // "==" compares
    return end == 0 ? std::string_view() : name_before(end);
  }
  if (text[at - 1] != ' ' && text[at - 1] != '\t') return {};
  std::size_t k = at;
  while (k > floor && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  if (k == 0) return {};
  if (text[k - 1] == ':') {
    std::size_t end = k - 1;
    if (end > 0 && (text[end - 1] == '"' || text[end - 1] == '\'')) --end;
    return name_before(end);
  }
  // An option and a blank: the word before starts with "-".
  const std::string_view word = name_before(k);
  if (word.size() >= 2 && word[0] == '-' && class_of(word.back()) != CharClass::other) {
    std::size_t start = k - word.size();
    if (start == 0 || text[start - 1] == ' ' || text[start - 1] == '\t' || text[start - 1] == '\n') return word;
  }
  return {};
}

// Whether the value ends where a value ends: a blank, a quote, a list's or a line's end.
bool ends_a_value(std::string_view text, std::size_t at) {
  return at >= text.size() || std::string_view(" \t\r\n\"',;&)]}").find(text[at]) != std::string_view::npos;
}

bool is_public_by_form(std::string_view v) {
  if (std::all_of(v.begin(), v.end(), [](char c) { return class_of(c) == CharClass::digit; })) return true;
  if (is_uuid(v)) return true;
  for (std::string_view prefix : {"sha1-", "sha256-", "sha384-", "sha512-", "md5-"})
    if (v.starts_with(prefix)) return true;
  // A digest's own length of hex digits: SHA-1, SHA-256, SHA-384, SHA-512.
  if (std::all_of(v.begin(), v.end(), is_hex) && (v.size() == 40 || v.size() == 64 || v.size() == 96 || v.size() == 128))
    return true;
  return reads_as_words(v) || reads_as_plain_word(v);
}

}  // namespace

double shannon_entropy(std::string_view value) {
  if (value.empty()) return 0;
  std::array<std::size_t, 256> counts{};
  for (char c : value) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  for (std::size_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / static_cast<double>(value.size());
    bits -= p * std::log2(p);
  }
  return bits;
}

void find_random_values(std::string_view text, std::vector<Span>& spans) {
  for (std::size_t i = 0; i < text.size();) {
    if (!in_value(text[i]) || (i > 0 && in_value(text[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && in_value(text[end])) ++end;
    std::size_t padded = end;
    while (padded < text.size() && padded - end < 2 && text[padded] == '=') ++padded;
    const std::string_view value = text.substr(i, end - i);
    const std::size_t begin = i;
    i = padded;
    if (value.size() < kShortest || !ends_a_value(text, padded)) continue;
    const std::string_view name = bound_name(text, begin);
    if (name.empty()) continue;
    std::string_view bare = name;
    while (!bare.empty() && bare.front() == '-') bare.remove_prefix(1);
    // A name the table knows is judged there; one that says its value is public keeps it.
    if (bare.empty() || strength_of(bare, false) != Strength::none || names_a_public_value(bare)) continue;
    if (is_public_by_form(value) || decodes_to_public_key_material(value)) continue;
    const bool hex = std::all_of(value.begin(), value.end(), is_hex);
    if (shannon_entropy(value) < (hex ? kHexBits : kBase64Bits)) continue;
    spans.push_back({begin, padded});
  }
}

}  // namespace velmoria::text::redaction
