/*
 * Checks and normalises the values the team commands work with, without any input or output of its
 * own. The normalising functions trim and lower-case first and then test the result, so limits
 * apply to the cleaned text; the shape tests take the text as it stands. Member keys are tried as
 * a subject and then as an address. Refusals come back as errors with a sentence, while the plain
 * tests give a bool. Lengths are counted in bytes.
 */
#include "commands/team_admin/team_values.h"

#include <algorithm>

#include "auth/scope_ids.h"
#include "core/text/unicode_text.h"
#include "core/text/url_encode.h"

namespace velmoria::commands::team_admin {
namespace {

// The ranges are spelled out because std::isalnum depends on the locale and is undefined for
// negative char values. Bytes of non-ASCII letters fail here.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string trimmed_lower(std::string_view text) { return text::ascii_lower(text::trim_unicode_whitespace(text)); }

IpcError email_hint() { return IpcError::runtime("enter an email address like " + std::string(kSampleAddress)); }

// Dots may separate but not lead, trail or double: "a.b" passes, ".a" and "a..b" do not. The empty
// test must stay first, since front() and back() need a character.
bool local_part_ok(std::string_view local) {
  if (local.empty() || local.size() > 64) return false;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  return std::all_of(local.begin(), local.end(),
                     [](char c) { return ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; });
}

bool domain_ok(std::string_view domain) {
  // The shortest domain that passes is of the form "a.b". This size test also keeps front() and
  // back() below from reading an empty view.
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos) return false;
  if (domain.find("..") != std::string_view::npos) return false;
  for (char edge : {domain.front(), domain.back()})
    if (edge == '.' || edge == '-') return false;
  return std::all_of(domain.begin(), domain.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '.'; });
}

}  // namespace

Expected<std::string, IpcError> normalize_tenant_id(std::string_view id) {
  std::string out = trimmed_lower(id);
  // Measured after trimming, so "  Acme-1 " is judged, and returned, as the six bytes "acme-1".
  const bool ok = out.size() >= 3 && out.size() <= 64 &&
                  std::all_of(out.begin(), out.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '_'; });
  if (!ok) return std::unexpected(IpcError::runtime("tenant id must be 3-64 chars: letters, numbers, dash, underscore"));
  return out;
}

bool is_workos_subject_shape(std::string_view text) {
  constexpr std::string_view prefix = "user_";
  // A bare "user_" is refused by the size test; with five bytes of prefix, 1 to 251 may follow.
  if (text.size() > 256 || text.size() <= prefix.size() || !text.starts_with(prefix)) return false;
  return std::all_of(text.begin() + prefix.size(), text.end(), ascii_alnum);
}

Expected<std::string, IpcError> normalize_email_shape(std::string_view text) {
  std::string address = trimmed_lower(text);
  if (address.size() > 254) return std::unexpected(email_hint());
  const auto at = address.find('@');
  if (at == std::string::npos) return std::unexpected(email_hint());
  if (!local_part_ok(std::string_view(address).substr(0, at)) || !domain_ok(std::string_view(address).substr(at + 1)))
    return std::unexpected(email_hint());
  return address;
}

Expected<std::string, IpcError> normalize_member_principal(std::string_view text) {
  std::string_view key = text::trim_unicode_whitespace(text);
  // The subject test comes first because the address path lower-cases, which would turn "user_AbC"
  // into another key. An address cannot slip through here, as "@" is not allowed in a subject.
  if (is_workos_subject_shape(key)) return std::string(key);
  return normalize_email_shape(key);
}

Expected<std::string, IpcError> normalize_role(std::string_view text) {
  std::string role = trimmed_lower(text);
  if (role == "admin" || role == "member" || role == "viewer") return role;
  return std::unexpected(IpcError::runtime("role must be one of admin, member, viewer"));
}

bool teammates_list_ok(const std::vector<std::string>& names) {
  if (names.empty() || names.size() > 32) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // The empty test guards name[0]. A leading digit or dash is refused, so "a-1" passes and "1-a"
    // does not.
    if (name.empty() || name.size() > 40 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return lower_or_digit(c) || c == '-'; })) return false;
    // At most 32 names, so the pairwise look stays small.
    for (std::size_t j = 0; j < i; ++j)
      if (names[j] == name) return false;
  }
  return true;
}

Expected<std::optional<std::vector<std::string>>, IpcError> validated_teammates(
    std::optional<std::vector<std::string>> names) {
  // An absent list skips the check, but a present and empty one is refused, so the two must not be
  // swapped for each other.
  if (names && !teammates_list_ok(*names))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "Choose between 1 and 32 teammates, each only once."));
  return names;
}

bool valid_invitation_id(std::string_view id) {
  constexpr std::string_view prefix = "invitation_";
  // The prefix takes 11 bytes, which leaves 1 to 245 for the rest.
  if (id.size() > 256 || id.size() <= prefix.size() || !id.starts_with(prefix)) return false;
  return std::all_of(id.begin() + prefix.size(), id.end(), ascii_alnum);
}

Expected<std::string, IpcError> checked_tenant(std::string id) {
  // Unlike normalize_tenant_id, this does not repair the id: it is accepted or refused exactly as
  // given.
  if (!auth::valid_scope_id(id)) return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "Choose a valid Team workspace."));
  return id;
}

// A "/" inside the value becomes %2F, so "a/b" stays one path segment. Encoding twice would turn
// that "%" into %25, so pass raw text.
std::string encode_path_segment(std::string_view text) { return text::percent_encode(text); }

}  // namespace velmoria::commands::team_admin
