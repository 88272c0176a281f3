// Finding the member's personal brains whose sign-in plane is broken on this machine (so the door
// can offer a reconnect), or whose sealing credential this machine never held (so the shell can
// offer to set it up), and the checks the personal completion applies to a reconnect. Read-only:
// every keyring read here is a peek (no self-heal, no prompt).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/sign_in_seams.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth {

struct PersonalReconnectHint {
  std::string tenant_id;
  std::string label;
  VELMORIA_RECORD(PersonalReconnectHint, " The personal brain on this machine that the sign-in door offers to reconnect.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &PersonalReconnectHint::tenant_id),
                      field("label", &PersonalReconnectHint::label)};
  }
  bool operator==(const PersonalReconnectHint&) const = default;
};

struct PersonalProvisioningHint {
  enum class Status : std::uint8_t { Enroll, Absent, Unknown };
  Status status = Status::Absent;
  std::optional<PersonalReconnectHint> hint;          // Enroll only
  std::optional<std::string> personal_access_mode;    // Enroll only; null when the row has none
  bool operator==(const PersonalProvisioningHint&) const = default;
};

// Seconds since the epoch; a clock before 1970 reads as the largest value, so every expiry is past.
std::uint64_t now_unix(const Clock& clock);

// The one personal brain of this machine that needs a reconnect; none when there is none or more
// than one.
std::optional<PersonalReconnectHint> resolve_personal_reconnect_target(const Context& context);
PersonalProvisioningHint personal_provisioning_hint(const Context& context);
bool personal_reconnect_nudge_hint(const Context& context, std::string_view tenant_id);

// The refusal text when a reconnect reached another brain than the expected one.
std::optional<std::string> reconnect_identity_violation(std::optional<std::string_view> expected,
                                                        std::string_view reached);

struct RetargetedSignIn {
  PersonalSignInAnswer answer;
  std::string tenant_id;
};
// After the runtime refused a reconnect as aimed at a brain that is no longer the identity's live
// one: finds the live brain through the identity's own memberships and signs in to it instead.
Expected<RetargetedSignIn, IpcError> recover_reconnect_from_enumeration(std::string_view base_url,
                                                                        std::string_view access_token,
                                                                        std::string_view stale_tenant_id);

// Logs and records that the personal session plane could not be kept for a brain.
void personal_plane_lost(std::string_view tenant_id, std::string_view flow, std::uint32_t attempts,
                         std::string_view text);

// The command error of a personal-plane exchange failure.
IpcError personal_bridge_err_to_ipc(const PersonalBridgeFailure& failure);

}  // namespace velmoria::auth

namespace velmoria {

template <>
struct JsonCodec<auth::PersonalProvisioningHint> {
  static JsonResult<auth::PersonalProvisioningHint> read(const Json& j);
  static Json write(const auth::PersonalProvisioningHint& v);
};

}  // namespace velmoria

namespace velmoria::schema {

template <>
struct SchemaType<auth::PersonalProvisioningHint> {
  static TypeDescription describe(TypeRegistry& registry);
};

}  // namespace velmoria::schema
