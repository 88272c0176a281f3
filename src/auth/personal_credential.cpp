/*
 * Keeps one credential per tenant and user in the keyring, under an item name built from both ids.
 * Reading, storing and removing all go through the same name builder, which runs both id checks
 * first, so a refused id never reaches the keyring. Storing also checks the credential before
 * writing. Refusals carry a kind alone, while a keyring failure carries the backend's error along
 * with it.
 */
#include "auth/personal_credential.h"

#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/token_store.h"

namespace velmoria::auth::personal_credential {
namespace {

using Kind = PersonalCredentialError::Kind;

bool is_tenant_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The colon is refused because it separates the two ids in the item name. The ranges cover the
// control characters below the space, then DEL and the block up to 0x9f.
bool is_refused_user_char(char32_t c) {
  return c == ':' || c <= 0x1f || (c >= 0x7f && c <= 0x9f) || text::is_unicode_whitespace(c);
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto unit = text::decode_utf8_at(text, i);
    // A unit of length zero still moves on one byte, so the loop ends on undecodable input.
    i += unit.length == 0 ? 1 : unit.length;
    ++count;
  }
  return count;
}

}  // namespace

std::string PersonalCredentialError::display() const {
  switch (kind) {
    case Kind::Backend:
      return backend.keyring_unavailable() ? std::string(runtime::kKeyringUnavailable) : "keychain backend error";
    // The wording lists a colon and omits upper case; the check is the one above.
    case Kind::InvalidTenantId: return "tenant_id must be non-empty ascii [a-z0-9_-:]";
    case Kind::InvalidUserId: return "user_id must be non-empty ascii";
    case Kind::InvalidCredential: return "credential must be at least 8 chars and shorter than 8 KiB";
  }
  return "keychain backend error";
}

Expected<void, PersonalCredentialError> validate_tenant_id(std::string_view tenant_id) {
  if (tenant_id.empty() || tenant_id.size() > kMaxTenantIdBytes)
    return std::unexpected(PersonalCredentialError::of(Kind::InvalidTenantId));
  for (char c : tenant_id)
    if (!is_tenant_id_char(c)) return std::unexpected(PersonalCredentialError::of(Kind::InvalidTenantId));
  return {};
}

Expected<void, PersonalCredentialError> validate_user_id(std::string_view user_id) {
  if (user_id.empty() || user_id.size() > kMaxUserIdBytes || !text::is_valid_utf8(user_id))
    return std::unexpected(PersonalCredentialError::of(Kind::InvalidUserId));
  for (std::size_t i = 0; i < user_id.size();) {
    auto unit = text::decode_utf8_at(user_id, i);
    if (is_refused_user_char(unit.code_point)) return std::unexpected(PersonalCredentialError::of(Kind::InvalidUserId));
    // No guard against a zero length is needed here, because the whole string passed the UTF-8
    // check before the loop.
    i += unit.length;
  }
  return {};
}

// The tenant id is checked first, so its error is the one returned when both are bad.
Expected<std::string, PersonalCredentialError> account(std::string_view tenant_id, std::string_view user_id) {
  TRY_VOID(validate_tenant_id(tenant_id));
  TRY_VOID(validate_user_id(user_id));
  std::string out(tenant_id);
  out += ':';
  out += user_id;
  return out;
}

Expected<std::optional<std::string>, PersonalCredentialError> get(std::string_view tenant_id, std::string_view user_id) {
  auto name = TRY(account(tenant_id, user_id));
  auto read = keyring().get(kPersonalCredentialService, name);
  if (!read) return std::unexpected(PersonalCredentialError::of_backend(std::move(read).error()));
  return std::move(*read);
}

Expected<void, PersonalCredentialError> store(std::string_view tenant_id, std::string_view user_id,
                                              std::string_view credential) {
  auto name = TRY(account(tenant_id, user_id));
  // The byte limit comes first and so bounds both scans. Length is counted in characters: eight
  // four-byte characters (32 bytes) pass, seven ASCII letters do not.
  if (credential.size() > kMaxCredentialBytes || !text::is_valid_utf8(credential) ||
      scalar_count(credential) < kMinCredentialChars)
    return std::unexpected(PersonalCredentialError::of(Kind::InvalidCredential));
  auto written = keyring().set(kPersonalCredentialService, name, credential);
  if (!written) return std::unexpected(PersonalCredentialError::of_backend(std::move(written).error()));
  return {};
}

void remove(std::string_view tenant_id, std::string_view user_id) {
  auto name = account(tenant_id, user_id);
  if (!name) return;
  (void)keyring().remove(kPersonalCredentialService, *name);
}

}  // namespace velmoria::auth::personal_credential
