// The invitation routes' replies and refusals: strict readers of the list, one-invitation and create
// replies, the refusal code of a failed call and its sentence, and the checks of the create's
// address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/team_invitations/invitation_records.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::team_invitations {

inline constexpr std::string_view kListFallback = "The pending invitations could not be loaded. Try again.";
inline constexpr std::string_view kCreateFallback = "The invitation could not be confirmed. Try sending it again.";
inline constexpr std::string_view kResendFallback =
    "The invitation may not have been resent. Check the list, then try again.";
inline constexpr std::string_view kRevokeFallback =
    "The invitation may not have been revoked. Check the list, then try again.";

// "Enter an email address like …." with the sample address.
std::string invalid_address_sentence();

// The create's address check on the trimmed text: one "@" neither first nor last, 3 to 254 bytes,
// no White_Space and no control character.
bool invitation_address_ok(std::string_view trimmed);

struct WirePendingInvitation {
  std::string id;
  std::string email;
  std::string state;
  std::string role;
  std::optional<std::string> expires_at;
  std::optional<std::string> created_at;
  std::optional<std::vector<std::string>> teammates;

  // The invitation with its state when every check holds, else nothing.
  std::optional<std::pair<TeamPendingInvitation, std::string>> checked() const;
};

struct WireInvitationList {
  std::string tenant_id;
  std::vector<WirePendingInvitation> invitations;
};

struct WireInvitationOne {
  std::string tenant_id;
  WirePendingInvitation invitation;
};

struct WireInvitation {
  std::string id;
  std::string state;
  std::optional<std::string> role;
  std::optional<std::vector<std::string>> teammates;
  std::optional<std::string> expires_at;
};

struct WireResponse {
  std::string tenant_id;
  bool reused = false;
  WireInvitation invitation;
};

runtime::WireResult<WireInvitationList> read_invitation_list(std::string_view text);
runtime::WireResult<WireInvitationOne> read_invitation_one(std::string_view text);
runtime::WireResult<WireResponse> read_create_response(std::string_view text);

bool known_state(std::string_view state);

// detail → error of a refusal body, when the body is exactly such a JSON object.
std::optional<std::string> refusal_code(std::string_view body);
// The sentence of the refusal table for a status of 400 or more, `fallback` where it names none.
std::string refusal_sentence(std::uint16_t status, const std::optional<std::string>& code, std::string_view fallback);

}  // namespace velmoria::commands::team_invitations
