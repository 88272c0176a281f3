/*
 * Turns an error value into one readable sentence and checks configured identity-provider values
 * by their prefix. display() picks the wording by kind, and the same two stored strings mean
 * different things from case to case. workos_to_ipc passes that sentence on, while shape_mismatch
 * writes the detail text that a ConfigShape error can carry.
 */
#include "auth/workos_error.h"

#include <fmt/format.h>

namespace velmoria::auth {

std::string WorkOsError::display() const {
  switch (kind_) {
    case Kind::ClientIdNotConfigured:
      return "WorkOS client id not configured (no WORKOS_CLIENT_ID env override and no workos_client_id in "
             "tenant-definitions.json)";
    case Kind::ConfigShape:
      return fmt::format(
          "WorkOS config error in {}: {} — VMA-443 failure class (a key pasted into an id field); fix the value at its "
          "source, see the WorkOS Setup runbook",
          first_, second_);
    case Kind::UnknownTenant: return fmt::format("unknown tenant slug: {}", first_);
    case Kind::NoOrganizationId:
      return fmt::format(
          "tenant {} has no WorkOS Organization id resolved (no runtime WORKOS_ORG_<SLUG> env and none baked at build "
          "time — see the WorkOS Setup runbook)",
          first_);
    case Kind::Http: return fmt::format("WorkOS HTTP error: {}", first_);
    case Kind::Malformed: return fmt::format("WorkOS returned malformed response: {}", first_);
    case Kind::OrgMismatch: return "session does not match active tenant — sign in again";
    case Kind::RefreshFailed: return "session expired and refresh failed";
    case Kind::Rejected: return fmt::format("WorkOS rejected the session (status {})", status_);
    case Kind::NoSession: return fmt::format("no active session for tenant: {}", first_);
    case Kind::Keychain:
      // The keyring's own sentence for the member stands alone.
      if (first_ == runtime::kKeyringUnavailable) return first_;
      return fmt::format("keychain backend error: {}", first_);
    case Kind::Serialization: return fmt::format("session serialization error: {}", first_);
  }
  // Reached only if kind_ holds none of the listed values, as each enumerator has a case that
  // returns. With no default label, a compiler can warn when a new kind is left out.
  return "WorkOS HTTP error: unknown";
}

// Only the text crosses over; a caller that needs the kind or status must look before converting.
IpcError workos_to_ipc(const WorkOsError& error) { return IpcError::runtime(error.display()); }

std::optional<std::string> shape_mismatch(std::string_view value, std::string_view expected_prefix,
                                          std::string_view label) {
  if (value.starts_with(expected_prefix)) return std::nullopt;
  std::string_view shape = "does not match any known WorkOS value shape";
  // The expected prefix has already returned above, so a match here names a different shape. With
  // "client_" expected and a value starting with "sk_", the sentence speaks of an API key; an
  // unknown prefix keeps the general wording.
  if (value.starts_with("org_")) shape = "has the shape of a WorkOS Organization id (org_…)";
  else if (value.starts_with("client_")) shape = "has the shape of a WorkOS Client id (client_…)";
  else if (value.starts_with("sk_")) shape = "has the shape of a WorkOS API key (sk_…)";
  return fmt::format("expected a {} starting with \"{}\", but the configured value {} (value withheld)", label,
                     expected_prefix, shape);
}

}  // namespace velmoria::auth
