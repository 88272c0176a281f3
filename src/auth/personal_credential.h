// The member's personal credential for a personal workspace, kept as one keyring item per
// workspace (service "velmoria-studio-personal-credential", account "<tenant id>:<user id>"). The
// runtime derives the member's per-user key from it, so personal routes carry it verbatim as
// X-Personal-Credential; it never travels back to the interface, into a log line or an event.
// Every operation blocks on the keyring: call from a worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keyring.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth::personal_credential {

// Credentials are at least 8 characters (Unicode scalar values) and at most 8,191 bytes.
inline constexpr std::size_t kMinCredentialChars = 8;
inline constexpr std::size_t kMaxCredentialBytes = 8191;
inline constexpr std::size_t kMaxTenantIdBytes = 128;
inline constexpr std::size_t kMaxUserIdBytes = 256;

struct PersonalCredentialError {
  enum class Kind : std::uint8_t { Backend, InvalidTenantId, InvalidUserId, InvalidCredential };
  Kind kind = Kind::Backend;
  BackendError backend;  // Backend only; not part of the display text, unless no keyring answers

  static PersonalCredentialError of(Kind kind) { return {kind, {}}; }
  static PersonalCredentialError of_backend(BackendError e) { return {Kind::Backend, std::move(e)}; }
  std::string display() const;
  std::string to_string() const { return display(); }
  bool operator==(const PersonalCredentialError&) const = default;
};

// 1 to 128 bytes of ASCII letters (either case), digits, "-" and "_".
Expected<void, PersonalCredentialError> validate_tenant_id(std::string_view tenant_id);
// 1 to 256 bytes of UTF-8 without white space, control characters or ":".
Expected<void, PersonalCredentialError> validate_user_id(std::string_view user_id);

// "<tenant id>:<user id>" after both checks; a colon in neither part keeps it unambiguous.
Expected<std::string, PersonalCredentialError> account(std::string_view tenant_id, std::string_view user_id);

Expected<std::optional<std::string>, PersonalCredentialError> get(std::string_view tenant_id, std::string_view user_id);
// Creates the item or replaces its value; the credential is checked first and nothing is written
// when it is refused.
Expected<void, PersonalCredentialError> store(std::string_view tenant_id, std::string_view user_id,
                                              std::string_view credential);
// Best effort: invalid parts do nothing, and the keyring's answer is not reported.
void remove(std::string_view tenant_id, std::string_view user_id);

}  // namespace velmoria::auth::personal_credential
