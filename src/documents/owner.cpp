/*
 * Works out which signed-in member stands behind a scope and derives the ids that tie folder
 * grants to that member. current_document_owner runs the chain: the scope must be valid and
 * connected, its bearer must be unexpired and carry a subject, and a session must name the same
 * subject. The result is a principal, which is hashed with the scope into the owner id and with
 * scope and folder identity into a grant id. The byte layouts fed to the hash are fixed: a change
 * to one changes the ids it yields, and stored ids would no longer match.
 */
#include "documents/owner.h"

#include <sys/stat.h>

#include "auth/tenant_identity.h"
#include "auth/tenant_json.h"
#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"

namespace velmoria::documents {
namespace {

// Writes the low byte first whatever the machine's own byte order, so ids do not depend on it:
// 1000 in 4 bytes becomes E8 03 00 00.
void append_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The closing NUL marks where a part ends; without it "ab" then "c" would hash the same as "a"
// then "bc".
void append_part(std::string& out, std::string_view part) {
  out.append(part);
  out.push_back('\0');
}

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

}  // namespace

bool is_valid_scope_id(std::string_view scope_id) {
  if (scope_id.empty() || scope_id.size() > 128) return false;
  for (char c : scope_id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> current_bearer_subject(std::string_view token, std::uint64_t now_seconds) {
  auto exp = auth::jwt_exp(token);
  // A token expires at its exp second, not after it: exp 1000 is refused when now is 1000 and
  // accepted at 999.
  if (!exp || *exp <= now_seconds) return std::nullopt;
  if (token.empty() || token.size() > 8192) return std::nullopt;
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = token.find('.', first + 1);
  // Exactly two dots are allowed, so there are three parts; the check after the split also refuses
  // empty ones such as "a..c".
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  auto head = token.substr(0, first);
  auto middle = token.substr(first + 1, second - first - 1);
  auto tail = token.substr(second + 1);
  if (head.empty() || middle.empty() || tail.empty()) return std::nullopt;
  // Unpadded first (what issuers write), then the canonical padded spelling.
  auto bytes = middle.find('=') == std::string_view::npos ? text::base64url_decode(middle, text::Base64Mode::lenient)
                                                          : text::base64url_decode(middle, text::Base64Mode::strict);
  if (!bytes) return std::nullopt;
  auto json = auth::parse_json_strict(*bytes);
  if (!json || !json->is_object()) return std::nullopt;
  auto it = json->find("sub");
  if (it == json->end() || !it->is_string()) return std::nullopt;
  auto subject = it->get<std::string>();
  // A blank subject is refused, but one with spaces around it is returned as it stands, and must
  // then match the session's subject byte for byte.
  if (is_blank(subject)) return std::nullopt;
  return subject;
}

// The leading label differs from the one for grant ids, so the two kinds of digest never hash the
// same bytes. The scope comes last and needs no closing NUL.
std::string owner_id_for(std::string_view principal, std::string_view scope_id) {
  std::string bytes;
  append_part(bytes, "velmoria-document-owner");
  append_part(bytes, "principal");
  append_part(bytes, principal);
  append_part(bytes, "scope");
  bytes.append(scope_id);
  return text::sha256_hex(bytes);
}

// The identity goes last because it is binary: its numbers can hold zero bytes, which would look
// like separators if another part followed.
std::string grant_id_from_identity(std::string_view principal, std::string_view scope_id, std::string_view identity) {
  std::string bytes;
  append_part(bytes, "velmoria-document-home-grant");
  append_part(bytes, "principal");
  append_part(bytes, principal);
  append_part(bytes, "scope");
  append_part(bytes, scope_id);
  append_part(bytes, "home");
  bytes.append(identity);
  return text::sha256_hex(bytes);
}

// A path cannot hold a NUL, so the first one ends it. The numbers after it have fixed widths, 4
// bytes for the uid and 8 for the inode, so zero bytes inside them cause no doubt.
std::string folder_identity(const std::filesystem::path& folder, std::uint32_t uid, std::uint64_t ino) {
  std::string bytes;
  append_part(bytes, folder.native());
  append_part(bytes, "uid");
  append_le(bytes, uid, 4);
  bytes.push_back('\0');
  append_part(bytes, "ino");
  append_le(bytes, ino, 8);
  return bytes;
}

std::string legacy_folder_identity(const std::filesystem::path& folder, std::uint32_t uid, std::int64_t dev,
                                   std::uint64_t ino) {
  std::string bytes;
  append_part(bytes, folder.native());
  append_part(bytes, "uid");
  append_le(bytes, uid, 4);
  bytes.push_back('\0');
  append_part(bytes, "dev");
  // The signed device number is taken as its 64-bit pattern, so -1 becomes eight FF bytes.
  append_le(bytes, static_cast<std::uint64_t>(dev), 8);
  bytes.push_back('\0');
  append_part(bytes, "ino");
  append_le(bytes, ino, 8);
  return bytes;
}

Expected<std::string, IpcError> grant_id_for(std::string_view principal, std::string_view scope_id,
                                             const std::filesystem::path& folder) {
  struct stat st{};
  // stat follows links, so uid and inode are those of the target while the path is hashed as
  // given. Another folder put at the same path with a different inode gets a different id.
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(IpcError::runtime("home identity could not be verified"));
  return grant_id_from_identity(principal, scope_id,
                                folder_identity(folder, static_cast<std::uint32_t>(st.st_uid),
                                                static_cast<std::uint64_t>(st.st_ino)));
}

// One matching session is enough, even if the other names someone else. With subject "u1", an
// organisation user "u1" gives "workos:u1"; sessions that name only "u2" give the mismatch error;
// no session at all gives the scope access error. Empty strings count as no session.
Expected<std::string, IpcError> principal_from_evidence(std::string_view subject,
                                                        const std::optional<std::string>& personal,
                                                        const std::optional<std::string>& organisation) {
  if (subject.empty()) return std::unexpected(IpcError::scope_access());
  bool has_personal = personal && !personal->empty();
  bool has_org = organisation && !organisation->empty();
  if ((has_personal && *personal == subject) || (has_org && *organisation == subject))
    return "workos:" + std::string(subject);
  if (has_personal || has_org)
    return std::unexpected(IpcError::runtime("scope bearer does not match the signed-in identity"));
  return std::unexpected(IpcError::scope_access());
}

Expected<DocumentOwner, IpcError> current_document_owner(const OwnerSources& sources, std::string_view scope_id) {
  // "master" passes the character rule, so it is refused by name, in whatever case it is written.
  if (!is_valid_scope_id(scope_id) || text::ascii_iequals(scope_id, "master"))
    return std::unexpected(IpcError::runtime("invalid document scope"));
  auto ids = sources.tenant_ids();
  if (!ids) return std::unexpected(IpcError::runtime("document scope could not be verified"));
  bool connected = false;
  for (const auto& id : *ids) connected = connected || id == scope_id;
  if (!connected) return std::unexpected(IpcError::runtime("document scope is not connected"));
  auto bearer = sources.bearer(scope_id);
  if (!bearer) return std::unexpected(IpcError::runtime("document scope authorization is unavailable"));
  // Two levels: the outer result failed above if the bearer could not be read, and here it was
  // read but is missing or blank. The two cases give different errors.
  if (!*bearer || is_blank(**bearer)) return std::unexpected(IpcError::scope_access());
  auto now = sources.now();
  // A time before 1970 is negative and would turn into a huge number in the unsigned cast below.
  if (now < std::chrono::system_clock::time_point{})
    return std::unexpected(IpcError::runtime("system clock could not verify document access"));
  auto seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  auto subject = current_bearer_subject(**bearer, seconds);
  if (!subject) return std::unexpected(IpcError::scope_access());
  // The subject in the bearer is not enough by itself; both sessions are read, and an unreadable
  // one ends the check even if the other would match.
  auto personal = sources.personal_subject(scope_id);
  if (!personal) return std::unexpected(IpcError::runtime("signed-in identity is unavailable"));
  auto organisation = sources.organisation_user();
  if (!organisation) return std::unexpected(IpcError::runtime("signed-in identity is unavailable"));
  auto principal = principal_from_evidence(*subject, *personal, *organisation);
  if (!principal) return std::unexpected(principal.error());
  return DocumentOwner{*principal, owner_id_for(*principal, scope_id)};
}

}  // namespace velmoria::documents
