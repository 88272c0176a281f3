#include "core/text/redact/key_material.h"

#include <algorithm>
#include <string>

#include "core/text/base64.h"
#include "core/text/redact/char_kinds.h"
#include "core/text/utf8.h"

namespace velmoria::text::redaction {

namespace {

enum class Holds { nothing_known, private_key, public_material };

// What the first bytes a base64 run decodes to hold. PEM: its label (…PRIVATE KEY, or anything
// else armoured: a certificate, a public key, a request). DER: a private key opens with its
// version (SEQUENCE, then INTEGER 0 or 1: PKCS #1, PKCS #8, SEC 1), a certificate or a public key
// with a SEQUENCE inside its SEQUENCE.
Holds what_it_holds(std::string_view run) {
  constexpr std::size_t kShortest = 40;  // a PEM label's worth of bytes, or a DER key's header and more
  constexpr std::size_t kDecoded = 64;   // enough to read the longest PEM label
  if (run.size() < kShortest) return Holds::nothing_known;
  const std::size_t take = std::min(run.size(), kDecoded) / 4 * 4;
  const auto decoded = text::base64_decode(run.substr(0, take), text::Base64Mode::lenient);
  if (!decoded) return Holds::nothing_known;
  const std::string& bytes = *decoded;
  if (bytes.starts_with("-----BEGIN ")) {
    const std::size_t label_end = bytes.find("-----", 11);
    const std::string_view label = std::string_view(bytes).substr(11, label_end == std::string::npos ? std::string::npos : label_end - 11);
    return label.find("PRIVATE KEY") != std::string_view::npos ? Holds::private_key : Holds::public_material;
  }
  if (bytes.size() < 8 || static_cast<unsigned char>(bytes[0]) != 0x30) return Holds::nothing_known;
  std::size_t at = 1;
  const auto length = static_cast<unsigned char>(bytes[at]);
  at += length == 0x81 ? 2 : length == 0x82 ? 3 : length < 0x80 ? 1 : 0;
  if (at == 1 || at + 3 > bytes.size()) return Holds::nothing_known;
  if (bytes[at] == 0x02 && bytes[at + 1] == 0x01 && (bytes[at + 2] == 0x00 || bytes[at + 2] == 0x01))
    return Holds::private_key;
  if (bytes[at] == 0x30) return Holds::public_material;
  return Holds::nothing_known;
}

void find_encoded_keys(std::string_view text, std::vector<Span>& spans) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [end, padded] = base64_run_at(text, i, /*url_safe=*/false);
    if (end == i) {
      ++i;
      continue;
    }
    if (what_it_holds(text.substr(i, end - i)) == Holds::private_key) spans.push_back({i, padded});
    i = padded;
  }
}

// A JSON Web Key's members that are its private half.
bool is_private_member(std::string_view name) {
  return name == "d" || name == "p" || name == "q" || name == "dp" || name == "dq" || name == "qi" || name == "k";
}

// The quoted string at `at`: where its inside ends (its closing quote), or npos (no JSON string
// holds a line break).
std::size_t string_end(std::string_view text, std::size_t at, std::size_t limit) {
  for (std::size_t k = at + 1; k < limit && text[k] != '\n' && text[k] != '\r'; ++k) {
    if (text[k] == '\\') {
      ++k;
      continue;
    }
    if (text[k] == '"') return k;
  }
  return std::string_view::npos;
}

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past a member's value that is no string: a number, a word, or a list of them and of strings.
// npos when the value does not end as JSON's does.
std::size_t after_other_value(std::string_view text, std::size_t at, std::size_t close) {
  if (text[at] != '[') {
    while (at < close && text[at] != ',' && !is_json_blank(text[at])) {
      if (text[at] == '"' || text[at] == '[' || text[at] == ']') return std::string_view::npos;
      ++at;
    }
    return at;
  }
  for (++at; at < close;) {
    if (is_json_blank(text[at]) || text[at] == ',') {
      ++at;
    } else if (text[at] == ']') {
      return at + 1;
    } else if (text[at] == '"') {
      const std::size_t end = string_end(text, at, close);
      if (end == std::string_view::npos) return end;
      at = end + 1;
    } else if (text[at] == '[') {
      return std::string_view::npos;
    } else {
      ++at;
    }
  }
  return std::string_view::npos;
}

// The members of one object without braces inside, from its "{" to its "}", read as JSON writes
// them ("name": value, ...); the reading stops where the object is not written so, so that what
// a member is never depends on how a broken text reads on past it.
void read_key_object(std::string_view text, std::size_t open, std::size_t close, std::vector<Span>& spans) {
  if (text.substr(open, close - open).find("\"kty\"") == std::string_view::npos) return;
  const auto skip_blanks = [&](std::size_t at) {
    while (at < close && is_json_blank(text[at])) ++at;
    return at;
  };
  std::vector<Span> members;
  for (std::size_t at = skip_blanks(open + 1); at < close;) {
    if (text[at] != '"') return;
    const std::size_t name_end = string_end(text, at, close);
    if (name_end == std::string_view::npos) return;
    const std::string_view name = text.substr(at + 1, name_end - at - 1);
    std::size_t k = skip_blanks(name_end + 1);
    if (k >= close || text[k] != ':') return;
    k = skip_blanks(k + 1);
    if (k >= close) return;
    if (text[k] == '"') {
      const std::size_t value_end = string_end(text, k, close);
      if (value_end == std::string_view::npos) return;
      const std::string_view value = text.substr(k + 1, value_end - k - 1);
      if (is_private_member(name) && !value.empty() && value != "[redacted]" && text::is_valid_utf8(value))
        members.push_back({k + 1, value_end});
      k = value_end + 1;
    } else if ((k = after_other_value(text, k, close)) == std::string_view::npos) {
      return;
    }
    k = skip_blanks(k);
    if (k < close && text[k] != ',') return;
    at = skip_blanks(k + 1);
  }
  // Only an object read to its end is a key.
  spans.insert(spans.end(), members.begin(), members.end());
}

void find_private_jwk_members(std::string_view text, std::vector<Span>& spans) {
  if (text.find("\"kty\"") == std::string_view::npos) return;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') open = i;
    else if (text[i] == '}' && open != std::string_view::npos) {
      read_key_object(text, open, i, spans);
      open = std::string_view::npos;
    }
  }
}

}  // namespace

bool decodes_to_public_key_material(std::string_view run) { return what_it_holds(run) == Holds::public_material; }

void find_key_material(std::string_view text, std::vector<Span>& spans) {
  std::vector<Span> found;
  find_encoded_keys(text, found);
  find_private_jwk_members(text, found);
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::size_t last_end = 0;
  for (const Span& span : found) {
    if (span.begin < last_end) continue;
    spans.push_back(span);
    last_end = span.end;
  }
}

}  // namespace velmoria::text::redaction
