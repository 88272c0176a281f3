/*
 * Sorts refused replies by status and by the exact text of their "detail", and drops bodies that
 * are HTML pages before their words are quoted. The body is read in two ways: a strict reading
 * through parse_wire_json decides what kind of refusal it is, while a lenient one through
 * parse_json only supplies words for a Status error. translate_ureq_error tries the
 * personal-access reading first and falls back to the lenient one; the two scope_bearer functions
 * answer separately, from the strict reading alone. No state is kept between calls.
 */
#include "runtime/refusals.h"

#include <array>
#include <cctype>

#include "core/json.h"
#include "core/text/utf8.h"
#include "core/text/text_cut.h"
#include "runtime/wire_json.h"

namespace velmoria::runtime {

namespace {

// Details that, with a 401, call for a renewed bearer. The count is part of the type and must
// match the list: one set too high would add empty entries, and an empty detail would then match.
constexpr std::array<std::string_view, 10> kReconnect401 = {
    "Authorization bearer token required",
    "token revoked",
    "token missing tenant_id claim",
    "token predates a membership change; re-authenticate",
    "token predates a personal-scope change; re-authenticate",
    "invalid token: Signature has expired",
    "invalid token=*** has expired",
    "invalid token: Signature verification failed",
    "invalid token=*** verification failed",
    "invalid token: malformed roles claim",
};

// No text here is also in kReconnect401, so one 401 cannot be answered as both a renewal and an
// ended access.
constexpr std::array<std::string_view, 3> kAccessEnded401 = {
    "team membership revoked",
    "tenant status is deleted",
    "tenant status is suspended",
};

constexpr std::array<std::string_view, 7> kAccessEnded403 = {
    "admin tenant required",
    "admin access required for this tenant",
    "admin or personal-owner access required for this tenant",
    "tenant admin required to manage this tenant's configuration",
    "document-source config access required",
    "admin or personal-owner access required for this document source",
    "admin or personal-owner access required for document-source config",
};

constexpr std::string_view kCredentialMismatch = "personal_scope_credential_mismatch";
constexpr std::string_view kRequiresCredential = "personal_scope_requires_user_credential";

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& set) {
  for (auto s : set)
    if (s == text) return true;
  return false;
}

// The strict single-detail reading: nullopt for a read failure, an empty optional inside for "no
// detail" (absent, repeated, or not a text).
std::optional<std::optional<std::string>> strict_single_detail(std::string_view body) {
  auto parsed = parse_wire_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const WireValue* detail = nullptr;
  int count = 0;
  // Members are walked as a list so that a repeat is noticed: {"detail":"a","detail":"b"} counts 2
  // and gives no detail, whereas a lookup by name would settle on one of them.
  for (const auto& [name, value] : parsed->members) {
    if (name != "detail") continue;
    ++count;
    detail = &value;
  }
  // The count is tested first because `detail` is still null when no member matched.
  if (count != 1 || !detail->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>(detail->text);
}

// The detail of a classifiable body, or none.
std::optional<std::string> classifiable_detail(std::string_view body) {
  // Tested before parsing, so an overlong body costs no parse: 16384 bytes are still read, 16385
  // are not.
  if (body.size() > kMaxClassifiedBody) return std::nullopt;
  auto read = strict_single_detail(body);
  if (!read) return std::nullopt;
  return *read;
}

}  // namespace

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case. The cast keeps bytes above 127
// from reaching tolower as negative values, which it does not accept.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool is_markup_page(std::string_view body) {
  // A UTF-8 byte order mark is not among the white space skipped below, so left in place it would
  // hide the opening tag.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  body.remove_prefix(first);
  return starts_with_ascii_nocase(body, "<!doctype") || starts_with_ascii_nocase(body, "<html");
}

bool is_markup_page(const std::vector<HttpHeader>& headers, std::string_view body) {
  for (const auto& header : headers) {
    // The length check turns the prefix test into a whole-name comparison, since "content-type"
    // has 12 characters; the 9 below does the same for "text/html". Parameters and blanks are cut
    // first, so "Text/HTML; charset=utf-8" matches.
    if (header.name.size() != 12 || !starts_with_ascii_nocase(header.name, "content-type")) continue;
    std::string_view type = header.value;
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    if (type.size() == 9 && starts_with_ascii_nocase(type, "text/html")) return true;
  }
  return is_markup_page(body);
}

std::string_view quotable_body(std::string_view body) { return is_markup_page(body) ? std::string_view() : body; }

std::string body_text(const HttpResponse& reply) {
  if (!text::is_valid_utf8(reply.body) || is_markup_page(reply.headers, reply.body)) return {};
  return reply.body;
}

std::variant<PersonalAccessFailure, std::string> read_personal_access_error(std::uint16_t status,
                                                                            const HttpResponse& reply) {
  std::vector<std::string> actions = reply.header_values(kPersonalAccessHeader);
  std::string body = body_text(reply);
  // Only a 403 of classifiable size can be a personal-access refusal; anything else hands back the
  // body text, already emptied if it was markup or not UTF-8.
  if (status != 403 || body.size() > kMaxClassifiedBody) return body;

  auto parsed = parse_wire_json(body);
  if (!parsed || !parsed->is_object()) return body;
  int details = 0;
  bool personal_code = false;
  std::optional<std::string> first_text;
  for (const auto& [name, value] : parsed->members) {
    if (name != "detail") continue;
    ++details;
    if (!value.is_string()) continue;
    if (value.text == kCredentialMismatch || value.text == kRequiresCredential) personal_code = true;
    if (!first_text) first_text = value.text;
  }
  // Repeated details that include a personal code are contradictory, so the action header is not
  // consulted: "x" followed by the mismatch code gives Unknown. Repeats without such a code go
  // back as plain body text.
  if (details >= 2 && personal_code) return PersonalAccessFailure::Unknown;
  // An empty optional equals no string, so a body without a text detail passes both code tests and
  // is returned as it is. The action must come in exactly one header with the exact value; none,
  // two or another value gives Unknown.
  if (first_text == kCredentialMismatch) {
    if (actions.size() == 1 && actions[0] == "sign_in") return PersonalAccessFailure::SignIn;
    if (actions.size() == 1 && actions[0] == "recover_key") return PersonalAccessFailure::RecoverKey;
    return PersonalAccessFailure::Unknown;
  }
  if (first_text == kRequiresCredential) {
    // Unlike the mismatch case, a missing header still means Unlock here; only a repeated or
    // different action gives Unknown.
    if (actions.empty() || (actions.size() == 1 && actions[0] == "unlock")) return PersonalAccessFailure::Unlock;
    return PersonalAccessFailure::Unknown;
  }
  return body;
}

RuntimeError translate_ureq_error(HttpError error) {
  // Points into `error`, which this function owns by value, so it stays valid until the return.
  const HttpResponse* reply = error.reply();
  if (!reply) return RuntimeError::Http{error.transport_text()};
  const std::uint16_t status = reply->status;
  auto personal = read_personal_access_error(status, *reply);
  if (auto* failure = std::get_if<PersonalAccessFailure>(&personal)) return RuntimeError::PersonalAccess{*failure};
  const std::string& body = std::get<std::string>(personal);

  // Lenient: any JSON; an object's "detail" counts when it is a text (a repeat wins).
  std::string detail = std::to_string(status);
  // The status code stands in as the detail unless a text replaces it: a 422 with {"detail":7}, or
  // with a body that is not JSON, is reported with the detail "422".
  if (auto parsed = parse_json(body); parsed && parsed->is_object()) {
    auto it = parsed->find("detail");
    if (it != parsed->end() && it->is_string()) detail = it->get<std::string>();
  }
  // Masked before it is cut: a proxy between may echo the request's credentials.
  return RuntimeError::Status{status, text::returned_excerpt(detail, kMaxDetailChars)};
}

std::optional<std::string> bare_detail(std::string_view body) { return classifiable_detail(body); }

bool scope_bearer_reconnect(std::uint16_t status, std::string_view body, RefusalRoute route) {
  auto detail = classifiable_detail(body);
  if (!detail) return false;
  // The 401 texts count on every route, while the 403 texts below count only on their own: "tenant
  // mismatch" asks for a renewal under TenantBoundBody but not under General.
  if (status == 401) return one_of(*detail, kReconnect401);
  switch (route) {
    case RefusalRoute::General: return false;
    case RefusalRoute::ScopeSummary:
      return status == 403 && *detail == "operator or tenant-self bearer required for scope summary";
    case RefusalRoute::TenantBoundBody:
      return status == 403 && (*detail == "tenant mismatch" || *detail == "token tenant_id does not match body tenant_id");
  }
  return false;
}

bool scope_bearer_access_ended(std::uint16_t status, std::string_view body) {
  auto detail = classifiable_detail(body);
  if (!detail) return false;
  if (status == 401) return one_of(*detail, kAccessEnded401);
  if (status == 403) return one_of(*detail, kAccessEnded403);
  return false;
}

}  // namespace velmoria::runtime
