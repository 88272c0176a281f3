/*
 * Derives names and expiry from the given strings alone, with no stored state. One splitter serves
 * the UUID test, the label builder and the token reader; it keeps empty pieces, which the first
 * and last count and the label builder skips. The UUID test in turn decides which generated labels
 * are possible for an id.
 */
#include "auth/tenant_identity.h"

#include <array>
#include <vector>

#include "core/json.h"
#include "core/text/base64.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::auth {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "a--b" gives "a", "" and "b"; empty text gives one empty piece. The pieces are views into
// `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is pushed too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// URL-safe Base64 without padding (canonical trailing bits), else with canonical padding.
std::optional<std::string> decode_jwt_segment(std::string_view segment) {
  if (segment.find('=') == std::string_view::npos) {
    // No Base64 text has a length of 4n + 1, so padding could not repair it.
    if (segment.size() % 4 == 1) return std::nullopt;
    std::string padded(segment);
    // Six characters get two "=", seven get one; the outer remainder makes eight get none instead
    // of four.
    padded.append((4 - padded.size() % 4) % 4, '=');
    auto decoded = text::base64url_decode(padded, text::Base64Mode::strict);
    if (decoded) return std::move(*decoded);
    return std::nullopt;
  }
  auto decoded = text::base64url_decode(segment, text::Base64Mode::strict);
  if (decoded) return std::move(*decoded);
  return std::nullopt;
}

}  // namespace

bool is_uuid_like(std::string_view text) {
  static constexpr std::array<std::size_t, 5> kLengths{8, 4, 4, 4, 12};
  auto pieces = split(text, "-");
  // A leading, trailing or doubled hyphen adds an empty piece, so it fails here or at the group
  // lengths.
  if (pieces.size() != kLengths.size()) return false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].size() != kLengths[i]) return false;
    for (char c : pieces[i])
      if (!is_hex(c)) return false;
  }
  return true;
}

// "acme-north_sales" becomes "Acme North Sales"; only the first letter of each word changes.
std::string human_label(std::string_view tenant_id) {
  if (is_uuid_like(tenant_id)) return "Team workspace";
  std::string out;
  for (auto piece : split(tenant_id, "-_")) {
    if (piece.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    auto first = text::decode_utf8_at(piece, 0);
    if (first.valid) {
      std::string head;
      text::append_utf8(head, first.code_point);
      out += text::unicode_upper(head);
    } else {
      // Bytes that do not decode are copied unchanged rather than replaced.
      out.append(piece.substr(0, first.length));
    }
    out.append(piece.substr(first.length));
  }
  return out.empty() ? std::string(tenant_id) : out;
}

bool is_machine_generated_label(std::string_view tenant_id, std::string_view label) {
  auto t = text::trim_unicode_whitespace(label);
  if (t.empty() || t == "Team workspace" || t == tenant_id) return true;
  if (t == "My Brain" || t == "Personal Brain" || t == "Personal brain") return true;
  if (is_uuid_like(tenant_id)) {
    // For a UUID-like id the first group is its first eight digits.
    auto first_group = tenant_id.substr(0, tenant_id.find('-'));
    if (t == std::string("Workspace \u00b7 ") + std::string(first_group)) return true;
  }
  return false;
}

// The signature segment is only counted, not verified, so the result says nothing about who issued
// the token.
std::optional<std::uint64_t> jwt_exp(std::string_view token) {
  auto segments = split(token, ".");
  if (segments.size() != 3) return std::nullopt;
  auto payload = decode_jwt_segment(segments[1]);
  if (!payload) return std::nullopt;
  auto claims = parse_json(*payload);
  if (!claims || !claims->is_object()) return std::nullopt;
  auto exp = claims->find("exp");
  if (exp == claims->end()) return std::nullopt;
  // An "exp" of 1700000000 is returned as it is; 1.7e9 parses as a floating-point number and gives
  // none.
  if (exp->is_number_unsigned()) return exp->get<std::uint64_t>();
  if (exp->is_number_integer() && exp->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(exp->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace velmoria::auth
