// The invitation records the interface receives: a pending invitation (no state, no link, no token)
// and the verdict on a new one.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::team_invitations {

// Filled by WirePendingInvitation::checked(), which hands the state back beside this record. The
// list keeps pending invitations alone and resend insists on that state, so a record that reaches
// the interface is a pending one without saying so.
struct TeamPendingInvitation {
  std::string id;
  std::string email;
  std::optional<std::string> expires_at;
  std::optional<std::string> created_at;
  std::string role;
  // An empty optional and an empty list are different values: the first stands for all teammates.
  // checked() tests the names just when a list is there.
  std::optional<std::vector<std::string>> teammates;

  VELMORIA_RECORD(TeamPendingInvitation, " One invitation still waiting on its recipient.")
  static constexpr auto fields() {
    using I = TeamPendingInvitation;
    // Each name is tied to its member by hand, so a member added to the struct needs its own entry
    // here as well.
    return std::tuple{field("id", &I::id, " The invitation id, the handle resend and revoke take."),
                      field("email", &I::email, " The invitee's address, shown to the administrator who sent it."),
                      field("expires_at", &I::expires_at, " ISO 8601 expiry, when reported."),
                      field("created_at", &I::created_at, " ISO 8601 creation time, when reported."),
                      field("role", &I::role, " The role the seat will hold once accepted: admin, member or viewer."),
                      field("teammates", &I::teammates,
                            " The teammates the seat will get once accepted; null means all of them.")};
  }
  bool operator==(const TeamPendingInvitation&) const = default;
};

// Built by team_invitation_create once the reply's role and teammates have been found equal to the
// request, so neither needs repeating here.
struct TeamInvitationOutcome {
  std::string state;
  bool reused = false;
  std::optional<std::string> expires_at;

  VELMORIA_RECORD(TeamInvitationOutcome, " The server's verdict on a new invitation.")
  static constexpr auto fields() {
    using O = TeamInvitationOutcome;
    return std::tuple{field("state", &O::state, " pending, accepted, expired or revoked, verbatim."),
                      field("reused", &O::reused,
                            " True when the server returned the address's existing pending invitation instead of a new"
                            " one."),
                      field("expires_at", &O::expires_at, " ISO 8601 expiry, when reported.")};
  }
  bool operator==(const TeamInvitationOutcome&) const = default;
};

}  // namespace velmoria::commands::team_invitations
