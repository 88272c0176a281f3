// The error of every identity-provider and session operation, and the check that refuses a
// mis-pasted identity-provider value (an API key in the client-id field, say) before it is used.
// No text here ever contains a token or the refused value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keyring.h"
#include "ipc/ipc_error.h"
#include "runtime/token_store.h"

namespace velmoria::auth {

class WorkOsError {
 public:
  // The cases, in this order.
  enum class Kind : std::uint8_t {
    ClientIdNotConfigured,
    ConfigShape,       // source, detail
    UnknownTenant,     // slug
    NoOrganizationId,  // slug
    Http,              // text
    Malformed,         // text
    OrgMismatch,
    RefreshFailed,
    Rejected,          // HTTP status
    NoSession,         // slug or tenant id
    Keychain,          // the backend error's display text
    Serialization,     // the JSON reader's message
  };

  static WorkOsError client_id_not_configured() { return WorkOsError(Kind::ClientIdNotConfigured); }
  static WorkOsError config_shape(std::string source, std::string detail) {
    return WorkOsError(Kind::ConfigShape, std::move(source), std::move(detail));
  }
  static WorkOsError unknown_tenant(std::string slug) { return WorkOsError(Kind::UnknownTenant, std::move(slug)); }
  static WorkOsError no_organization_id(std::string slug) {
    return WorkOsError(Kind::NoOrganizationId, std::move(slug));
  }
  static WorkOsError http(std::string text) { return WorkOsError(Kind::Http, std::move(text)); }
  static WorkOsError malformed(std::string text) { return WorkOsError(Kind::Malformed, std::move(text)); }
  static WorkOsError org_mismatch() { return WorkOsError(Kind::OrgMismatch); }
  static WorkOsError refresh_failed() { return WorkOsError(Kind::RefreshFailed); }
  static WorkOsError rejected(std::uint16_t status) {
    WorkOsError e(Kind::Rejected);
    e.status_ = status;
    return e;
  }
  static WorkOsError no_session(std::string key) { return WorkOsError(Kind::NoSession, std::move(key)); }
  static WorkOsError keychain(std::string text) { return WorkOsError(Kind::Keychain, std::move(text)); }
  // A keyring that cannot be reached at all reads as the keyring's sentence for the member.
  static WorkOsError keychain(const BackendError& e) {
    return keychain(e.keyring_unavailable() ? std::string(runtime::kKeyringUnavailable) : e.display());
  }
  static WorkOsError serialization(std::string text) { return WorkOsError(Kind::Serialization, std::move(text)); }

  Kind kind() const { return kind_; }
  std::uint16_t status() const { return status_; }
  std::string display() const;
  std::string to_string() const { return display(); }
  bool operator==(const WorkOsError&) const = default;

 private:
  explicit WorkOsError(Kind kind, std::string first = {}, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  Kind kind_;
  std::string first_;
  std::string second_;
  std::uint16_t status_ = 0;
};

// The runtime kind of command error carrying the error's display text.
IpcError workos_to_ipc(const WorkOsError& error);

// None when `value` starts with `expected_prefix`; otherwise the sentence naming the shape the
// value has instead ("... (value withheld)"), which never contains the value.
std::optional<std::string> shape_mismatch(std::string_view value, std::string_view expected_prefix,
                                          std::string_view label);

}  // namespace velmoria::auth
